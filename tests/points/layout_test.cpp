// The number rule and the placement of a point node with its marker.
#include <gtest/gtest.h>

#include <climits>

#include "points/layout.h"
#include "support/host_fixture.h"

namespace {

using hostsim::EntityId;
using hostsim::Tag;
using hostsim::TagList;
using testing_support::HostTest;

// Checks number parsing against a table, then places points inside a simulated host and reads the
// resulting model space entities back by index. A successful placement appends six entities: the
// node's INSERT, three ATTRIBs, a SEQEND and the marker's INSERT. Within such a group, offsets 1
// to 3 hold the number, elevation and description, and offset 5 the marker. Each placement test
// calls start() first, because place() and entities_from() both go through the host it creates.
struct NumberCase {
    const char* text;
    std::int32_t number;
};

// Leading white space is skipped and reading stops at the first character that does not fit, so
// "12A" and "12.9" both give 12. Text without a leading number gives 0, as does "- 5", where a
// blank parts the sign from the digit. Values out of range are held at the nearer end instead of
// wrapping: "2147483648" gives INT32_MAX.
TEST(NumberRule, ReadsLikeAtolAndHoldsTheEndsOfTheRange) {
    const NumberCase cases[] = {
        {"12", 12}, {"  12", 12}, {"\t\n12", 12}, {"12A", 12}, {"-3", -3}, {"+7", 7},
        {"A12", 0}, {"", 0}, {"- 5", 0}, {"0017", 17}, {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"2147483648", INT32_MAX}, {"99999999999999999999999", INT32_MAX},
        {"-99999999999", INT32_MIN}, {"12.9", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(points::number_from_text(c.text), c.number) << '"' << c.text << '"';
}

class PlacementTest : public HostTest {
protected:
    // The entities of model space from index first on.
    std::vector<TagList> entities_from(std::size_t first) {
        std::vector<TagList> result;
        const auto& model = host->drawing().model();
        // A first equal to the model's size gives an empty result, so a size taken before a
        // placement selects just what that placement added.
        for (std::size_t i = first; i < model.size(); ++i) result.push_back(host->drawing().tags(model[i]));
        return result;
    }
    // Places one point as an import does; the reason of a failure in why.
    bool place(const points::Point3& at, std::int32_t number, int places, const std::string& description,
               double scale, std::string* why = nullptr) {
        bool placed = false;
        host->within_invocation([&] {
            // Extended data can only be attached under a registered application name, so this
            // comes before the placement. The result is not checked, which lets a test place
            // several points in one drawing.
            sds_regapp(points::marker_app);
            std::string reason;
            placed = points::place_point_node(at, number, places, description, scale, reason) ==
                     points::Placement::placed;
            // The reason is handed over after success too, so it means something only when place()
            // returns false.
            if (why != nullptr) *why = reason;
        });
        return placed;
    }
};

std::string text(const TagList& tags, int code) {
    const Tag* tag = hostsim::find_tag(tags, code);
    return tag != nullptr ? tag->text : "<none>";
}

// The extended data groups that follow the -3 marker.
TagList xdata(const TagList& tags) {
    TagList result;
    bool in = false;
    for (const Tag& tag : tags) {
        // Tested before the flag is set, so the -3 tag itself stays out of the result and the
        // first tag returned is the one after it.
        if (in) result.push_back(tag);
        if (tag.code == -3) in = true;
    }
    return result;
}

TEST_F(PlacementTest, PlacesNodeWithAttributesInOrderThenMarkerWithExtendedData) {
    start();
    ASSERT_TRUE(place({300.0, 500.0, 12.25}, 7, 2, "TREE 12IN", 2.5));
    const auto all = entities_from(0);
    ASSERT_EQ(all.size(), 6u);
    const char* types[] = {"INSERT", "ATTRIB", "ATTRIB", "ATTRIB", "SEQEND", "INSERT"};
    // Index and type are checked together because the lines below rely on these positions.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(text(all[i], 0), types[i]) << i;

    const TagList& node = all[0];
    EXPECT_EQ(text(node, 2), "KVNODE");
    const Tag* at = hostsim::find_tag(node, 10);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->real[0], 300.0);
    EXPECT_EQ(at->real[1], 500.0);
    EXPECT_EQ(at->real[2], 12.25);
    // The single scale passed in, 2.5, must reach all three axis factors.
    for (int code : {41, 42, 43}) EXPECT_EQ(hostsim::find_tag(node, code)->real[0], 2.5) << code;
    EXPECT_TRUE(xdata(node).empty()) << "the point node carries no extended data";

    EXPECT_EQ(text(all[1], 1), "7");
    // The elevation attribute is z written with the requested number of places, here 2.
    EXPECT_EQ(text(all[2], 1), "12.25");
    EXPECT_EQ(text(all[3], 1), "TREE 12IN");

    const TagList& marker = all[5];
    EXPECT_EQ(text(marker, 2), "2DNODE");
    const Tag* marker_at = hostsim::find_tag(marker, 10);
    EXPECT_EQ(marker_at->real[0], 300.0);
    EXPECT_EQ(marker_at->real[1], 500.0);
    // The marker shares the node's x and y but lies at elevation 0, although the point was placed
    // at z 12.25.
    EXPECT_EQ(marker_at->real[2], 0.0);
    EXPECT_EQ(hostsim::find_tag(marker, 41)->real[0], 2.5);
    const TagList data = xdata(marker);
    // Exactly two groups: the application name first, then the string that ties the marker to its
    // node, made of "KV" and the number.
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].code, 1001);
    EXPECT_EQ(data[0].text, "KV2DNODE");
    EXPECT_EQ(data[1].code, 1000);
    EXPECT_EQ(data[1].text, "KV7");
}

