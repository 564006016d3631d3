// kvlinetz in the stand-in host: the polylines it draws and the layers it
// makes, the host's state it leaves as it found it, and a clear message for
// each kind of bad input, with nothing drawn wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"
#include "support/files.h"
#include "support/host_fixture.h"

namespace {

using hostsim::EntityId;
using hostsim::Tag;
using hostsim::TagList;
using testing_support::HostTest;

// Five words to a line, under a heading that starts with a semicolon. EP is drawn in 3D and CL
// flat, so one library covers both kinds, and only CL asks for a linetype other than CONTINUOUS.
constexpr const char* standard_library =
    "; code layer colour linetype kind\n"
    "EP   EDGE-PAVE  8  CONTINUOUS  3D\n"
    "CL   CENTRE     5  DASHED      2D\n";

// One polyline of model space as the tests look at it.
struct Polyline {
    std::string layer;
    long flags = 0;
    std::vector<std::vector<double>> vertices;  // x, y, z
};

// A test writes the line library, calls begin() to start the host and place the points, runs the
// command, and then reads the drawing through polylines() and the messages through said(). The
// library file and the host's drive C lie in the same scratch folder, which is how the command
// finds what library() wrote.
class LineworkTest : public HostTest {
protected:
    void library(const std::string& text) { scratch_.write("drive_c/vurovi/dwglib/kvlines.lbr", text); }

    // Starts the host with script answering kvlinetz, drive C in the
    // scratch folder, and the nodes (number, x, y, z, description) placed.
    struct Node {
        // Kept as text so that a test can give a point a number that isn't one, such as A7.
        const char* number;
        double x, y, z;
        const char* description;
    };
    void begin(const std::string& script, const std::vector<Node>& nodes) {
        start(script);
        host->set_drive_c(folder_ + "/drive_c");
        for (const Node& node : nodes) place_node(node.number, node.x, node.y, node.z, "0.00", node.description);
        // Taken last, so that said() gives only what is printed after the host has started and the
        // points are placed.
        printed_ = output().size();
    }
    int run() { return call("c:kvlinetz"); }
    std::string said() const { return output().substr(printed_); }

    // Rebuilds the polylines by walking model space in order: a POLYLINE opens a new entry, and
    // each VERTEX goes to the entry opened last. This relies on the vertices following their own
    // header in the drawing.
    std::vector<Polyline> polylines() {
        std::vector<Polyline> found;
        hostsim::Drawing& drawing = host->drawing();
        for (EntityId id : drawing.model()) {
            const std::string type(drawing.type_of(id));
            if (type != "POLYLINE" && type != "VERTEX") continue;
            const TagList tags = drawing.tags(id);
            if (type == "POLYLINE") found.emplace_back();
            // A vertex ahead of the first polyline has no entry to go to, and back() on an empty
            // vector is undefined.
            if (found.empty()) continue;
            for (const Tag& tag : tags) {
                // Group codes as in DXF: 8 is the layer name, 70 the flags and 10 the point.
                if (type == "POLYLINE" && tag.code == 8) found.back().layer = tag.text;
                if (type == "POLYLINE" && tag.code == 70) found.back().flags = tag.integer;
                if (type == "VERTEX" && tag.code == 10)
                    found.back().vertices.push_back({tag.real[0], tag.real[1], tag.real[2]});
            }
        }
        return found;
    }

    // A text variable comes back with its quotes, so layer 0 reads "\"0\""; a question mark stands
    // for a variable with no value.
    std::string variable(const std::string& name) { return host->session().variable_text(name).value_or("?"); }

