// getnum and getcrd over drawings built through the host's INSERT.
#include <gtest/gtest.h>

#include "hostsim/runtime/session.h"
#include "support/host_fixture.h"
#include "support/nodes.h"

namespace {

using hostsim::Call;
using hostsim::Tag;
using testing_support::HostTest;

// Runs getnum and getcrd on drawings filled with point nodes and compares the value each hands
// back in its printed form. getnum answers one more than the largest number found, and getcrd a
// flat list in which each point is followed by its identifier. A test calls start(), places nodes,
// invokes the query and reads last_value(). Tests that need a fresh drawing for each row call
// TearDown() themselves, which checks the cells and drops the host; the framework's own later call
// then finds no host and returns.
class QueryTest : public HostTest {};

struct NextNumberCase {
    std::vector<std::string> numbers;
    std::string value;
};

// The search never goes below 0, so no nodes, or only zero, negative and unreadable numbers, give
// 1. Numbers are read by the leading digits: "12A" counts as 12 and beats 3, giving 13. The last
// number that still has a successor is 2147483646.
TEST_F(QueryTest, GetnumIsOneMoreThanTheLargestNumber) {
    const NextNumberCase cases[] = {
        {{"1", "5", "3"}, "6"},
        {{}, "1"},
        {{"7", "7"}, "8"},
        {{"0", "-4", "A12", ""}, "1"},
        {{"  12"}, "13"},
        {{"12A", "3"}, "13"},
        {{"2147483646"}, "2147483647"},
        {{"-99999999999"}, "1"},
    };
    for (const auto& c : cases) {
        start();
        for (const std::string& number : c.numbers) place_node(number, 1, 2, 3);
        // The 1 is the link status of the invocation, not the answer, which is read from
        // last_value().
        EXPECT_EQ(call("getnum"), 1);
        EXPECT_EQ(host->last_value(), c.value) << ::testing::PrintToString(c.numbers);
        TearDown();
    }
}

TEST_F(QueryTest, GetnumHandsBackNothingWhenNoNumberIsLeft) {
    // The second text is beyond 32 bits and is treated as the largest number, so both rows leave
    // no room for one more.
    for (const char* top : {"2147483647", "99999999999"}) {
        start();
        place_node("3", 0, 0, 0);
        place_node(top, 0, 0, 0);
        EXPECT_EQ(call("getnum"), 1);
        EXPECT_EQ(host->last_value(), "nil");
        EXPECT_NE(output().find("No free point number"), std::string::npos);
        TearDown();
    }
}

TEST_F(QueryTest, NodesWithoutNumberAttributeOrPositionAreSkipped) {
    start();
    place_node("4", 1, 2, 3);
    testing_support::append_bare_node(host->drawing(), testing_support::At{9, 9, 9});  // followed by the next node's insert: no group 1
    place_node("8", 4, 5, 6);
    testing_support::append_bare_node(host->drawing(), std::nullopt);  // the last entity: nothing after it
    EXPECT_EQ(call("getnum"), 1);
    // The bare nodes add nothing: 8 is the largest number, so the answer is 9.
    EXPECT_EQ(host->last_value(), "9");
    EXPECT_EQ(call("getcrd"), 1);
    // The bare node at (9, 9, 9) has a position but is still left out, as it has no number to
    // build an identifier from.
    EXPECT_EQ(host->last_value(), "((1.0 2.0 3.0) \"KV4\" (4.0 5.0 6.0) \"KV8\")");
}

// A text right after a bare KVNODE insert carries a group 1 too: it was once
// read as the node's number.
TEST_F(QueryTest, ANumberIsReadOnlyFromAnAttributeAfterTheNode) {
    start();
    place_node("4", 1, 2, 3);
    testing_support::append_bare_node(host->drawing(), testing_support::At{9, 9, 9});
    host->drawing().append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_text(8, "0"),
                                                  Tag::of_point(10, 0, 0, 0), Tag::of_text(1, "500")});
    EXPECT_EQ(call("getnum"), 1);
    // Taking the text's group 1 as a number would give 501 here instead of 5.
    EXPECT_EQ(host->last_value(), "5");
    EXPECT_EQ(call("getcrd"), 1);
    EXPECT_EQ(host->last_value(), "((1.0 2.0 3.0) \"KV4\")");
}

TEST_F(QueryTest, GetcrdListsPointsAndIdentifiersInSelectionOrder) {
    start();
    // The list shows 3.0, so the coordinates come from the insertion point and not from the
    // elevation attribute.
    place_node("17", 1, 2, 3, "99.00");  // the elevation text differs from z
    place_node("18", 4, 5, 6);
    EXPECT_EQ(call("getcrd"), 1);
    EXPECT_EQ(host->last_value(), "((1.0 2.0 3.0) \"KV17\" (4.0 5.0 6.0) \"KV18\")");
}

