// The link loop, registration and dispatch, driven through the stand-in host.
#include <gtest/gtest.h>

#include "hostsim/runtime/session.h"
#include "module/entry.h"
#include "support/host_fixture.h"

namespace {

using hostsim::Call;
using testing_support::HostTest;

// Adds nothing to HostTest; it gives these tests a group name of their own. Googletest builds a
// new fixture object for each test.
class LinkTest : public HostTest {};

TEST_F(LinkTest, FirstLinkPassesOneAndLoadRegistersEveryRowByCode) {
    start();
    EXPECT_EQ(host->first_link_status(), 1);
    EXPECT_NE(output().find("\ntavrin loaded.\n"), std::string::npos);
    ASSERT_EQ(host->registered().size(), 11u);
    // A row's index in the table is its function code, so inserting or reordering rows changes
    // codes. The count of 11 above makes a new row fail here until the test is updated.
    for (int code = 0; code < tavrin::command_count; ++code) {
        EXPECT_EQ(host->function_code(tavrin::command_table[code].name), code);
    }
    // The ten keep their codes; the linework comes after them.
    EXPECT_EQ(host->function_code("c:kvimprtxyz"), 9);
    EXPECT_EQ(host->function_code("c:kvlinetz"), 10);
}

TEST_F(LinkTest, EveryLoadRegistersAgainAndPrintsTheMessageAgain) {
    start();
    EXPECT_EQ(host->load(), 1);
    // The count runs on across loads: start() has already loaded once, so the second load brings
    // it to twice the table's rows.
    EXPECT_EQ(host->calls(Call::defun), 2 * tavrin::command_count);
    const std::string text = output();
    // The first and last occurrence differ only if the message was printed at least twice; were it
    // missing, both searches would give npos and the check would fail.
    EXPECT_NE(text.find("tavrin loaded."), text.rfind("tavrin loaded."));
}

TEST_F(LinkTest, RefusedRegistrationStopsAtThatRowAndStillPrintsLoaded) {
    // Uses a host of its own because the refusal has to be set between start and load, and the
    // fixture's start() does both.
    testing_support::HostStreams streams;
    std::ostringstream& out = streams.output;
    hostsim::Host failing(streams.options());
    std::string error;
    ASSERT_TRUE(failing.start(error)) << error;
    failing.fail_call(Call::defun, 5);  // the fifth call registers row 4
    EXPECT_EQ(failing.load(), 3);
    EXPECT_EQ(failing.calls(Call::defun), 5);
    // Rows 0 to 3 were registered before the refusal and stay registered; rows 4 and after are
    // absent.
    EXPECT_EQ(failing.registered().size(), 4u);
    EXPECT_TRUE(failing.function_code("listnode2").has_value());
    EXPECT_FALSE(failing.function_code("kvexprtz1").has_value());
    EXPECT_FALSE(failing.function_code("c:kvimprtxyz").has_value());
    EXPECT_NE(out.str().find("tavrin loaded."), std::string::npos);
    testing_support::expect_cells_clean(failing, streams.errors.str());
}

TEST_F(LinkTest, FunctionCodeOutsideTheTableFailsWithoutFetchingArguments) {
    start();
    // Valid codes run from 0 to command_count - 1, so these are the first code past the end, the
    // one just below the start, and one far outside.
    for (int code : {tavrin::command_count, -1, 1000}) {
        const long args_before = host->calls(Call::getargs);
        EXPECT_EQ(host->invoke(code), 3) << code;
        EXPECT_EQ(host->calls(Call::getargs), args_before) << code;
    }
    EXPECT_NE(output().find("; error: Received nonexistent function code."), std::string::npos);
}

TEST_F(LinkTest, UnhandledRequestCodeDoesNothingAndKeepsStatusOne) {
    start();
    const std::string before = output();
    EXPECT_EQ(host->request(101), 1);
    EXPECT_EQ(output(), before);
    EXPECT_TRUE(host->module_running());
}

TEST_F(LinkTest, NegativeRequestCodeReportsAndEndsTheModulesRun) {
    start();
    EXPECT_EQ(host->request(-7), -1);
    EXPECT_NE(output().find("Vozaza: bad status from sds_link() = -7\n"), std::string::npos);
    EXPECT_FALSE(host->module_running());
    // Code 1 is a valid code, so the -1 comes from the ended run and not from the lookup.
    EXPECT_EQ(host->invoke(1), -1);
}

TEST_F(LinkTest, ArgumentListIsReleasedWhateverTheHandlerReturns) {
    start();
    // Whatever the handler of code 9 returns, the dispatcher releases the
    // list it fetched. No file dialog answer: the command ends at once.
    const double at[3] = {1, 2, 3};
    sds_resbuf* args = nullptr;
    {
        // Build the argument list as the host would for (c:kvimprtxyz "a" 1.5).
        hostsim::Session& session = host->session();
        args = session.new_cell(SDS_TYPE_STRING);
        args->resval.rstring = session.new_text("a");
        args->rbnext = session.new_cell(SDS_TYPE_POINT3D);
        for (int k = 0; k < 3; ++k) args->rbnext->resval.rpoint[k] = at[k];
    }
    host->invoke(9, args);
    EXPECT_EQ(host->calls(Call::getargs), 1);
    // Zero means that both cells built above, the string and the point chained to it, were given
    // back.
    EXPECT_EQ(host->cells_outstanding(), 0);
}

TEST_F(LinkTest, QueriesAlwaysLeaveLinkStatusOne) {
    start();
    EXPECT_EQ(call("getnum"), 1);
    EXPECT_EQ(call("getcrd"), 1);
    // From here a host call is made to fail under each query, and the link status must still be 1.
    host->fail_call(Call::newrb, 1);
    EXPECT_EQ(call("getcrd"), 1);
    host->fail_call(Call::ssget, 1);
    EXPECT_EQ(call("getnum"), 1);
}

TEST(LinkLifetime, ManyHostsStartAndEndInOneProcess) {
    for (int round = 0; round < 50; ++round) {
        testing_support::HostStreams streams;
        // Declared after the streams it is given, so each round destroys the host first, while
        // they still exist.
        hostsim::Host host(streams.options());
        testing_support::start_and_load(host);
        // A fatal failure inside the helper returns only from the helper, so the test has to stop
        // itself here.
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(host.invoke(1), 1);
        EXPECT_EQ(host.last_value(), "1");
    }
}

}  // namespace
