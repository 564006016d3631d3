// Drawings holding point nodes, for tests: nodes placed the way the module's
// imports place them, nodes another program might leave without attributes,
// and the blocks a symbol drawing would define.
#pragma once

#include <optional>
#include <string>

#include "hostsim/commands/host.h"
#include "support/node_script.h"

namespace testing_support {

struct At {
    double x = 0, y = 0, z = 0;
};

// Places a point node in host's drawing: a KVNODE insert at (x, y, z) made
// through the INSERT command, followed by its number, elevation and
// description attributes. Fails the running test when the insert fails.
void place_node(hostsim::Host& host, const std::string& number, double x, double y, double z,
                const std::string& elevation = "0.00", const std::string& description = "");

// Appends a KVNODE insert straight to model space, with no attributes after
// it, and an insertion point only when at is given.
void append_bare_node(hostsim::Drawing& drawing, std::optional<At> at);

// Defines block name on layer 0 at the origin holding member alone, as a
// symbol drawing loaded into drawing would.
void define_symbol(hostsim::Drawing& drawing, const std::string& name, const hostsim::TagList& member);

}  // namespace testing_support
