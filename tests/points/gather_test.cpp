// Point gathering: the records read from the selected point nodes, and the
// order of the walk against its defining form (one pass per number).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hostsim/commands/host.h"
#include "points/gather.h"
#include "support/host_fixture.h"
#include "support/nodes.h"

namespace {

using hostsim::Call;
using hostsim::Tag;
using points::Gathered;
using points::PointRecord;

// The order as it is defined: for v = 1, 2, ... up to the largest number, a
// pass over the records in storage order visiting those numbered v.
std::vector<std::uint32_t> order_by_passes(const std::vector<PointRecord>& records) {
    std::int64_t largest = 0;
    for (const PointRecord& r : records) largest = std::max<std::int64_t>(largest, r.number);
    std::vector<std::uint32_t> order;
    for (std::int64_t v = 1; v <= largest; ++v) {
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            if (records[i].number == v) order.push_back(i);
        }
    }
    return order;
}

std::vector<std::uint32_t> walk_order(const std::vector<PointRecord>& records) {
    std::vector<std::uint32_t> visited;
    const points::Walk walk = points::walk_in_number_order(records, [&](const PointRecord& r) {
        visited.push_back(static_cast<std::uint32_t>(&r - records.data()));
        return true;
    });
    EXPECT_EQ(walk, points::Walk::complete);
    return visited;
}

TEST(WalkInNumberOrder, MatchesThePassPerNumberOrderOnGeneratedArrays) {
    std::mt19937 random(20261218);
    struct Case {
        std::size_t count;
        std::int32_t low;
        std::int32_t high;  // numbers drawn from [low, high]
    };
    // Small ranges force many ties; 70000 spans both radix digits.
    const Case cases[] = {{0, 1, 1},    {1, 1, 1},      {7, -3, 3},    {200, -5, 40},
                          {3000, 0, 9}, {3000, 1, 3000}, {500, 1, 2100}, {300, -100, 70000}};
    for (const Case& c : cases) {
        std::uniform_int_distribution<std::int32_t> number(c.low, c.high);
        std::vector<PointRecord> records(c.count);
        for (PointRecord& r : records) r.number = number(random);
        EXPECT_EQ(walk_order(records), order_by_passes(records)) << c.count << " in " << c.low << ".." << c.high;
    }
}

TEST(WalkInNumberOrder, SparseNumbersOverTheWholeRangeComeOutAsAStableSortGivesThem) {
    // Too wide for a pass per number: a stable sort by number is the same order.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> number(-1000, INT32_MAX);
    std::uniform_int_distribution<std::int32_t> few(1, 50);
    std::vector<PointRecord> records(20000);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].number = i % 3 == 0 ? few(random) : number(random);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].number >= 1) expected.push_back(i);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return records[a].number < records[b].number; });
    EXPECT_EQ(walk_order(records), expected);
}

TEST(WalkInNumberOrder, HandlesTheEndsOfTheNumberRangeAndStopsWhenAsked) {
    std::vector<PointRecord> records(6);
    const std::int32_t numbers[] = {INT32_MAX, 1, INT32_MIN, 65536, 65535, INT32_MAX};
    for (std::size_t i = 0; i < 6; ++i) records[i].number = numbers[i];
    EXPECT_EQ(walk_order(records), (std::vector<std::uint32_t>{1, 4, 3, 0, 5}));

    int visits = 0;
    const auto walk = points::walk_in_number_order(records, [&](const PointRecord&) { return ++visits < 2; });
    EXPECT_EQ(walk, points::Walk::stopped);
    EXPECT_EQ(visits, 2);
}

TEST(ReserveRecords, AnArrayThatCannotBeMadeIsRefusedNotThrown) {
    std::vector<PointRecord> records;
    EXPECT_FALSE(points::reserve_records(records, SIZE_MAX / 2));
    EXPECT_TRUE(points::reserve_records(records, 10));
    EXPECT_GE(records.capacity(), 10u);
}

class GatherTest : public testing_support::HostTest {
protected:
    // Runs gather_points as a handler would, the selection answered by
    // select (its lines, then an empty line unless it is a cancel).
    Gathered gather(std::vector<PointRecord>& records) {
        Gathered result = Gathered::failed;
        host->within_invocation([&] { result = points::gather_points(records, skipped); });
        return result;
    }
    points::Skipped skipped;  // what the last gather left out

    // An insert of KVNODE appended as bare tags: no attributes follow it.
    void append_bare_node(double x) { testing_support::append_bare_node(host->drawing(), testing_support::At{x, 0, 0}); }
};

