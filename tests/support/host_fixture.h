// A stand-in host with the module linked in, for tests: a script for its
// prompts, its output captured, and a check after every test that no cell
// was leaked or misused.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "host/sds.h"
#include "hostsim/host.h"

namespace testing_support {

class HostTest : public ::testing::Test {
protected:
    // Starts the host with the module, script answering its prompts, and
    // sends the load request.
    void start(const std::string& script = "");
    void TearDown() override;

    // Places a point node the way a drawing from elsewhere would hold one:
    // a KVNODE insert at (x, y, z) with the three attribute texts given.
    void place_node(const std::string& number, double x, double y, double z,
                    const std::string& elevation = "0.00", const std::string& description = "");
    // Invokes a registered function by name; returns the link status.
    int call(const std::string& name);
    std::string output() const { return output_.str(); }
    std::string errors() const { return errors_.str(); }

    std::unique_ptr<hostsim::Host> host;

private:
    std::istringstream input_;
    std::ostringstream output_;
    std::ostringstream errors_;
};

// The type of entity id of the drawing, and one of its tags.
std::string type_of(hostsim::Drawing& drawing, hostsim::EntityId id);

}  // namespace testing_support
