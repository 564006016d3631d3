// The drawing read for its pictures: styles, shapes, block plan, extents.
#include "hostsim/scene.h"

#include <algorithm>
#include <charconv>

#include "hostsim/dxf.h"

namespace hostsim {

namespace {

// Turns a drawing's entities into plain shapes with resolved pens, and measures them. Styles
// gathers linetypes and layers, and ShapeReader decodes one entity at a time into a single reused
// Shape, asking Styles for its pen. BlockPlan sorts the blocks so that inner ones come first,
// marks those caught in insertion cycles as not drawable and stores an extent for the others.
// model_extent then joins the extents of the model's shapes, taking inserts from the plan, so
// Styles must be built before BlockPlan and both before model_extent. The last functions append
// text and numbers for output, as clean UTF-8, XML escapes and short decimals.
constexpr double pi = 3.14159265358979323846;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be one finite number, so "12abc", "inf" and an empty text are
// refused. On false the value may already have been overwritten, so callers must not use it.
bool raw_number(std::string_view text, double& value) {
    text = trimmed(text);
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool raw_integer(std::string_view text, std::int64_t& value) {
    double real = 0;
    // The limit keeps the cast below well defined. A fraction is cut towards zero, so "7.9" gives
    // 7.
    if (!raw_number(text, real) || std::fabs(real) > 1e9) return false;
    value = static_cast<std::int64_t>(real);
    return true;
}

// The colours 10 to 249: 24 hues 15 degrees apart, each in five shades,
// full and half saturated in turn.
Rgb hue_colour(int index) {
    // Needs an index from 10 to 249, which indexed_colour checks. The last digit picks the shade:
    // half of it is the level, and an odd one halves the saturation. Index 30 has hue (3 - 1) * 15
    // = 30, sector 0 and fraction 0.5, so t is 127.5 and the colour 0xff7f00.
    static const double levels[5] = {255, 165, 127, 76, 38};
    const int offset = index % 10;
    const double value = levels[offset / 2];
    const double saturation = offset % 2 == 0 ? 1.0 : 0.5;
    const double hue = (index / 10 - 1) * 15.0;
    const int sector = static_cast<int>(hue / 60);
    const double fraction = hue / 60 - sector;
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * fraction);
    const double t = value * (1 - saturation * (1 - fraction));
    double r = value, g = t, b = p;
    switch (sector) {
        case 0: r = value; g = t; b = p; break;
        case 1: r = q; g = value; b = p; break;
        case 2: r = p; g = value; b = t; break;
        case 3: r = p; g = q; b = value; break;
        case 4: r = t; g = p; b = value; break;
        // Sector 5, hues 300 to 345. The largest index, 249, gives (24 - 1) * 15 = 345, so no
        // higher sector arises.
        default: r = value; g = p; b = q; break;
    }
    return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | static_cast<Rgb>(b);
}

}  // namespace

// Index 7 is black here, and so is an index outside 1 to 255, since the fall-through returns 0.
Rgb indexed_colour(int index) {
    static const Rgb first[10] = {0x000000, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                  0x0000ff, 0xff00ff, 0x000000, 0x808080, 0xc0c0c0};
    static const Rgb greys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xbebebe, 0xffffff};
    if (index >= 1 && index <= 9) return first[index];
    if (index >= 10 && index <= 249) return hue_colour(index);
    if (index >= 250 && index <= 255) return greys[index - 250];
    return 0;
}

std::string colour_text(Rgb colour) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "#000000";
    // The lowest four bits go to the last place and the loop works leftwards to text[1], leaving
    // the '#' alone. Bits above the lowest 24 are ignored.
    for (int k = 0; k < 6; ++k) text[static_cast<std::size_t>(6 - k)] = digits[(colour >> (4 * k)) & 0xf];
    return text;
}

// --- styles --------------------------------------------------------------

