// Each entity read into one drawable shape, and the extent of a shape.
#include "hostsim/pictures/scene.h"

#include <algorithm>

namespace hostsim {

void ShapeReader::pen_of(bool in_block) {
    std::string_view layer = "0";
    std::string_view linetype;
    std::int64_t colour = 256;
    bool coloured = false;
    double own_scale = 1;
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        if (tag.code == group::layer) layer = tag.text;
        else if (tag.code == group::linetype_name) linetype = tag.text;
        else if (tag.code == group::colour) {
            colour = tag.integer;
            coloured = true;
        } else if (tag.code == group::linetype_scale) {
            own_scale = tag.real[0];
        }
    }
    PenKey& key = last_key_;
    if (key.valid && key.in_block == in_block && key.coloured == coloured && (!coloured || key.colour == colour) &&
        key.own_scale == own_scale && key.layer == layer && key.linetype == linetype) {
        shape_.pen = last_pen_;
        return;
    }
    shape_.pen = styles_.pen(layer, coloured ? &colour : nullptr, linetype, own_scale, in_block);
    key.layer.assign(layer);
    key.linetype.assign(linetype);
    key.colour = colour;
    key.coloured = coloured;
    key.own_scale = own_scale;
    key.in_block = in_block;
    key.valid = true;
    last_pen_ = shape_.pen;
}

bool ShapeReader::decode(EntityId id, bool in_block) {
    const std::string_view type = drawing_.type_of(id);
    using K = Shape::Kind;
    K kind = K::none;
    if (same_upper(type, "LINE") || same_upper(type, "LWPOLYLINE")) kind = K::polyline;
    else if (same_upper(type, "CIRCLE")) kind = K::circle;
    else if (same_upper(type, "ARC")) kind = K::arc;
    else if (same_upper(type, "SOLID") || same_upper(type, "TRACE") || same_upper(type, "3DFACE")) kind = K::fill;
    else if (same_upper(type, "TEXT") || same_upper(type, "ATTRIB")) kind = K::text;
    else if (same_upper(type, "POINT")) kind = K::point;
    else if (same_upper(type, "INSERT")) kind = K::insert;
    if (kind == K::none) return false;

    drawing_.views_into(id, views_);
    pen_of(in_block);
    if (shape_.pen.hidden) return false;
    Shape& s = shape_;
    s.kind = kind;
    s.type = type;
    s.points.clear();
    s.closed = false;
    s.x = s.y = s.z = 0;
    s.radius = 0;
    s.start = 0;
    s.end = 360;
    s.text = {};
    s.tag = {};
    s.height = 0;
    s.rotation = 0;
    s.width = 1;
    s.align = 0;
    s.valign = 0;
    s.block = -1;
    s.sx = s.sy = 1;
    s.attributes = false;
    const bool lwpolyline = kind == K::polyline && !same_upper(type, "LINE");
    const bool attrib = kind == K::text && same_upper(type, "ATTRIB");
    const bool solid = kind == K::fill && !same_upper(type, "3DFACE");
    bool placed = false;
    double corners[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int corner_count = 0;
    double aligned_x = 0, aligned_y = 0;
    bool aligned = false;
    std::int64_t flags = 0;
    bool named = false;
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        switch (tag.code) {
            case group::first_point:
                if (lwpolyline) {
                    s.points.insert(s.points.end(), {tag.real[0], tag.real[1], 0});
                    break;
                }
                s.x = tag.real[0];
                s.y = tag.real[1];
                s.z = tag.real[2];
                corners[0][0] = s.x;
                corners[0][1] = s.y;
                corner_count = std::max(corner_count, 1);
                placed = true;
                break;
            case group::second_point:
            case group::third_point:
            case group::fourth_point: {
                const int k = tag.code - group::first_point;
                corners[k][0] = tag.real[0];
                corners[k][1] = tag.real[1];
                corner_count = std::max(corner_count, k + 1);
                if (tag.code == group::second_point) {
                    aligned_x = tag.real[0];
                    aligned_y = tag.real[1];
                    aligned = true;
                }
                break;
            }
            case group::text: s.text = tag.text; break;
            case group::name:
                // The first name, as BlockPlan and the drawing read it: a
                // second one must not lead the picture round a loop the
                // plan never saw.
                if (named) break;
                named = true;
                if (kind == K::insert) s.block = drawing_.block_index(tag.text);
                else s.tag = tag.text;
                break;
            case group::radius: s.radius = s.height = tag.real[0]; break;
            case group::x_scale: s.sx = s.width = tag.real[0]; break;
            case group::y_scale:
                if (lwpolyline && !s.points.empty()) s.points.back() = tag.real[0];
                else s.sy = tag.real[0];
                break;
            case group::rotation: s.rotation = s.start = tag.real[0]; break;
            case group::end_angle: s.end = tag.real[0]; break;
            case group::attributes_follow: s.attributes = tag.integer != 0; break;
            case group::flags: flags = tag.integer; break;
            case group::text_align: s.align = static_cast<int>(tag.integer); break;
            case group::text_valign:
                if (!attrib) s.valign = static_cast<int>(tag.integer);
                break;
            case group::attribute_valign:
                if (attrib) s.valign = static_cast<int>(tag.integer);
                break;
            default: break;
        }
    }
    auto finite = [](double v) { return std::isfinite(v); };
    switch (kind) {
        case K::polyline:
            if (!lwpolyline) {
                if (!placed || corner_count < 2) return false;
                s.points = {corners[0][0], corners[0][1], 0, corners[1][0], corners[1][1], 0};
            } else {
                s.closed = (flags & 1) != 0;
            }
            for (double& v : s.points) {
                if (!finite(v)) return false;
            }
            return s.points.size() >= 6;
        case K::circle:
        case K::arc:
            s.radius = std::fabs(s.radius);
            if (kind == K::circle) s.start = 0, s.end = 360;
            return placed && finite(s.x) && finite(s.y) && finite(s.radius) && finite(s.start) && finite(s.end);
        case K::fill:
            if (corner_count < 3) return false;
            // A SOLID's corners run 1, 2, 4, 3 round its outline; a
            // triangle repeats its third.
            s.points = {corners[0][0], corners[0][1], corners[1][0], corners[1][1]};
            if (solid) {
                if (corner_count == 4) s.points.insert(s.points.end(), {corners[3][0], corners[3][1]});
                s.points.insert(s.points.end(), {corners[2][0], corners[2][1]});
            } else {
                s.points.insert(s.points.end(), {corners[2][0], corners[2][1]});
                if (corner_count == 4) s.points.insert(s.points.end(), {corners[3][0], corners[3][1]});
            }
            for (double& v : s.points) {
                if (!finite(v)) return false;
            }
            return true;
        case K::text:
            if (attrib && (flags & host::attribute_flag::invisible) != 0) return false;
            if (s.text.empty() || !(s.height > 0) || !finite(s.height)) return false;
            if (!finite(s.width) || s.width <= 0) s.width = 1;
            if (!finite(s.rotation)) s.rotation = 0;
            // Aligned texts stand at their second point; fitted and aligned
            // ones (3, 5) are drawn from their first.
            if ((s.align == 1 || s.align == 2 || s.align == 4 || s.valign != 0) && aligned) {
                s.x = aligned_x;
                s.y = aligned_y;
            }
            if (s.align == 3 || s.align == 5) s.align = 0;
            return placed && finite(s.x) && finite(s.y);
        case K::point: return placed && finite(s.x) && finite(s.y);
        case K::insert:
            if (!finite(s.sx) || s.sx == 0) s.sx = 1;
            if (!finite(s.sy) || s.sy == 0) s.sy = 1;
            if (!finite(s.rotation)) s.rotation = 0;
            return placed && finite(s.x) && finite(s.y);
        case K::none: break;
    }
    return false;
}