// Unlike getnum, getcrd does not parse the number: "017" keeps its zero, and an empty attribute
// still yields the bare prefix "KV". The 300 digits make sure that a long text is not cut.
TEST_F(QueryTest, GetcrdTakesTheNumberTextUnchanged) {
    const std::pair<std::string, std::string> cases[] = {
        {"017", "KV017"}, {"A12", "KVA12"}, {"", "KV"}, {" 5", "KV 5"}, {std::string(300, '9'), "KV" + std::string(300, '9')}};
    for (const auto& [number, identifier] : cases) {
        start();
        place_node(number, 0.5, -1.25, 1e-300);
        EXPECT_EQ(call("getcrd"), 1);
        EXPECT_EQ(host->last_value(), "((0.5 -1.25 1.0e-300) \"" + identifier + "\")");
        TearDown();
    }
}

TEST_F(QueryTest, GetcrdOnADrawingWithoutPointsHandsBackNothingQuietly) {
    start();
    // Taken after start(), so that anything printed while loading does not count against the
    // query.
    const std::string before = output();
    EXPECT_EQ(call("getcrd"), 1);
    EXPECT_EQ(host->last_value(), "nil");
    EXPECT_EQ(output(), before);
}

TEST_F(QueryTest, GetcrdWhoseFirstCellCannotBeMadeSelectsNothing) {
    start();
    place_node("1", 0, 0, 0);
    // Set after the node is placed, so the first cell counted is the query's own.
    host->fail_call(Call::newrb, 1);
    // The counter covers the whole life of the host, so the test compares it with its earlier
    // value and not with zero.
    const long selections = host->calls(Call::ssget);
    EXPECT_EQ(call("getcrd"), 1);
    EXPECT_EQ(host->last_value(), "nil");
    EXPECT_EQ(host->calls(Call::ssget), selections);
    EXPECT_NE(output().find("; error: Unable to allocate buffer"), std::string::npos);
}

TEST_F(QueryTest, GetcrdWhoseLaterCellCannotBeMadeReleasesWhatItBuilt) {
    start();
    for (int i = 1; i <= 3; ++i) place_node(std::to_string(i), i, i, i);
    // The cells after the first: identifier 1, point 2, identifier 2, ...
    for (long nth = 2; nth <= 6; ++nth) {
        host->fail_call(Call::newrb, nth);
        EXPECT_EQ(call("getcrd"), 1);
        EXPECT_EQ(host->last_value(), "nil") << nth;
        EXPECT_EQ(host->cells_outstanding(), 0) << nth;
    }
    EXPECT_NE(output().find("; error: Unable to allocate buffer"), std::string::npos);
}

TEST_F(QueryTest, GetcrdLeavesOutTheNodeTheHostCouldNotNameAndHandsBackTheRest) {
    start();
    for (int i = 1; i <= 3; ++i) place_node(std::to_string(i), i, i, i);
    // Entry nth - 1 is the full list without node nth. A node is dropped together with its
    // identifier, so the pairs stay aligned.
    const char* const others[] = {
        "((2.0 2.0 2.0) \"KV2\" (3.0 3.0 3.0) \"KV3\")",
        "((1.0 1.0 1.0) \"KV1\" (3.0 3.0 3.0) \"KV3\")",
        "((1.0 1.0 1.0) \"KV1\" (2.0 2.0 2.0) \"KV2\")",
    };
    for (long nth = 1; nth <= 3; ++nth) {
        host->fail_call(Call::ssname, nth);
        EXPECT_EQ(call("getcrd"), 1);
        host->fail_call(Call::ssname, 0);
        EXPECT_EQ(host->last_value(), others[nth - 1]) << "sds_ssname failing for node " << nth;
    }
}

TEST_F(QueryTest, FailedReadsOfTheDrawingNeverLeak) {
    start();
    for (int i = 1; i <= 3; ++i) place_node(std::to_string(i), i, i, i);
    // Only the link status and the cell count are checked, because the answer depends on which
    // call failed.
    for (Call failing : {Call::buildlist, Call::ssget, Call::sslength, Call::ssname, Call::entget, Call::entnext,
                         Call::retint, Call::retlist}) {
        for (long nth = 1; nth <= 4; ++nth) {
            for (const char* query : {"getnum", "getcrd"}) {
                host->fail_call(failing, nth);
                EXPECT_EQ(call(query), 1) << query;
                // Some calls may happen fewer than nth times in one query, so the pending failure
                // is cleared before the next query runs.
                host->fail_call(failing, 0);
                EXPECT_EQ(host->cells_outstanding(), 0) << query << ' ' << hostsim::call_name(failing);
            }
        }
    }
}

}  // namespace
