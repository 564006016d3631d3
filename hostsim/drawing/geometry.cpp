// Entity extents.
#include "hostsim/drawing/geometry.h"

#include <cmath>

namespace hostsim {

// Computes plan bounding boxes for entities and blocks. For an insert, of() first has of_block()
// measure the inserted block, then entity() places that stored box at the insert. of_block()
// finishes nested blocks before the blocks that insert them, because entity() only reads boxes_
// and never measures a block itself. state_ and boxes_ are sized at construction and kept between
// calls, so the drawing must stay unchanged while an Extents is in use.
void Box::add(double x, double y) {
    if (x < min_x) min_x = x;
    if (y < min_y) min_y = y;
    if (x > max_x) max_x = x;
    if (y > max_y) max_y = y;
}

void Box::add(const Box& other) {
    add(other.min_x, other.min_y);
    add(other.max_x, other.max_y);
}

namespace {


}  // namespace

Extents::Extents(const Drawing& drawing)
    : drawing_(drawing), state_(drawing.block_count(), unseen), boxes_(drawing.block_count()) {}

std::int32_t Extents::inserted(EntityId id) const {
    if (drawing_.type_of(id) != "INSERT") return -1;
    const auto name = drawing_.text_of(id, group::name);
    return name ? drawing_.block_index(*name) : -1;
}

std::optional<Box> Extents::of(EntityId id) {
    const std::int32_t index = inserted(id);
    // Called for its effect on boxes_ and state_; without it entity() would return just the
    // insertion point.
    if (index >= 0) of_block(index);
    return entity(id);
}

std::optional<Box> Extents::of_block(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= state_.size()) return std::nullopt;
    struct Step {
        std::int32_t block;
        std::size_t next;  // the member to look at
    };
    std::vector<Step> path;
    auto enter = [&](std::int32_t block) {
        // Marked open before its members are walked, so a block is on the path at most once and a
        // cycle of inserts ends.
        state_[static_cast<std::size_t>(block)] = open;
        path.push_back({block, 0});
    };
    if (state_[static_cast<std::size_t>(index)] == unseen) enter(index);
    while (!path.empty()) {
        Step& step = path.back();
        const std::vector<EntityId>& members = drawing_.block(step.block).entities;
        if (step.next < members.size()) {
            const std::int32_t inner = inserted(members[step.next]);
            // Advanced before enter(), whose push_back may move the path's storage and leave step
            // dangling.
            ++step.next;
            if (inner >= 0 && state_[static_cast<std::size_t>(inner)] == unseen) enter(inner);
            continue;
        }
        // Every block its inserts reach is measured, but for one that
        // leads back here, which is still open and adds nothing.
        std::optional<Box> box;
        for (EntityId member : members) {
            if (drawing_.type_of(member) == "ATTDEF") continue;
            const auto part = entity(member);
            if (!part) continue;
            // The first part starts the box, so the origin is not drawn in; a block with no
            // measurable member keeps nullopt.
            if (box) box->add(*part);
            else box = part;
        }
        boxes_[static_cast<std::size_t>(step.block)] = box;
        // Set even when the box is empty, so that such a block is not walked again.
        state_[static_cast<std::size_t>(step.block)] = done;
        path.pop_back();
    }
    return boxes_[static_cast<std::size_t>(index)];
}

std::optional<Box> Extents::entity(EntityId id) const {
    const std::string type = upper(drawing_.type_of(id));
    const auto at = drawing_.point_of(id, group::first_point);
    if (!at) return std::nullopt;
    // Starts as a single point, which is the whole result for types not handled below.
    Box box{(*at)[0], (*at)[1], (*at)[0], (*at)[1]};
    if (type == "LINE") {
        if (const auto end = drawing_.point_of(id, group::second_point)) box.add((*end)[0], (*end)[1]);
    } else if (type == "CIRCLE" || type == "ARC") {
        const TagList tags = drawing_.tags(id);
        const Tag* radius = find_tag(tags, group::radius);
        const double r = radius != nullptr ? std::fabs(radius->real[0]) : 0;
        // An arc gets the box of its full circle; without a radius tag the box stays at the
        // centre.
        box = Box{(*at)[0] - r, (*at)[1] - r, (*at)[0] + r, (*at)[1] + r};
    } else if (type == "INSERT") {
        const std::int32_t index = inserted(id);
        if (index < 0 || state_[static_cast<std::size_t>(index)] != done) return box;
        const auto& inner = boxes_[static_cast<std::size_t>(index)];
        if (!inner) return box;
        const TagList tags = drawing_.tags(id);
        auto real_or = [&](int code, double fallback) {
            const Tag* tag = find_tag(tags, code);
            return tag != nullptr ? tag->real[0] : fallback;
        };
        const double sx = real_or(group::x_scale, 1);
        const double sy = real_or(group::y_scale, 1);
        const double angle = real_or(group::rotation, 0) * pi / 180.0;
        const Tag* base = find_tag(drawing_.block(index).header, group::first_point);
        const double bx = base != nullptr ? base->real[0] : 0;
        const double by = base != nullptr ? base->real[1] : 0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // All four corners are needed, since after rotation or a negative scale any of them may be
        // the extreme one.
        const double corners[4][2] = {{inner->min_x, inner->min_y}, {inner->max_x, inner->min_y},
                                      {inner->max_x, inner->max_y}, {inner->min_x, inner->max_y}};
        for (const auto& corner : corners) {
            const double x = (corner[0] - bx) * sx;
            const double y = (corner[1] - by) * sy;
            // Base point, scale, rotation, then position: corner (3,0), base (1,0), scale 2, 90
            // degrees, inserted at (10,10) gives x = 4, y = 0 and lands on (10,14).
            box.add((*at)[0] + x * c - y * s, (*at)[1] + x * s + y * c);
        }
    }
    return box;
}

// Measures blocks afresh on every call; share one Extents for many entities.
std::optional<Box> extents_of(const Drawing& drawing, EntityId id) { return Extents(drawing).of(id); }

std::optional<Box> block_extents(const Drawing& drawing, std::int32_t index) {
    return Extents(drawing).of_block(index);
}

}  // namespace hostsim