bool shape_extent(const Shape& shape, Box& box) {
    using K = Shape::Kind;
    switch (shape.kind) {
        case K::polyline: {
            box = Box{shape.points[0], shape.points[1], shape.points[0], shape.points[1]};
            for (std::size_t k = 0; k + 2 < shape.points.size(); k += 3) {
                box.add(shape.points[k], shape.points[k + 1]);
                const double bulge = shape.points[k + 2];
                const std::size_t next = k + 3 < shape.points.size() ? k + 3 : 0;
                const double dx = shape.points[next] - shape.points[k];
                const double dy = shape.points[next + 1] - shape.points[k + 1];
                if (bulge != 0 && std::fabs(bulge) <= 1) {
                    // An arc of at most a half turn lies over its chord,
                    // within its sagitta (a bulge's half of the chord)
                    // of it: right of the chord for a positive bulge.
                    const double ox = dy * bulge / 2, oy = -dx * bulge / 2;
                    box.add(shape.points[k] + ox, shape.points[k + 1] + oy);
                    box.add(shape.points[next] + ox, shape.points[next + 1] + oy);
                } else if (bulge != 0) {
                    // A longer arc lies within its circle, whose centre
                    // stands off the chord's middle, left of it for a
                    // positive bulge: that box is enough here.
                    const double off = (1 - bulge * bulge) / (4 * bulge);
                    const double cx = shape.points[k] + dx / 2 - dy * off;
                    const double cy = shape.points[k + 1] + dy / 2 + dx * off;
                    const double r = std::hypot(dx, dy) * (1 + bulge * bulge) / (4 * std::fabs(bulge));
                    if (std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r)) {
                        box.add(cx - r, cy - r);
                        box.add(cx + r, cy + r);
                    }
                }
            }
            return true;
        }
        case K::circle:
        case K::arc:
            box = Box{shape.x - shape.radius, shape.y - shape.radius, shape.x + shape.radius, shape.y + shape.radius};
            return true;
        case K::fill:
            box = Box{shape.points[0], shape.points[1], shape.points[0], shape.points[1]};
            for (std::size_t k = 0; k + 1 < shape.points.size(); k += 2) box.add(shape.points[k], shape.points[k + 1]);
            return true;
        case K::text: {
            // Some 0.6 of its height per character, turned with the text.
            const double length = shape.height * 0.6 * shape.width * static_cast<double>(shape.text.size());
            const double angle = shape.rotation * pi / 180;
            const double c = std::cos(angle), s = std::sin(angle);
            box = Box{shape.x, shape.y, shape.x, shape.y};
            const double left = shape.align == 2 ? -length : shape.align == 1 || shape.align == 4 ? -length / 2 : 0;
            const double below = shape.valign == 3 ? -shape.height
                                 : shape.valign == 2 || shape.align == 4 ? -shape.height / 2
                                                                         : -shape.height * 0.3;
            for (double u : {left, left + length}) {
                for (double v : {below, below + shape.height * 1.3}) {
                    box.add(shape.x + u * c - v * s, shape.y + u * s + v * c);
                }
            }
            return true;
        }
        case K::point:
        case K::insert: box = Box{shape.x, shape.y, shape.x, shape.y}; return true;
        case K::none: break;
    }
    return false;
}

}  // namespace hostsim
