// 3DPOLY, PLINE and LAYER typed at "Command:": their prompts, Undo and
// Close, a cancel that changes nothing, and the current layer they draw on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/commands/command_line.h"
#include "support/host_fixture.h"

namespace {

using hostsim::EntityId;
using hostsim::Outcome;
using testing_support::HostTest;

// Each test queues its answers with start(), then runs commands by name through line(). The
// helpers read model space afresh at every call, so they show the drawing as the last command left
// it.
class PolylineLayerTest : public HostTest {
protected:
    // Answers a command leaves unread stay for the next one, which lets a single start() feed
    // LAYER and then 3DPOLY.
    Outcome line(const std::string& text) { return hostsim::run_command_line(host->session(), text); }

    // The types of model space's entities with their layer, "TYPE@LAYER".
    std::vector<std::string> entities() {
        // Names come in model space order, so a comparison checks the order of header, vertices
        // and SEQEND as well as their layers; an entity without group 8 shows nothing after the
        // "@".
        std::vector<std::string> found;
        hostsim::Drawing& drawing = host->drawing();
        for (EntityId id : drawing.model())
            found.push_back(std::string(drawing.type_of(id)) + "@" + std::string(drawing.text_of(id, 8).value_or("")));
        return found;
    }
    // Only VERTEX entities count: the POLYLINE has a group 10 of its own, which would otherwise
    // turn up as an extra point.
    std::vector<std::array<double, 3>> vertices() {
        std::vector<std::array<double, 3>> found;
        hostsim::Drawing& drawing = host->drawing();
        for (EntityId id : drawing.model())
            if (drawing.type_of(id) == "VERTEX") found.push_back(*drawing.point_of(id, 10));
        return found;
    }
    // Gives the first group 70 found on a POLYLINE. The -1 keeps "no polyline or no flags" apart
    // from 0, which is what an open PLINE stores.
    long flags_of_polyline() {
        hostsim::Drawing& drawing = host->drawing();
        for (EntityId id : drawing.model()) {
            if (drawing.type_of(id) != "POLYLINE") continue;
            for (const hostsim::Tag& tag : drawing.tags(id))
                if (tag.code == 70) return static_cast<long>(tag.integer);
        }
        return -1;
    }
};

TEST_F(PolylineLayerTest, ThreeDPolyTakesPointsUndoAndClose) {
    // U takes back 99,99,99, so 10,10,3 becomes the third vertex; C then closes the polyline
    // without repeating the first point.
    start("0,0,1\n10,0,2\n99,99,99\nU\n10,10,3\nC\n");
    EXPECT_EQ(line("3DPOLY"), Outcome::done);
    EXPECT_EQ(entities(), (std::vector<std::string>{"POLYLINE@0", "VERTEX@0", "VERTEX@0", "VERTEX@0", "SEQEND@0"}));
    EXPECT_EQ(vertices(), (std::vector<std::array<double, 3>>{{0, 0, 1}, {10, 0, 2}, {10, 10, 3}}));
    EXPECT_EQ(flags_of_polyline(), 9);  // 3D and closed
    const std::string said = output();
    EXPECT_NE(said.find("Start point of polyline: "), std::string::npos);
    EXPECT_NE(said.find("Endpoint of line or [Undo]: "), std::string::npos);
    EXPECT_NE(said.find("Endpoint of line or [Close/Undo]: "), std::string::npos);
}

TEST_F(PolylineLayerTest, PlineIsFlatAtItsFirstPointsElevation) {
    // The first point's 7 becomes the elevation in the POLYLINE's own group 10, the 9 typed with
    // the second point is dropped, and every vertex is stored with z 0. The blank answer ends the
    // command.
    start("0,0,7\n10,0,9\n10,10\n\n");
    EXPECT_EQ(line("_PLINE"), Outcome::done);
    EXPECT_EQ(vertices(), (std::vector<std::array<double, 3>>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    EXPECT_EQ(flags_of_polyline(), 0);
    EXPECT_EQ(*host->drawing().point_of(host->drawing().model().front(), 10), (std::array<double, 3>{0, 0, 7}));
}

TEST_F(PolylineLayerTest, ACancelledCommandChangesNothing) {
    for (const char* command : {"3DPOLY", "PLINE", "LAYER"}) {
        // The cancel comes late on purpose: LAYER has already been given a new layer and its
        // colour, the others three points, and none of it may reach the drawing.
        const char* answers = std::string(command) == "LAYER" ? "M\nROAD\nC\n3\n\n^C\n" : "0,0\n10,0\n20,0\n^C\n";
        start(answers);
        EXPECT_EQ(line(command), Outcome::done) << command;
        EXPECT_TRUE(entities().empty()) << command;
        EXPECT_EQ(host->drawing().layers(), (std::vector<std::string>{"0"})) << command;
        EXPECT_EQ(host->session().variable_text("CLAYER"), "\"0\"") << command;
        // Called by hand because each command gets its own start(). gtest calls it once more after
        // the last round, so TearDown must bear a second call.
        HostTest::TearDown();
    }
}

TEST_F(PolylineLayerTest, LayerMakesSetsAndStylesLayersThen3DPolyDrawsOnTheCurrentOne) {
    // A layer that is not there is refused at Set and asked for again; a
    // linetype neither the drawing nor the host has is refused as well.
    start("M\nRoad\nC\n3\n\nL\nZIGZAG\nHIDDEN\nroad\nS\nNOSUCH\nroad\n\n0,0\n5,5\n\n");
    EXPECT_EQ(line("LAYER"), Outcome::done);
    EXPECT_EQ(line("3DPOLY"), Outcome::done);
    const hostsim::Drawing& drawing = host->drawing();
    // Layer names match whatever their case but keep the spelling they were made with: "road" and
    // "ROAD" both find "Road".
    EXPECT_EQ(drawing.layers(), (std::vector<std::string>{"0", "Road"}));
    ASSERT_NE(drawing.layer_look("ROAD"), nullptr);
    EXPECT_EQ(drawing.layer_look("ROAD")->colour, 3);
    EXPECT_EQ(drawing.layer_look("ROAD")->linetype, "HIDDEN");
    // One linetype proves that the refused ZIGZAG left no entry behind.
    ASSERT_EQ(drawing.linetypes().size(), 1u);
    EXPECT_EQ(drawing.linetypes()[0].name, "HIDDEN");
    EXPECT_EQ(entities().front(), "POLYLINE@Road");
    const std::string said = output();
    EXPECT_NE(said.find("Linetype ZIGZAG is neither in the drawing nor one the host defines."), std::string::npos);
    EXPECT_NE(said.find("Layer \"NOSUCH\" not found."), std::string::npos);
    EXPECT_NE(said.find("Linetype HIDDEN defined from the host's set."), std::string::npos);
}

TEST_F(PolylineLayerTest, TheCurrentLayerMustBeALayerOfTheDrawing) {
    start();
    EXPECT_EQ(line("SETVAR CLAYER NOSUCH"), Outcome::failed);
    host->drawing().add_layer("Kerb");
    EXPECT_EQ(line("SETVAR CLAYER kerb"), Outcome::done);
    // The variable takes the layer's own spelling, not the "kerb" that was typed.
    EXPECT_EQ(host->session().variable_text("CLAYER"), "\"Kerb\"");
}

TEST_F(PolylineLayerTest, EachVertexReadsBackAsItsOwnTags) {
    // The vertices after the first whose shape holds the point open are
    // built in that shape: points of +0 and +1 alone, which a shape may fix
    // (the first here), and -0 among them, each read back bit for bit with
    // the tags of a vertex; on a layer whose name is too long for a shape to
    // fix, none is.
    const std::string long_name(300, 'K');
    const std::vector<std::array<double, 3>> points = {{0, 0, 0}, {1.5, 2, 3}, {1, 0, 1}, {-0.0, 0, 1},
                                                       {4.5, -0.0, 0}, {0, 1, 0}, {7, 8, 9}, {1, 1, 1}};
    // Kind 0 is 3DPOLY on layer 0, kind 1 is PLINE on layer 0, and kind 2 is 3DPOLY on the layer
    // with the 300-letter name.
    for (const int kind : {0, 1, 2}) {
        const bool flat = kind == 1;
        const std::string layer = kind == 2 ? long_name : "0";
        std::string answers;
        // std::to_string keeps six decimals, enough to write every coordinate here exactly (4.5 as
        // 4.500000). A new point needing more would fail the bitwise comparison below.
        for (const auto& p : points) answers += (p[0] == 0 && std::signbit(p[0]) ? "-0" : std::to_string(p[0])) + "," +
                                                (p[1] == 0 && std::signbit(p[1]) ? "-0" : std::to_string(p[1])) + "," +
                                                std::to_string(p[2]) + "\n";
        start(answers + "\n");
        if (kind == 2) {
            host->drawing().add_layer(long_name);
            ASSERT_EQ(line("SETVAR CLAYER " + long_name), Outcome::done);
        }
        ASSERT_EQ(line(flat ? "PLINE" : "3DPOLY"), Outcome::done);
        const hostsim::Drawing& drawing = host->drawing();
        std::size_t k = 0;
        for (EntityId id : drawing.model()) {
            if (drawing.type_of(id) != "VERTEX") continue;
            ASSERT_LT(k, points.size());
            const std::vector<hostsim::Tag> tags = drawing.tags(id);
            ASSERT_EQ(tags.size(), 4u) << k;
            EXPECT_EQ(tags[0].text, "VERTEX");
            EXPECT_EQ(tags[1].text, layer);
            EXPECT_EQ(tags[2].code, 10);
            const double wanted[3] = {points[k][0], points[k][1], flat ? 0.0 : points[k][2]};
            // Compared as bytes because -0.0 == 0.0 holds, so an ordinary comparison would miss a
            // lost sign.
            EXPECT_EQ(std::memcmp(tags[2].real, wanted, sizeof wanted), 0) << (flat ? "flat " : "") << "vertex " << k;
            EXPECT_EQ(tags[3].code, 70);
            // In DXF, 32 marks a vertex of a 3D polyline.
            EXPECT_EQ(tags[3].integer, flat ? 0 : 32);
            ++k;
        }
        // Without this count, a drawing with too few vertices, or none, would pass the loop.
        EXPECT_EQ(k, points.size());
        HostTest::TearDown();
    }
}

}  // namespace