Styles::Styles(const Drawing& drawing) {
    // Only a finite, positive real replaces the default scale; zero or a negative value would
    // spoil every dash length multiplied by it in pen.
    const auto scale = drawing.variables().find("LTSCALE");
    if (scale != drawing.variables().end() && scale->second.kind == Kind::real && std::isfinite(scale->second.real) &&
        scale->second.real > 0) {
        ltscale_ = scale->second.real;
    }
    const FileParts* parts = drawing.file_parts().get();
    // Without file parts there are no tables: pen then falls back on a default Layer and
    // continuous lines.
    if (parts == nullptr) return;
    // Linetypes first: layers name theirs.
    for (const FileParts::Table& table : parts->tables) {
        if (upper(table.name) != "LTYPE") continue;
        for (const RawTags& entry : table.entries) {
            Linetype type;
            for (const RawTag& raw : entry) {
                double length = 0;
                if (raw.code == group::name && type.name.empty()) type.name = upper(trimmed(raw.value));
                if (raw.code == group::dash_length && raw_number(raw.value, length)) type.pattern.push_back(length);
            }
            // A pattern of nothing but gaps or dots draws as continuous.
            const bool dashed = std::any_of(type.pattern.begin(), type.pattern.end(), [](double d) { return d < 0; });
            // A pattern survives only if one of its lengths is negative: {0.5, -0.25} stays, {0.5}
            // and {0} are cleared. The entry is still stored, and linetype_index answers
            // continuous for it.
            if (!dashed) type.pattern.clear();
            // Layers and pens hold positions in this list, so it must not be reordered or
            // shortened once layers have been read.
            if (!type.name.empty()) linetypes_.push_back(std::move(type));
        }
    }
    for (const FileParts::Table& table : parts->tables) {
        if (upper(table.name) != "LAYER") continue;
        for (const RawTags& entry : table.entries) {
            std::string name;
            Layer layer;
            for (const RawTag& raw : entry) {
                std::int64_t number = 0;
                if (raw.code == group::name && name.empty()) name = upper(trimmed(raw.value));
                if (raw.code == group::colour && raw_integer(raw.value, number)) {
                    // A negative colour number means a layer switched off, so the sign is tested
                    // before it is dropped: -3 gives a hidden layer of colour 3. Numbers outside 1
                    // to 255 become 7.
                    layer.hidden = layer.hidden || number < 0;
                    number = number < 0 ? -number : number;
                    layer.colour = number >= 1 && number <= 255 ? static_cast<int>(number) : 7;
                }
                // Bit 1 marks a frozen layer. Hidden is only ever switched on here, so colour and
                // flags may come in either order.
                if (raw.code == group::flags && raw_integer(raw.value, number) && (number & 1) != 0) layer.hidden = true;
                if (raw.code == group::linetype_name) layer.linetype = linetype_index(trimmed(raw.value));
            }
            // A later layer of the same name replaces the earlier one, whereas linetype_index
            // takes the first linetype that matches.
            if (!name.empty()) layers_[name] = layer;
        }
    }
}

// An unknown name and a cleared pattern both give continuous, so a returned position has a pattern
// with at least one gap.
int Styles::linetype_index(std::string_view name) const {
    for (std::size_t k = 0; k < linetypes_.size(); ++k) {
        if (same_upper(name, linetypes_[k].name)) return linetypes_[k].pattern.empty() ? continuous : static_cast<int>(k);
    }
    return continuous;
}

