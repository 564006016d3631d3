// The test host.
#include "support/host_fixture.h"

#include "module/entry.h"
#include "support/nodes.h"

namespace testing_support {

// Builds a simulated host around the module and ties its life to one test. start() sets the
// script, creates the host on the fixture's streams and loads the module; TearDown() checks the
// cells and drops the host. The options hold the addresses of the streams, so the host must be
// gone before they are.
hostsim::Options HostStreams::options() {
    hostsim::Options options;
    options.entry = &SDS_EntryPoint;
    options.input = &input;
    options.output = &output;
    options.errors = &errors;
    return options;
}

void start_and_load(hostsim::Host& host) {
    std::string error;
    // A failed assertion leaves only this function, so load() is never sent to a host that did not
    // start.
    ASSERT_TRUE(host.start(error)) << error;
    ASSERT_EQ(host.load(), 1);
}

void expect_cells_clean(const hostsim::Host& host, const std::string& errors) {
    EXPECT_EQ(host.leaks(), 0) << errors;
    EXPECT_EQ(host.misuses(), 0) << errors;
    EXPECT_EQ(host.cells_outstanding(), 0);
}

void HostTest::start(const std::string& script) {
    streams_.input.str(script);
    host = std::make_unique<hostsim::Host>(streams_.options());
    start_and_load(*host);
}

void HostTest::TearDown() {
    // Empty when the test never called start() or has already torn down.
    if (!host) return;
    expect_cells_clean(*host, errors());
    host.reset();
}

void HostTest::place_node(const std::string& number, double x, double y, double z, const std::string& elevation,
                          const std::string& description) {
    testing_support::place_node(*host, number, x, y, z, elevation, description);
}

int HostTest::call(const std::string& name) {
    const auto code = host->function_code(name);
    EXPECT_TRUE(code.has_value()) << name << " is not registered";
    // The expectation above does not stop the test, so an unknown name goes on as code -1.
    return host->invoke(code.value_or(-1));
}

std::string type_of(hostsim::Drawing& drawing, hostsim::EntityId id) { return std::string(drawing.type_of(id)); }

}  // namespace testing_support
