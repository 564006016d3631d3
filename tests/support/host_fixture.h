// A stand-in host with the module linked in, for tests: a script for its
// prompts, its output captured, and a check after every test that no cell
// was leaked or misused.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "host/sds.h"
#include "hostsim/commands/host.h"

namespace testing_support {

// The streams a test host answers its prompts from and prints to.
struct HostStreams {
    explicit HostStreams(const std::string& script = "") : input(script) {}
    // Options joining these streams and the module's entry point to a host.
    hostsim::Options options();

    std::istringstream input;
    std::ostringstream output;
    std::ostringstream errors;
};

// Starts host and sends the load request; a failure of either fails the
// running test.
void start_and_load(hostsim::Host& host);

// Fails the running test when host leaked or misused a cell, or still holds
// one out; errors (what the host printed there) goes with the failure.
void expect_cells_clean(const hostsim::Host& host, const std::string& errors = "");

class HostTest : public ::testing::Test {
protected:
    // Starts the host with the module, script answering its prompts, and
    // sends the load request.
    void start(const std::string& script = "");
    void TearDown() override;

    // Places a point node numbered number at (x, y, z): see place_node in
    // support/nodes.h.
    void place_node(const std::string& number, double x, double y, double z,
                    const std::string& elevation = "0.00", const std::string& description = "");
    // Invokes a registered function by name; returns the link status.
    int call(const std::string& name);
    std::string output() const { return streams_.output.str(); }
    std::string errors() const { return streams_.errors.str(); }

    std::unique_ptr<hostsim::Host> host;

private:
    HostStreams streams_;
};

// The type of entity id of the drawing, and one of its tags.
std::string type_of(hostsim::Drawing& drawing, hostsim::EntityId id);

}  // namespace testing_support