// Settles colour and linetype from the entity, its layer or the block reference. Inside a block,
// what depends on the insert stays as by_block or linetype_by_block, because one block can be
// inserted with many different pens. A null colour means that the entity names none.
Pen Styles::pen(std::string_view layer_name, const std::int64_t* colour, std::string_view linetype, double own_scale,
                bool in_block) const {
    Pen pen;
    Layer layer;
    const auto found = layers_.find(upper(layer_name));
    if (found != layers_.end()) layer = found->second;
    // Contents on layer "0" of a block take the look of the insert, so the state of layer "0"
    // itself must not hide them.
    const bool inherits = in_block && trimmed(layer_name) == "0";
    pen.hidden = layer.hidden && !inherits;
    // 256 is "by layer"; a missing or out-of-range number is treated the same way.
    if (colour == nullptr || *colour == 256 || *colour < 0 || *colour > 256) {
        pen.colour = inherits ? by_block : layer.colour;
    } else if (*colour == 0) {
        // Colour 0 is "by block". Outside a block there is nothing to inherit from, so it becomes
        // 7.
        pen.colour = in_block ? by_block : 7;
    } else {
        pen.colour = static_cast<int>(*colour);
    }
    linetype = trimmed(linetype);
    if (linetype.empty() || same_upper(linetype, "BYLAYER")) {
        pen.linetype = inherits ? linetype_by_block : layer.linetype;
    } else if (same_upper(linetype, "BYBLOCK")) {
        pen.linetype = in_block ? linetype_by_block : continuous;
    } else {
        pen.linetype = linetype_index(linetype);
    }
    // The two scales multiply: a drawing scale of 2 with an own scale of 0.5 gives 1. A zero,
    // negative or non-finite own scale counts as 1.
    pen.linetype_scale = ltscale_ * (std::isfinite(own_scale) && own_scale > 0 ? own_scale : 1);
    return pen;
}

// --- shapes --------------------------------------------------------------

void ShapeReader::pen_of(bool in_block) {
    // Reads views_, so decode must fill them first. The starting values are what an entity without
    // these tags means: layer "0" and colour by layer. If a tag repeats, the last one wins.
    std::string_view layer = "0";
    std::string_view linetype;
    std::int64_t colour = 256;
    bool coloured = false;
    double own_scale = 1;
    for (const TagView& tag : views_) {
        // Extended data belongs to applications, so its tags must not be taken for properties of
        // the entity.
        if (tag.code == group::xdata) break;
        if (tag.code == group::layer) layer = tag.text;
        else if (tag.code == group::linetype_name) linetype = tag.text;
        else if (tag.code == group::colour) {
            colour = tag.integer;
            coloured = true;
        } else if (tag.code == 48) {
            own_scale = tag.real[0];
        }
    }
    PenKey& key = last_key_;
    // Neighbouring entities often share their properties, so the last pen is kept to save the
    // look-ups. in_block is part of the key because the same tags give a different pen inside a
    // block. A NaN scale never compares equal, so that pen is simply worked out again.
    if (key.valid && key.in_block == in_block && key.coloured == coloured && (!coloured || key.colour == colour) &&
        key.own_scale == own_scale && key.layer == layer && key.linetype == linetype) {
        shape_.pen = last_pen_;
        return;
    }
    shape_.pen = styles_.pen(layer, coloured ? &colour : nullptr, linetype, own_scale, in_block);
    // The key keeps its own copies of the names, since the views are refilled for the next entity.
    key.layer.assign(layer);
    key.linetype.assign(linetype);
    key.colour = colour;
    key.coloured = coloured;
    key.own_scale = own_scale;
    key.in_block = in_block;
    key.valid = true;
    last_pen_ = shape_.pen;
}

