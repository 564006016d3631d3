// Entity extents.
#include "hostsim/geometry.h"

#include <cmath>

namespace hostsim {

// Widens the box to take in the point. There is no empty state, so the box must already hold a
// real point, or its starting values count as part of the extent. A NaN coordinate fails both
// comparisons and changes nothing.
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

constexpr int max_nesting = 16;
constexpr double pi = 3.14159265358979323846;

std::optional<Box> extents_at(const Drawing& drawing, EntityId id, int depth);

std::optional<Box> block_extents_at(const Drawing& drawing, std::int32_t index, int depth) {
    // Ends the recursion when blocks insert each other or themselves: depth grows by one per
    // nested block, and past the limit the insert adds only its insertion point.
    if (depth > max_nesting) return std::nullopt;
    std::optional<Box> box;
    for (EntityId member : drawing.block(index).entities) {
        if (drawing.type_of(member) == "ATTDEF") continue;
        const auto part = extents_at(drawing, member, depth + 1);
        if (!part) continue;
        // The first part found seeds the box, so a block with no measurable member yields nullopt
        // rather than a box at the origin.
        if (box) box->add(*part);
        else box = part;
    }
    return box;
}

std::optional<Box> extents_at(const Drawing& drawing, EntityId id, int depth) {
    const std::string type = upper(drawing.type_of(id));
    const auto at = drawing.point_of(id, group::first_point);
    if (!at) return std::nullopt;
    Box box{(*at)[0], (*at)[1], (*at)[0], (*at)[1]};
    if (type == "LINE") {
        if (const auto end = drawing.point_of(id, group::second_point)) box.add((*end)[0], (*end)[1]);
    } else if (type == "CIRCLE" || type == "ARC") {
        const TagList tags = drawing.tags(id);
        const Tag* radius = find_tag(tags, group::radius);
        const double r = radius != nullptr ? std::fabs(radius->real[0]) : 0;
        // An arc gets its whole circle's box, whatever its angles: centre (5, 5) and radius 2 give
        // 3 to 7 both ways.
        box = Box{(*at)[0] - r, (*at)[1] - r, (*at)[0] + r, (*at)[1] + r};
    } else if (type == "INSERT") {
        const auto name = drawing.text_of(id, group::name);
        const std::int32_t index = name ? drawing.block_index(*name) : -1;
        if (index < 0) return box;
        const auto inner = block_extents_at(drawing, index, depth);
        if (!inner) return box;
        const TagList tags = drawing.tags(id);
        auto real_or = [&](int code, double fallback) {
            const Tag* tag = find_tag(tags, code);
            return tag != nullptr ? tag->real[0] : fallback;
        };
        const double sx = real_or(group::x_scale, 1);
        const double sy = real_or(group::y_scale, 1);
        const double angle = real_or(group::rotation, 0) * pi / 180.0;
        const Tag* base = find_tag(drawing.block(index).header, group::first_point);
        const double bx = base != nullptr ? base->real[0] : 0;
        const double by = base != nullptr ? base->real[1] : 0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // Rotation can make any corner the outermost, so all four are placed. The result encloses
        // the turned box and may exceed the geometry itself.
        const double corners[4][2] = {{inner->min_x, inner->min_y}, {inner->max_x, inner->min_y},
                                      {inner->max_x, inner->max_y}, {inner->min_x, inner->max_y}};
        for (const auto& corner : corners) {
            // Base point off first, then scale, rotation and position. With base (1, 0), scale 2,
            // 90 degrees and position (10, 0), corner (3, 1) becomes (4, 2), then lands at (8, 4).
            const double x = (corner[0] - bx) * sx;
            const double y = (corner[1] - by) * sy;
            box.add((*at)[0] + x * c - y * s, (*at)[1] + x * s + y * c);
        }
    }
    return box;
}

}  // namespace

std::optional<Box> extents_of(const Drawing& drawing, EntityId id) { return extents_at(drawing, id, 0); }

// The base point is not subtracted here; extents_at does that when it places an insert.
std::optional<Box> block_extents(const Drawing& drawing, std::int32_t index) {
    return block_extents_at(drawing, index, 0);
}

}  // namespace hostsim
