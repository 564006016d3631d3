// Extents of entities as the host draws them: used by crossing selection
// and by pictures of the drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

// For degrees to radians.
constexpr double pi = 3.14159265358979323846;

struct Box {
    double min_x, min_y, max_x, max_y;
    void add(double x, double y);
    void add(const Box& other);
};

// Extents of a drawing's entities, with each block's measured once and
// kept: for many entities of one unchanged drawing. Blocks are walked with a
// stack of their own, however deep their inserts nest; an insert that leads
// back to a block being measured adds only its insertion point.
class Extents {
public:
    explicit Extents(const Drawing& drawing);
    std::optional<Box> of(EntityId id);
    std::optional<Box> of_block(std::int32_t index);

private:
    std::optional<Box> entity(EntityId id) const;
    std::int32_t inserted(EntityId id) const;  // the block an INSERT inserts, or -1

    const Drawing& drawing_;
    enum : unsigned char { unseen, open, done };
    std::vector<unsigned char> state_;   // per block
    std::vector<std::optional<Box>> boxes_;  // per block, once done
};

// The plan extents of entity id (an insert with its block's geometry placed
// at its position, scale and rotation), if it has any.
std::optional<Box> extents_of(const Drawing& drawing, EntityId id);

// The plan extents of the geometry of block index, in block coordinates.
std::optional<Box> block_extents(const Drawing& drawing, std::int32_t index);

}  // namespace hostsim