// Fills shape_ from one entity and returns whether there is something to draw. After false, shape_
// may hold a mix of old and new values and must not be used. Each call overwrites the shape of the
// one before.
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
    // Types that are not drawn leave before their tags are fetched.
    if (kind == K::none) return false;

    drawing_.views_into(id, views_);
    pen_of(in_block);
    if (shape_.pen.hidden) return false;
    Shape& s = shape_;
    s.kind = kind;
    s.type = type;
    // Every field is reset because the Shape is reused; one left out would leak from the previous
    // entity. Clearing the points keeps their memory for the next one.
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
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        switch (tag.code) {
            case group::first_point:
                if (lwpolyline) {
                    // Each first point opens a new vertex, stored as x, y and bulge. The bulge
                    // stays 0, a straight segment, unless a tag 42 follows.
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
                // The point codes are consecutive, so the difference is the corner's place, 1 to
                // 3. corner_count records the highest corner seen, not a tally of tags.
                const int k = tag.code - group::first_point;
                corners[k][0] = tag.real[0];
                corners[k][1] = tag.real[1];
                corner_count = std::max(corner_count, k + 1);
                // For texts the second point is the alignment point, kept aside until the
                // alignment is known, as the tags for that may come later.
                if (tag.code == group::second_point) {
                    aligned_x = tag.real[0];
                    aligned_y = tag.real[1];
                    aligned = true;
                }
                break;
            }
            case group::text: s.text = tag.text; break;
            case group::name:
                if (kind == K::insert) s.block = drawing_.block_index(tag.text);
                else s.tag = tag.text;
                break;
            // One code means different things by type: 40 is a radius or a text height, 41 an x
            // scale or a width factor, 50 a rotation or a start angle. Both fields are filled and
            // the kind decides which one is read.
            case 40: s.radius = s.height = tag.real[0]; break;
            case 41: s.sx = s.width = tag.real[0]; break;
            case 42:
                // A bulge belongs to the vertex just opened and describes the segment that leaves
                // it.
                if (lwpolyline && !s.points.empty()) s.points.back() = tag.real[0];
                else s.sy = tag.real[0];
                break;
            case 50: s.rotation = s.start = tag.real[0]; break;
            case 51: s.end = tag.real[0]; break;
            case group::attributes_follow: s.attributes = tag.integer != 0; break;
            case group::flags: flags = tag.integer; break;
            case 72: s.align = static_cast<int>(tag.integer); break;
            case 73:
                // TEXT keeps its vertical alignment in 73 and ATTRIB in 74; in an ATTRIB, 73 is a
                // field length and must not be read as alignment.
                if (!attrib) s.valign = static_cast<int>(tag.integer);
                break;
            case 74:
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
                // A LINE becomes a polyline of two vertices without bulge, so later code needs no
                // case for it.
                s.points = {corners[0][0], corners[0][1], 0, corners[1][0], corners[1][1], 0};
            } else {
                s.closed = (flags & 1) != 0;
            }
            for (double& v : s.points) {
                if (!finite(v)) return false;
            }
            // Six numbers are two vertices; shape_extent relies on there being at least one when
            // it reads points[0].
            return s.points.size() >= 6;
        case K::circle:
        case K::arc:
            s.radius = std::fabs(s.radius);
            // A circle ignores stray angle tags.
            if (kind == K::circle) s.start = 0, s.end = 360;
            return placed && finite(s.x) && finite(s.y) && finite(s.radius) && finite(s.start) && finite(s.end);
        case K::fill:
            if (corner_count < 3) return false;
            // A SOLID's corners run 1, 2, 4, 3 round its outline; a
            // triangle repeats its third.
            s.points = {corners[0][0], corners[0][1], corners[1][0], corners[1][1]};
            // A unit square filed as (0,0), (1,0), (0,1), (1,1) comes out as (0,0), (1,0), (1,1),
            // (0,1). In filed order the outline would cross itself. A 3DFACE already runs round
            // its outline.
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
            // Written as a negated test so that a NaN height is refused too.
            if (s.text.empty() || !(s.height > 0) || !finite(s.height)) return false;
            if (!finite(s.width) || s.width <= 0) s.width = 1;
            if (!finite(s.rotation)) s.rotation = 0;
            // Aligned texts stand at their second point; fitted and aligned
            // ones (3, 5) are drawn from their first.
            if ((s.align == 1 || s.align == 2 || s.align == 4 || s.valign != 0) && aligned) {
                s.x = aligned_x;
                s.y = aligned_y;
            }
            // Later code thus sees only left (0), centred (1), right (2) or middle (4) for these
            // values.
            if (s.align == 3 || s.align == 5) s.align = 0;
            return placed && finite(s.x) && finite(s.y);
        case K::point: return placed && finite(s.x) && finite(s.y);
        case K::insert:
            // A zero or non-finite scale counts as 1. An insert of an unknown block still passes,
            // and BlockPlan::placed then measures only its insertion point.
            if (!finite(s.sx) || s.sx == 0) s.sx = 1;
            if (!finite(s.sy) || s.sy == 0) s.sy = 1;
            if (!finite(s.rotation)) s.rotation = 0;
            return placed && finite(s.x) && finite(s.y);
        case K::none: break;
    }
    return false;
}