TEST_F(GatherTest, RecordsAreTheMembersInReverseWithTheirNumberCoordinatesAndDescription) {
    start("ALL\n\n");
    place_node("12A", 1.5, 2.5, 3.5, "99.00", "TREE 12IN");
    place_node("  7", -4, 5, 6, "0.00", "MH.STORM");
    std::vector<PointRecord> records;
    ASSERT_EQ(gather(records), Gathered::points);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].number, 7);
    EXPECT_EQ(records[0].x, -4);
    EXPECT_EQ(records[0].description, "MH.STORM");
    EXPECT_EQ(records[1].number, 12);
    EXPECT_EQ(records[1].x, 1.5);
    EXPECT_EQ(records[1].y, 2.5);
    // The elevation is the insert's z, whatever the elevation attribute shows.
    EXPECT_EQ(records[1].z, 3.5);
    EXPECT_EQ(records[1].description, "TREE 12IN");
}

TEST_F(GatherTest, NumberRuleAndTheThirtyTwoCharacterDescriptionRule) {
    start("ALL\n\n");
    const std::string exactly32(32, 'D');
    place_node("A12", 0, 0, 0, "", exactly32);
    place_node("", 1, 0, 0, "", exactly32 + "E");
    place_node("-3", 2, 0, 0, "", std::string(5000, 'L'));
    // Outside the 32-bit range: left out, where it would have been held at
    // 2147483647 or at the bottom end.
    place_node("99999999999", 3, 0, 0, "", "");
    place_node("-99999999999", 4, 0, 0, "", "");
    place_node("2147483647", 5, 0, 0, "", "");
    std::vector<PointRecord> records;
    ASSERT_EQ(gather(records), Gathered::points);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(skipped.out_of_range, 2);
    EXPECT_EQ(records[3].number, 0);
    EXPECT_EQ(records[3].description, exactly32);
    EXPECT_FALSE(records[3].long_description);
    EXPECT_EQ(records[2].number, 0);
    EXPECT_EQ(records[2].description, "");  // 33 characters: empty, not cut
    EXPECT_TRUE(records[2].long_description);
    EXPECT_EQ(records[1].number, -3);
    EXPECT_EQ(records[1].description, "");
    EXPECT_TRUE(records[1].long_description);
    EXPECT_EQ(records[0].number, INT32_MAX);
}

TEST_F(GatherTest, NothingSelectedFailsWithTheMessageAndCancelIsNoFailure) {
    start("\n^C\n");
    place_node("1", 0, 0, 0);
    std::vector<PointRecord> records;
    EXPECT_EQ(gather(records), Gathered::failed);
    EXPECT_NE(output().find("; error: There are no points in the drawing!"), std::string::npos);
    const std::string before = output();
    EXPECT_EQ(gather(records), Gathered::cancelled);
    EXPECT_EQ(output().find("There are no points", before.size()), std::string::npos);
    EXPECT_TRUE(records.empty());
}

TEST_F(GatherTest, NodesWithoutTheirThreeAttributesAreSkippedAndCounted) {
    start("ALL\n\n");
    place_node("1", 0, 0, 0, "", "FIRST");
    append_bare_node(10);  // followed by the next node's insert
    // A bare node followed by a text: its group 1 is no number attribute.
    append_bare_node(20);
    host->drawing().append(hostsim::model_space,
                           {Tag::of_text(0, "TEXT"), Tag::of_text(8, "0"), Tag::of_point(10, 0, 0, 0),
                            Tag::of_real(40, 1), Tag::of_text(1, "77")});
    place_node("2", 0, 0, 0, "", "LAST");
    append_bare_node(30);  // the last entity of the drawing
    std::vector<PointRecord> records;
    ASSERT_EQ(gather(records), Gathered::points);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].description, "LAST");
    EXPECT_EQ(records[1].description, "FIRST");
    EXPECT_EQ(skipped.no_attributes, 3);
    EXPECT_EQ(skipped.out_of_range, 0);
}

TEST_F(GatherTest, HostCallsThatFailLeaveNothingOutstanding) {
    // Each failure point in turn: the members it hits are skipped or the run
    // fails with a message; the fixture checks that no cell is left over.
    struct Case {
        Call call;
        long nth;
        Gathered expected;
        std::size_t records;
    };
    const Case cases[] = {
        {Call::buildlist, 1, Gathered::failed, 0}, {Call::ssget, 1, Gathered::failed, 0},
        {Call::sslength, 1, Gathered::failed, 0},  {Call::ssname, 2, Gathered::points, 2},
        {Call::entget, 1, Gathered::points, 2},    {Call::entget, 3, Gathered::points, 2},
        {Call::entnext, 2, Gathered::points, 2},   {Call::entnext, 3, Gathered::points, 2},
    };
    std::string script;
    for (const Case& c : cases) {
        if (c.call != Call::buildlist && c.call != Call::ssget) script += "ALL\n\n";  // these fail before asking
    }
    start(script);
    for (int n = 1; n <= 3; ++n) place_node(std::to_string(n), n, 0, 0);
    for (const Case& c : cases) {
        host->fail_call(c.call, c.nth);
        std::vector<PointRecord> records;
        EXPECT_EQ(gather(records), c.expected) << hostsim::call_name(c.call) << " " << c.nth;
        EXPECT_EQ(records.size(), c.records) << hostsim::call_name(c.call) << " " << c.nth;
        host->fail_call(c.call, 0);
    }
}

}  // namespace
