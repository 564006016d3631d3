// Extents of entities as the host draws them: used by crossing selection
// and by pictures of the drawing.
#pragma once

#include <optional>

#include "hostsim/drawing.h"

namespace hostsim {

struct Box {
    double min_x, min_y, max_x, max_y;
    void add(double x, double y);
    void add(const Box& other);
};

// The plan extents of entity id (an insert with its block's geometry placed
// at its position, scale and rotation), if it has any.
std::optional<Box> extents_of(const Drawing& drawing, EntityId id);

// The plan extents of the geometry of block index, in block coordinates.
std::optional<Box> block_extents(const Drawing& drawing, std::int32_t index);

}  // namespace hostsim