// --- extents -------------------------------------------------------------

namespace {

// The first part replaces the box instead of joining it, or the zero box it starts from would pull
// the origin into every extent.
void grow(bool& any, Box& box, const Box& part) {
    if (any) {
        box.add(part);
    } else {
        box = part;
        any = true;
    }
}

}  // namespace

// Expects a shape for which decode returned true, as it reads the first point unchecked. An insert
// yields only its insertion point; callers that want its contents use BlockPlan::placed.
bool shape_extent(const Shape& shape, Box& box) {
    using K = Shape::Kind;
    switch (shape.kind) {
        case K::polyline: {
            box = Box{shape.points[0], shape.points[1], shape.points[0], shape.points[1]};
            for (std::size_t k = 0; k + 2 < shape.points.size(); k += 3) {
                box.add(shape.points[k], shape.points[k + 1]);
                const double bulge = shape.points[k + 2];
                if (bulge != 0) {
                    // An arc lies within its circle, whose centre stands
                    // off the chord's middle, left of it for a positive
                    // bulge: that box is enough here.
                    const std::size_t next = k + 3 < shape.points.size() ? k + 3 : 0;
                    const double dx = shape.points[next] - shape.points[k];
                    const double dy = shape.points[next + 1] - shape.points[k + 1];
                    // From (0,0) to (2,0) with bulge 0.5, off is 0.75 / 2 = 0.375, the centre (1,
                    // 0.75) and the radius 2 * 1.25 / 2 = 1.25. The box runs from (-0.25, -0.5) to
                    // (2.25, 2).
                    const double off = (1 - bulge * bulge) / (4 * bulge);
                    const double cx = shape.points[k] + dx / 2 - dy * off;
                    const double cy = shape.points[k + 1] + dy / 2 + dx * off;
                    const double r = std::hypot(dx, dy) * (1 + bulge * bulge) / (4 * std::fabs(bulge));
                    // A tiny bulge can overflow these values; the end points alone then count.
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
            // An arc is given its whole circle, which may be larger than what is drawn.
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
            // Five characters of height 10 and width 1 are 30 long: right-aligned they run from
            // -30 to 0, centred from -15 to 15. On the baseline they reach from 3 below to 10
            // above.
            const double left = shape.align == 2 ? -length : shape.align == 1 || shape.align == 4 ? -length / 2 : 0;
            const double below = shape.valign == 3 ? -shape.height
                                 : shape.valign == 2 || shape.align == 4 ? -shape.height / 2
                                                                         : -shape.height * 0.3;
            // u runs along the text and v across it, so each corner is turned about the insertion
            // point before it is added.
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

BlockPlan::BlockPlan(const Drawing& drawing, const Styles& styles) {
    const std::size_t count = drawing.block_count();
    drawable_.assign(count, false);
    has_extent_.assign(count, false);
    extents_.assign(count, Box{0, 0, 0, 0});
    bases_.assign(count, {0, 0});
    // Which blocks each block inserts.
    std::vector<std::vector<std::int32_t>> inner(count);
    for (std::size_t index = 0; index < count; ++index) {
        const Block& block = drawing.block(static_cast<std::int32_t>(index));
        for (const Tag& tag : block.header) {
            // Takes the first finite base point; a block without one keeps (0, 0).
            if (tag.code == group::first_point && std::isfinite(tag.real[0]) && std::isfinite(tag.real[1])) {
                bases_[index] = {tag.real[0], tag.real[1]};
                break;
            }
        }
        for (EntityId id : block.entities) {
            if (!same_upper(drawing.type_of(id), "INSERT")) continue;
            const auto name = drawing.text_of(id, group::name);
            const std::int32_t target = name ? drawing.block_index(*name) : -1;
            // Unknown names are left out, so the walk below can index with each target directly.
            if (target >= 0) inner[index].push_back(target);
        }
    }
    // Depth-first over the references with a stack of our own: a block is
    // finished (in post order) once everything it inserts is; meeting a
    // block still open means a cycle, and it and every open block that
    // leads to it cannot be drawn.
    enum State : unsigned char { unseen, open, done };
    std::vector<State> state(count, unseen);
    std::vector<bool> broken(count, false);
    std::vector<std::int32_t> order;  // post order: inner blocks first
    order.reserve(count);
    struct Frame {
        std::int32_t block;
        std::size_t next;
    };
    std::vector<Frame> stack;
    for (std::size_t root = 0; root < count; ++root) {
        if (state[root] != unseen) continue;
        stack.push_back({static_cast<std::int32_t>(root), 0});
        state[root] = open;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const auto at = static_cast<std::size_t>(frame.block);
            if (frame.next < inner[at].size()) {
                // The step to the next reference is taken before the push below, which may move
                // the stack's memory and leave frame dangling. For the same reason nothing touches
                // frame between that push and the continue.
                const std::int32_t target = inner[at][frame.next++];
                const auto t = static_cast<std::size_t>(target);
                if (state[t] == unseen) {
                    state[t] = open;
                    stack.push_back({target, 0});
                } else if (state[t] == open || broken[t]) {
                    // If A inserts B and B inserts A, B meets A still open and is broken; when B
                    // is popped, the mark passes to A. A block C that inserts A later finds it
                    // done but broken, and is broken as well.
                    broken[at] = true;
                }
                continue;
            }
            state[at] = done;
            order.push_back(frame.block);
            // Taken before the pop, so that the mark can go to the block that is then on top, the
            // one which led here.
            const bool was_broken = broken[at];
            stack.pop_back();
            if (was_broken && !stack.empty()) broken[static_cast<std::size_t>(stack.back().block)] = true;
        }
    }
    // Extents inner blocks first, so that each is measured once.
    ShapeReader reader(drawing, styles);
    for (std::int32_t index : order) {
        const auto at = static_cast<std::size_t>(index);
        if (broken[at]) continue;
        drawable_[at] = true;
        bool any = false;
        Box box{0, 0, 0, 0};
        reader.read(
            drawing.block(index).entities, true,
            [&](const Shape& shape) {
                Box part{0, 0, 0, 0};
                // Post order guarantees that the inserted block's extent is already stored when
                // placed asks for it.
                if (shape.kind == Shape::Kind::insert) part = placed(shape);
                else if (!shape_extent(shape, part)) return;
                grow(any, box, part);
            },
            [] {});
        has_extent_[at] = any;
        if (any) {
            // Stored relative to the base point, which is what lands on the insertion point: with
            // base (10, 10), a box from (10, 10) to (12, 12) is kept as (0, 0) to (2, 2).
            extents_[at] = Box{box.min_x - bases_[at][0], box.min_y - bases_[at][1], box.max_x - bases_[at][0],
                               box.max_y - bases_[at][1]};
        }
    }
}

bool BlockPlan::extent(std::int32_t index, Box& box) const {
    // An insert of an unknown block arrives with -1, so drawable is asked before the index is cast
    // to a subscript.
    if (!drawable(index) || !has_extent_[static_cast<std::size_t>(index)]) return false;
    box = extents_[static_cast<std::size_t>(index)];
    return true;
}

// Scales, then turns, then moves the four corners of the block's box. With the box (0, 0) to (1,
// 1), x scale 2, rotation 90 and insertion at (10, 0), the corner (1, 1) goes to (2, 1) and on to
// (9, 2). The insertion point is part of the result, and is all of it for a block without extent.
Box BlockPlan::placed(const Shape& insert) const {
    Box box{insert.x, insert.y, insert.x, insert.y};
    Box inner{0, 0, 0, 0};
    if (!extent(insert.block, inner)) return box;
    const double angle = insert.rotation * pi / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    const double corners[4][2] = {
        {inner.min_x, inner.min_y}, {inner.max_x, inner.min_y}, {inner.max_x, inner.max_y}, {inner.min_x, inner.max_y}};
    for (const auto& corner : corners) {
        const double x = corner[0] * insert.sx;
        const double y = corner[1] * insert.sy;
        box.add(insert.x + x * c - y * s, insert.y + x * s + y * c);
    }
    return box;
}

Box model_extent(const Drawing& drawing, const Styles& styles, const BlockPlan& plan) {
    bool any = false;
    Box box{0, 0, 0, 0};
    ShapeReader reader(drawing, styles);
    reader.read(
        drawing.model(), false,
        [&](const Shape& shape) {
            Box part{0, 0, 0, 0};
            if (shape.kind == Shape::Kind::insert) part = plan.placed(shape);
            else if (!shape_extent(shape, part)) return;
            grow(any, box, part);
        },
        [] {});
    // A drawing with nothing to show gets a unit square round the origin.
    if (!any) return Box{-0.5, -0.5, 0.5, 0.5};
    const double grow_x = box.max_x - box.min_x < 1e-9 ? 0.5 : 0;
    const double grow_y = box.max_y - box.min_y < 1e-9 ? 0.5 : 0;
    // Padding is added only if both sides are almost zero: a single point at (3, 4) gives (2.5,
    // 3.5) to (3.5, 4.5). A horizontal line keeps its zero height, so callers must allow for that
    // before dividing by it.
    if (grow_x > 0 && grow_y > 0) return Box{box.min_x - 0.5, box.min_y - 0.5, box.max_x + 0.5, box.max_y + 0.5};
    return box;
}

// --- text and numbers ----------------------------------------------------

std::string utf8_text(std::string_view text) {
    std::string out;
    append_utf8(out, text);
    return out;
}

// Valid UTF-8 sequences pass unchanged, and any other high byte is read as Latin-1 and encoded in
// two bytes: a lone 0xe9 becomes 0xc3 0xa9. Control characters, tabs and line breaks among them,
// become spaces.
void append_utf8(std::string& out, std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            std::size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            // The length is checked first, so a sequence cut off at the end is never read past the
            // text.
            bool valid = length > 0 && k + length <= text.size();
            for (std::size_t n = 1; valid && n < length; ++n) {
                valid = (static_cast<unsigned char>(text[k + n]) & 0xc0) == 0x80;
            }
            if (valid) {
                out.append(text.substr(k, length));
                // One less than the length, as the loop adds the last step itself.
                k += length - 1;
            } else {
                out += static_cast<char>(0xc0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
    }
}

void append_xml(std::string& out, std::string_view text) {
    // Converting first leaves no control characters to escape. Going byte by byte is sound, since
    // the bytes of a multi-byte character are all above 0x7f and cannot match a markup sign.
    // Double quotes are escaped so that the result also fits in a double-quoted attribute.
    for (const char c : utf8_text(text)) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
}

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) value = 0;
    // Rounding noise becomes a plain 0, and so does negative zero, which would print as "-0".
    if (std::fabs(value) < 1e-12) value = 0;
    char text[32];
    // Ten significant digits with a point whatever the locale: a third gives 0.3333333333. Sign,
    // digits, point and exponent fit easily in 32 characters, so the conversion cannot run out of
    // room.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    out.append(text, result.ptr);
}

}  // namespace hostsim