    // The order of these members matters: folder_ is built from scratch_, and drive_c_ from
    // folder_.
    testing_support::TempFolder scratch_{"tavrin-linework"};
    const std::string folder_ = scratch_.path().string();
    testing_support::DriveC drive_c_{folder_ + "/drive_c"};
    std::size_t printed_ = 0;
};

TEST_F(LineworkTest, DrawsEachStringOnItsCodesLayerIn3DOrFlat) {
    library(standard_library);
    // The script selects everything, ends the selection with an empty line and takes the offered
    // longest step with another. Point 3 shows that words after the code don't keep a point out of
    // its string, and TREE is no line code.
    begin("ALL\n\n\n", {{"1", 0, 0, 10, "EP"}, {"2", 0, 20, 11, "EP"}, {"3", 0, 40, 12, "EP OLD"},
                        {"4", 5, 0, 10.5, "CL"}, {"5", 5, 20, 11.5, "CL"}, {"6", 50, 50, 1, "TREE"}});
    ASSERT_EQ(run(), 1) << said();
    const std::vector<Polyline> lines = polylines();
    ASSERT_EQ(lines.size(), 2u) << said();
    EXPECT_EQ(lines[0].layer, "EDGE-PAVE");
    // Flag 8 marks a 3D polyline, which keeps the height of every vertex; the flat one below has
    // flags 0, and its heights 10.5 and 11.5 become 0.
    EXPECT_EQ(lines[0].flags, 8);
    EXPECT_EQ(lines[0].vertices, (std::vector<std::vector<double>>{{0, 0, 10}, {0, 20, 11}, {0, 40, 12}}));
    EXPECT_EQ(lines[1].layer, "CENTRE");
    EXPECT_EQ(lines[1].flags, 0);
    EXPECT_EQ(lines[1].vertices, (std::vector<std::vector<double>>{{5, 0, 0}, {5, 20, 0}}));
    const hostsim::Drawing& drawing = host->drawing();
    ASSERT_NE(drawing.layer_look("CENTRE"), nullptr);
    EXPECT_EQ(drawing.layer_look("CENTRE")->colour, 5);
    EXPECT_EQ(drawing.layer_look("centre")->linetype, "DASHED");
    // CONTINUOUS adds no entry; DASHED is the only linetype the command had to bring in.
    ASSERT_EQ(drawing.linetypes().size(), 1u);
    EXPECT_EQ(drawing.linetypes()[0].name, "DASHED");
    // The current layer and command echo as they were.
    EXPECT_EQ(variable("CLAYER"), "\"0\"");
    EXPECT_EQ(variable("CMDECHO"), "1");
    // Three EP points and two CL points make 5. The TREE point is not counted among those that
    // joined no string, because its code is not in the library.
    EXPECT_NE(said().find("\nJoined 5 points into 2 strings of 2 codes; 0 points of line codes joined no string."),
              std::string::npos)
        << said();
}

TEST_F(LineworkTest, PointsJoinInNumberOrderWhateverTheDrawingsOrder) {
    // Placed out of number order, a duplicate number among them: the
    // string follows the numbers, and the two points of number 4 are left
    // out whichever of them the drawing holds first.
    library(standard_library);
    begin("ALL\n\n\n", {{"3", 0, 40, 0, "EP"}, {"1", 0, 0, 0, "EP"}, {"4", 9, 9, 0, "EP"}, {"5", 0, 60, 0, "EP"},
                        {"2", 0, 20, 0, "EP"}, {"4", 7, 7, 0, "EP"}});
    ASSERT_EQ(run(), 1) << said();
    const std::vector<Polyline> lines = polylines();
    ASSERT_EQ(lines.size(), 1u) << said();
    // Numbers 1, 2, 3 and 5 give y of 0, 20, 40 and 60: the gap left by number 4 doesn't break the
    // string.
    EXPECT_EQ(lines[0].vertices, (std::vector<std::vector<double>>{{0, 0, 0}, {0, 20, 0}, {0, 40, 0}, {0, 60, 0}}));
    EXPECT_NE(said().find("\nPoint number 4 is borne by 2 points of line codes: they join no string."),
              std::string::npos)
        << said();
}

TEST_F(LineworkTest, ALayerTheDrawingHasKeepsItsLook) {
    library(standard_library);
    begin("ALL\n\n\n", {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}});
    // The name differs in case from the library's EDGE-PAVE, and the colour is 3 where the library
    // asks for 8. The command must use this layer, with its spelling and colour unchanged.
    host->drawing().add_layer("Edge-Pave");
    host->drawing().set_layer_look("Edge-Pave", {3, "CONTINUOUS"});
    ASSERT_EQ(run(), 1) << said();
    const std::vector<Polyline> lines = polylines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].layer, "Edge-Pave");
    EXPECT_EQ(host->drawing().layer_look("EDGE-PAVE")->colour, 3);
}