struct TextCase {
    std::int32_t number;
    double z;
    int places;
    const char* number_text;
    const char* elevation_text;
    const char* identifier;
};

TEST_F(PlacementTest, NumberElevationAndIdentifierTexts) {
    start();
    const TextCase cases[] = {
        {17, 10, 2, "17", "10.00", "KV17"},
        {17, 10, 3, "17", "10.000", "KV17"},
        {0, -0.001, 2, "0", "0.00", "KV0"},
        {-12, 99.9999, 2, "-12", "100.00", "KV-12"},
        {INT32_MAX, 1e12, 3, "2147483647", "1000000000000.000", "KV2147483647"},
        {INT32_MIN, -5.5, 2, "-2147483648", "-5.50", "KV-2147483648"},
    };
    for (const auto& c : cases) {
        // All rows share one drawing, so the model grows by six entities a row and first moves
        // from 0 to 6, 12 and so on.
        const std::size_t first = host->drawing().model().size();
        place({1, 2, c.z}, c.number, c.places, "", 1.0);
        const auto placed = entities_from(first);
        ASSERT_EQ(placed.size(), 6u);
        EXPECT_EQ(text(placed[1], 1), c.number_text);
        EXPECT_EQ(text(placed[2], 1), c.elevation_text);
        EXPECT_EQ(text(placed[3], 1), "") << "empty description answered as empty";
        EXPECT_EQ(xdata(placed[5]).at(1).text, c.identifier);
    }
}

// Nothing is merged or replaced when a number comes again. The second placement fills indexes 6 to
// 11, so its node is at 6 and its marker at 11, and both markers carry "KV4".
TEST_F(PlacementTest, SameNumberTwiceGivesTwoNodesAndTwoMarkersWithOneIdentifier) {
    start();
    place({1, 1, 1}, 4, 2, "A", 1.0);
    place({2, 2, 2}, 4, 2, "B", 1.0);
    const auto all = entities_from(0);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(xdata(all[5]).at(1).text, "KV4");
    EXPECT_EQ(xdata(all[11]).at(1).text, "KV4");
    EXPECT_TRUE(xdata(all[6]).empty());
}

TEST_F(PlacementTest, LongDescriptionIsPlacedWhole) {
    start();
    const std::string long_text(5000, 'D');
    place({0, 0, 0}, 1, 2, long_text, 1.0);
    EXPECT_EQ(text(entities_from(0)[3], 1), long_text);
}

TEST_F(PlacementTest, MarkerThatCannotBePlacedGetsNoDataAndNothingElseDoes) {
    start();
    ASSERT_TRUE(place({1, 1, 1}, 1, 2, "", 1.0));
    // The count runs from this line, not from the start of the test: the first point's commands
    // are already done, so 2 means the second command of the next placement.
    host->fail_call(hostsim::Call::command, 2);  // the marker's INSERT
    std::string why;
    EXPECT_FALSE(place({2, 2, 2}, 2, 2, "", 1.0, &why));
    EXPECT_EQ(why, "the marker could not be placed");
    const auto all = entities_from(0);
    // Six entities from the first point plus five from the second: the node that went in before
    // the marker failed is not taken back.
    ASSERT_EQ(all.size(), 11u) << "the first point and the second point node";
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Index 5 is the first point's marker, the one entity entitled to data. Data put on
        // whichever entity came last would land on the second node and show up between 6 and 10.
        if (i != 5) {
            EXPECT_TRUE(xdata(all[i]).empty()) << i;
        }
    }
}

TEST_F(PlacementTest, FailedHostCallsLeaveNoCellBehind) {
    start();
    // Each host call of the placement that can fail, failed in turn: the
    // placement reports it, and nothing leaks.
    for (hostsim::Call call : {hostsim::Call::newrb, hostsim::Call::buildlist, hostsim::Call::entgetx,
                               hostsim::Call::entmod, hostsim::Call::entlast, hostsim::Call::command,
                               hostsim::Call::rtos}) {
        for (long nth = 1; nth <= 3; ++nth) {
            host->fail_call(call, nth);
            place({1, 2, 3}, 9, 2, "X", 1.0);
            // Zero clears the request. A placement may make fewer than nth calls of this kind, and
            // a failure still pending would otherwise strike in a later round.
            host->fail_call(call, 0);
            EXPECT_EQ(host->cells_outstanding(), 0) << hostsim::call_name(call) << " #" << nth;
        }
    }
}

}  // namespace