TEST_F(LineworkTest, BadInputIsNamedAndNothingIsDrawnWrong) {
    struct Case {
        const char* what;
        const char* library;  // nullptr: no library file
        std::vector<Node> nodes;
        int status;
        std::vector<const char*> messages;
        std::size_t lines;
    };
    const Case cases[] = {
        {"no library", nullptr, {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}}, 3,
         {"\nCan't open line library. Command Terminates."}, 0},
        {"a code with no points", standard_library, {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}}, 1,
         {"\nNo point bears the code CL of the line library."}, 1},
        {"a single-point string", standard_library,
         {{"1", 0, 0, 0, "EP1"}, {"2", 0, 20, 0, "EP2"}, {"3", 0, 40, 0, "EP1"}}, 1,
         {"\nThe string EP2 has no other point: no line is drawn for it.",
          "; 1 point of line codes joined no string."},
         1},
        {"duplicate numbers", standard_library,
         {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}, {"2", 30, 20, 0, "CL"}, {"3", 0, 40, 0, "EP"}}, 1,
         {"\nPoint number 2 is borne by 2 points of line codes: they join no string.",
          "; 2 points of line codes joined no string."},
         1},
        {"points without a number", standard_library,
         {{"1", 0, 0, 0, "EP"}, {"A7", 0, 20, 0, "EP"}, {"3", 0, 40, 0, "EP"}}, 1,
         {"\n1 point of line codes has no number above 0 and joins no string."}, 1},
        {"library lines that make no sense", "EP EDGE red CONTINUOUS 3D\nCL CENTRE 5 DASHED\nEP E 1 DOT 2D\nEP F 2 DOT 3D\n",
         {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}}, 1,
         {"\nLine library line 1 is left out: the colour \"red\" is not a number from 1 to 255.",
          "\nLine library line 2 is left out: it needs five words: a code, a layer, a colour (1 to 255), a "
          "linetype, and 3D or 2D.",
          "\nLine library line 4 is left out: the code EP is listed already."},
         1},
        {"no point of a line code", standard_library, {{"1", 0, 0, 0, "TREE"}}, 1,
         {"\nNone of the points selected has a code of the line library: no lines drawn."}, 0},
        {"a linetype the host lacks", "EP EDGE 1 ZIGZAG 3D\n", {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}}, 1,
         {"Linetype ZIGZAG is neither in the drawing nor one the host defines.",
          "\nLayer EDGE could not be used: the lines of EP are not drawn."},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one scratch folder, so a case without a library has to clear away any
        // file already there; remove() doesn't mind if there is none.
        if (c.library != nullptr) library(c.library);
        else std::filesystem::remove(folder_ + "/drive_c/vurovi/dwglib/kvlines.lbr");
        begin("ALL\n\n\n", c.nodes);
        EXPECT_EQ(run(), c.status) << said();
        for (const char* message : c.messages) EXPECT_NE(said().find(message), std::string::npos) << said();
        EXPECT_EQ(polylines().size(), c.lines) << said();
        // Each case starts its own host, so the last one is shut down by hand here. GoogleTest
        // calls TearDown once more after the test body, so it has to stand a second call.
        HostTest::TearDown();
    }
}

TEST_F(LineworkTest, TheReachIsAskedForAndCancelDrawsNothing) {
    library(standard_library);
    // The steps are 20 from point 1 to 2 and 40 from 2 to 3, one on each side of the limit of 30.
    const std::vector<Node> nodes = {{"1", 0, 0, 0, "EP"}, {"2", 0, 20, 0, "EP"}, {"3", 0, 60, 0, "EP"}};
    // 30 breaks the string at the step of 40, after an answer that is no
    // distance.
    begin("ALL\n\nfar\n30\n", nodes);
    ASSERT_EQ(run(), 1) << said();
    EXPECT_NE(said().find("Longest step between two shots of one string <"), std::string::npos);
    // The answer "far" gets this message and the question is put again, so the 30 that follows is
    // still read as the distance.
    EXPECT_NE(said().find("\nA distance above 0, or Enter for "), std::string::npos) << said();
    EXPECT_EQ(polylines().size(), 1u);
    // Only points 1 and 2 are joined. Point 3 is left alone past the break, and a single point
    // makes no polyline.
    EXPECT_EQ(polylines()[0].vertices.size(), 2u);
    HostTest::TearDown();

    // The cancel comes at the question for the longest step, when the points are already selected.
    begin("ALL\n\n^C\n", nodes);
    // Cancelling returns the same status as a finished run, so the empty drawing and the absent
    // summary are what tell the two apart.
    EXPECT_EQ(run(), 1) << said();
    EXPECT_TRUE(polylines().empty());
    EXPECT_EQ(said().find("Joined"), std::string::npos);
}

}  // namespace
