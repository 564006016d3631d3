// Each entity read into one drawable shape, and the extent of a shape.
#include "hostsim/pictures/scene.h"

#include <algorithm>
#include <cmath>

#include "hostsim/system/text.h"

namespace hostsim {

// Reads the pen tags of whatever entity views_ holds, so views_into must have filled it first. A
// colour tag that is absent is told apart from one that is present, because no colour means by
// layer while a stored 0 means by block. When a tag repeats, its last value counts.
void ShapeReader::pen_of(bool in_block) {
    std::string_view layer = "0";
    std::string_view linetype;
    std::int64_t colour = 256;
    bool coloured = false;
    double own_scale = 1;
    for (const TagView& tag : views_) {
        // Extended data closes the entity's own tags, so nothing after it may change the pen.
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
    // The colour is compared only when the entity stores one, as the 256 set above merely fills
    // the variable. Names are compared letter for letter: the same layer in another case is
    // resolved again, with the same result. A scale that is not a number equals nothing, so it is
    // also resolved afresh.
    if (key.valid && key.in_block == in_block && key.coloured == coloured && (!coloured || key.colour == colour) &&
        key.own_scale == own_scale && key.layer == layer && key.linetype == linetype) {
        shape_.pen = last_pen_;
        return;
    }
    // A null colour pointer asks Styles for the layer's colour.
    shape_.pen = styles_.pen(layer, coloured ? &colour : nullptr, linetype, own_scale, in_block);
    // The key keeps copies of the names, since layer and linetype are only views of tag text and
    // the key has to outlast this entity.
    key.layer.assign(layer);
    key.linetype.assign(linetype);
    key.colour = colour;
    key.coloured = coloured;
    key.own_scale = own_scale;
    key.in_block = in_block;
    key.valid = true;
    last_pen_ = shape_.pen;
}

// Reads views_ like pen_of, so it must come after views_into. The first paper space tag decides,
// and an entity without one belongs to model space. Members of a block are not sorted out here at
// all.
bool ShapeReader::paper(bool in_block) const {
    if (in_block) return false;
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        if (tag.code == group::paper_space) return tag.integer == 1;
    }
    return false;
}

void ShapeReader::not_drawable(EntityId id, std::string_view type, bool in_block) {
    // What is never drawn on its own: the parts of sequences, definitions,
    // and the viewports of paper space.
    for (const char* part : {"VERTEX", "ATTDEF", "VIEWPORT", "ENDBLK", "BLOCK"}) {
        // These types are turned away by name alone, before their tags are read.
        if (same_upper(type, part)) return;
    }
    // Nor would paper space's be, or those of a layer that is off.
    drawing_.views_into(id, views_);
    // The pen is resolved only to learn whether the layer is hidden. It overwrites shape_.pen,
    // which does no harm because decode then returns false and read does not hand the shape on.
    pen_of(in_block);
    if (shape_.pen.hidden || paper(in_block)) return;
    // Counting under the upper-case name puts differently spelled types together in one total.
    ++not_drawn_[upper(type)];
}

// Fills the one shape_ that read hands out, in three steps: choose the kind by type name, collect
// the tags, then check and adjust them by kind. False means nothing to draw, and shape_ may then
// be half filled. As shape_ is used again for the next entity, a caller has to copy what it wants
// to keep.
bool ShapeReader::decode(EntityId id, bool in_block) {
    const std::string_view type = drawing_.type_of(id);
    using K = Shape::Kind;
    K kind = K::none;
    if (same_upper(type, "LINE") || same_upper(type, "LWPOLYLINE")) kind = K::polyline;
    else if (same_upper(type, "CIRCLE")) kind = K::circle;
    else if (same_upper(type, "ARC")) kind = K::arc;
    else if (same_upper(type, "SOLID") || same_upper(type, "TRACE") || same_upper(type, "3DFACE")) kind = K::fill;
    else if (same_upper(type, "TEXT") || same_upper(type, "ATTRIB") || same_upper(type, "MTEXT")) kind = K::text;
    else if (same_upper(type, "POINT")) kind = K::point;
    else if (same_upper(type, "INSERT") || same_upper(type, "DIMENSION")) kind = K::insert;
    else if (same_upper(type, "ELLIPSE") || same_upper(type, "SPLINE")) kind = K::polyline;
    if (kind == K::none) {
        not_drawable(id, type, in_block);
        return false;
    }

    // The order matters: pen_of and paper both work on views_, and an entity they rule out should
    // cost no further reading.
    drawing_.views_into(id, views_);
    pen_of(in_block);
    if (shape_.pen.hidden || paper(in_block)) return false;
    Shape& s = shape_;
    // These are cleared before the curves branch off below, since shape_ still holds the values of
    // the entity before.
    s.node = false;
    s.dimension = false;
    s.shown.clear();
    // ellipse and spline append to points, so the list must be empty here. The other fields are
    // not reset on this path and may hold an earlier entity's values: a polyline is to be read
    // through points and closed, not through x, radius or text.
    if (same_upper(type, "ELLIPSE") || same_upper(type, "SPLINE")) {
        s.kind = kind;
        s.type = type;
        s.points.clear();
        s.closed = false;
        return same_upper(type, "ELLIPSE") ? ellipse() : spline();
    }
    const bool mtext = same_upper(type, "MTEXT");
    // A DIMENSION is drawn by its block (*D1 ...), which stands in its
    // drawing's coordinates.
    const bool dimension = same_upper(type, "DIMENSION");
    // Every field the tags may leave unset gets its default here, otherwise a text without a
    // rotation would take over that of the text before it.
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
    std::string mtext_text;  // an MTEXT's text: its 3 groups, then its 1
    double direction_x = 0, direction_y = 0;
    // Ellipses and splines have already returned, so a polyline that is not a LINE can only be an
    // LWPOLYLINE.
    const bool lwpolyline = kind == K::polyline && !same_upper(type, "LINE");
    const bool attrib = kind == K::text && same_upper(type, "ATTRIB");
    // SOLID and TRACE store their corners crosswise, while a 3DFACE stores them in outline order.
    const bool solid = kind == K::fill && !same_upper(type, "3DFACE");
    // Tells an entity placed at the origin from one that has no first point, as both leave x and y
    // at 0.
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
                    // Each first point of an LWPOLYLINE starts a new vertex with a bulge of 0. A
                    // bulge tag that follows replaces that 0 through the y_scale case below.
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
                // An MTEXT's second point is the direction its text runs in, so it must not be
                // taken for a corner or an alignment point.
                if (mtext) {
                    direction_x = tag.real[0];
                    direction_y = tag.real[1];
                    break;
                }
                [[fallthrough]];
            case group::third_point:
            case group::fourth_point: {
                // The point codes follow one another, so their distance from the first is the
                // corner's index: the third point gives k = 2.
                const int k = tag.code - group::first_point;
                corners[k][0] = tag.real[0];
                corners[k][1] = tag.real[1];
                // This is one past the highest corner seen, not a count of the tags, so the order
                // of the corners in the entity does not matter.
                corner_count = std::max(corner_count, k + 1);
                // The second point may also be a text's alignment point. Whether it is used is
                // settled after the loop, when both alignments are known.
                if (tag.code == group::second_point) {
                    aligned_x = tag.real[0];
                    aligned_y = tag.real[1];
                    aligned = true;
                }
                break;
            }
            case group::text:
                if (mtext) mtext_text.append(tag.text);
                else s.text = tag.text;
                break;
            case group::prompt:
                if (mtext) mtext_text.append(tag.text);
                break;
            case group::name:
                // The first name, as BlockPlan and the drawing read it: a
                // second one must not lead the picture round a loop the
                // plan never saw.
                if (named) break;
                named = true;
                // The same code names the block of an insert or a dimension and the tag of an
                // attribute. A block that is not defined gives -1, and the insert is still kept.
                if (kind == K::insert) {
                    s.block = drawing_.block_index(tag.text);
                    s.node = !dimension && same_upper(trim(tag.text), "KVNODE");
                } else {
                    s.tag = tag.text;
                }
                break;
            // One code serves as radius and as text height. Both are set here, and each kind reads
            // only its own.
            case group::radius: s.radius = s.height = tag.real[0]; break;
            case group::x_scale:
                if (!mtext && !dimension) s.sx = s.width = tag.real[0];  // an MTEXT's is its box's width
                break;
            case group::y_scale:
                // For an LWPOLYLINE this value is the bulge of the vertex read last, and before
                // the first vertex there is none to take it.
                if (lwpolyline && !s.points.empty()) s.points.back() = tag.real[0];
                else s.sy = tag.real[0];
                break;
            // A text's or an insert's rotation and an arc's start angle share this code, so both
            // are set.
            case group::rotation: s.rotation = s.start = tag.real[0]; break;
            case group::end_angle: s.end = tag.real[0]; break;
            case group::attributes_follow: s.attributes = tag.integer != 0; break;
            case group::flags: flags = tag.integer; break;
            case group::text_align: s.align = static_cast<int>(tag.integer); break;
            case group::generation_flags:  // 71: an MTEXT's attachment, 1 top left to 9 bottom right
                if (mtext && tag.integer >= 1 && tag.integer <= 9) {
                    // Attachments count along rows of three from the top left. For 6, at is 5:
                    // align becomes 5 % 3 = 2, right, and valign 3 - 5 / 3 = 2, middle.
                    const int at = static_cast<int>(tag.integer) - 1;
                    s.align = at % 3;
                    s.valign = 3 - at / 3;
                }
                break;
            case group::text_valign:
                // TEXT and ATTRIB keep their vertical alignment under different codes, and the
                // attrib test stops one kind from reading the other's code.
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
                // A LINE needs both its ends, otherwise the missing one would be drawn at the
                // origin.
                if (!placed || corner_count < 2) return false;
                s.points = {corners[0][0], corners[0][1], 0, corners[1][0], corners[1][1], 0};
            } else {
                s.closed = (flags & 1) != 0;
            }
            // One coordinate or bulge that is not finite drops the whole shape, as it would spoil
            // the extent of everything drawn with it.
            for (double& v : s.points) {
                if (!finite(v)) return false;
            }
            // Six numbers are two vertices of x, y and bulge, the least that makes a line.
            return s.points.size() >= 6;
        case K::circle:
        case K::arc:
            s.radius = std::fabs(s.radius);
            // A circle is always a full turn, even if stray angle tags were read into start and
            // end.
            if (kind == K::circle) s.start = 0, s.end = 360;
            return placed && finite(s.x) && finite(s.y) && finite(s.radius) && finite(s.start) && finite(s.end);
        case K::fill:
            if (corner_count < 3) return false;
            // A SOLID's corners run 1, 2, 4, 3 round its outline; a
            // triangle repeats its third.
            s.points = {corners[0][0], corners[0][1], corners[1][0], corners[1][1]};
            // A square stored as (0,0), (1,0), (0,1), (1,1) becomes (0,0), (1,0), (1,1), (0,1).
            // Joined as stored, its outline would cross itself like a bow tie.
            if (solid) {
                if (corner_count == 4) s.points.insert(s.points.end(), {corners[3][0], corners[3][1]});
                s.points.insert(s.points.end(), {corners[2][0], corners[2][1]});
                // Counter-clockwise, as the regions are, so that fills
                // gathered into one path by the non-zero rule leave no
                // overlap of two of them empty.
                double area = 0;
                const std::size_t count = s.points.size() / 2;
                // Adds up twice the signed area, positive when the corners run counter-clockwise:
                // the unit square above gives 2.
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t next = (k + 1) % count;
                    area += s.points[2 * k] * s.points[2 * next + 1] - s.points[2 * next] * s.points[2 * k + 1];
                }
                if (area < 0) {
                    // Turns the outline round while corner 0 stays first. With four corners only 1
                    // and 3 change places, with three 1 and 2 do.
                    for (std::size_t k = 1; k < count - k; ++k) {
                        std::swap(s.points[2 * k], s.points[2 * (count - k)]);
                        std::swap(s.points[2 * k + 1], s.points[2 * (count - k) + 1]);
                    }
                }
            } else {
                s.points.insert(s.points.end(), {corners[2][0], corners[2][1]});
                if (corner_count == 4) s.points.insert(s.points.end(), {corners[3][0], corners[3][1]});
            }
            // Checked after the turning, which is harmless: an area that is not a number is not
            // below 0, so nothing is swapped and the fill is dropped here.
            for (double& v : s.points) {
                if (!finite(v)) return false;
            }
            return true;
        case K::text:
            // An invisible attribute is left out although its layer is shown.
            if (attrib && (flags & host::attribute_flag::invisible) != 0) return false;
            if (mtext) {
                // text becomes a view of shown, so shown must not change while text is in use. A
                // copied Shape would still view the original's string.
                s.shown = mtext_shown(mtext_text);
                s.text = s.shown;
                // A direction outranks a stored rotation whichever came first. The direction (0,
                // 1) gives 90 degrees, and (0, 0) counts as no direction.
                if (direction_x != 0 || direction_y != 0) s.rotation = std::atan2(direction_y, direction_x) * 180 / pi;
                // Its first point is where it is attached.
                aligned = false;
            } else if (text_shown(s.text, s.shown)) {
                s.text = s.shown;
            }
            // Written as not greater than zero so that a height that is not a number is turned
            // away too.
            if (s.text.empty() || !(s.height > 0) || !finite(s.height)) return false;
            if (!finite(s.width) || s.width <= 0) s.width = 1;
            if (!finite(s.rotation)) s.rotation = 0;
            // Aligned texts stand at their second point; fitted and aligned
            // ones (3, 5) are drawn from their first.
            if ((s.align == 1 || s.align == 2 || s.align == 4 || s.valign != 0) && aligned) {
                // This happens only when a second point was stored; without one the text keeps its
                // first point whatever its alignment.
                s.x = aligned_x;
                s.y = aligned_y;
            }
            if (s.align == 3 || s.align == 5) s.align = 0;
            return placed && finite(s.x) && finite(s.y);
        case K::point: return placed && finite(s.x) && finite(s.y);
        case K::insert:
            s.dimension = dimension;
            // The block's members already stand in drawing coordinates, so the insert must neither
            // move, scale nor turn them, whatever its tags said. With no insertion point of its
            // own, a dimension without a defined block leaves nothing to draw.
            if (dimension) {
                s.x = s.y = s.z = 0;
                s.sx = s.sy = 1;
                s.rotation = 0;
                s.attributes = false;
                return s.block >= 0;
            }
            // A scale of 0 or one that is not finite would flatten or lose the block, so it is
            // drawn at its own size instead.
            if (!finite(s.sx) || s.sx == 0) s.sx = 1;
            if (!finite(s.sy) || s.sy == 0) s.sy = 1;
            if (!finite(s.rotation)) s.rotation = 0;
            return placed && finite(s.x) && finite(s.y);
        case K::region:  // read by hatch
        case K::none: break;
    }
    return false;
}

// False leaves shown untouched and tells the caller to go on with its own text, which spares
// ordinary texts a copy.
bool text_shown(std::string_view text, std::string& shown) {
    if (text.find("%%") == std::string_view::npos) return false;
    shown.clear();
    for (std::size_t k = 0; k < text.size(); ++k) {
        // A code needs a character after its two percent signs. In 50%% nothing follows them, so
        // both are kept as they stand.
        if (text[k] != '%' || k + 2 >= text.size() || text[k + 1] != '%') {
            shown += text[k];
            continue;
        }
        // 45%%d becomes 45 and a degree sign. A code that is not known is kept whole, all three
        // characters, so that no text is lost.
        const char code = text[k + 2];
        if (code == 'd' || code == 'D') shown += "\xC2\xB0";       // degree
        else if (code == 'c' || code == 'C') shown += "\xE2\x8C\x80";  // diameter
        else if (code == 'p' || code == 'P') shown += "\xC2\xB1";  // plus-minus
        else if (code == '%') shown += '%';
        else if (code != 'u' && code != 'U' && code != 'o' && code != 'O') shown.append(text.substr(k, 3));
        // Steps over two characters, and the loop over the third.
        k += 2;
    }
    return true;
}

// Works in two passes: backslash codes and braces are read into plain first, then text_shown reads
// the %% codes in the result.
std::string mtext_shown(std::string_view text) {
    std::string plain;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        // Bare braces only group. Those meant as characters come after a backslash and are kept by
        // the switch below.
        if (c == '{' || c == '}') continue;
        // A backslash at the very end has no code after it and is kept as a character.
        if (c != '\\' || k + 1 >= text.size()) {
            plain += c;
            continue;
        }
        const char code = text[++k];
        switch (code) {
            case 'P':
            case 'p':
            case '~': plain += ' '; break;
            case '\\':
            case '{':
            case '}': plain += code; break;
            case 'U':
            case 'u':
                // \U+XXXX: a character by its code point.
                if (k + 5 < text.size() && text[k + 1] == '+') {
                    // Here k stands on the U, the digits run from k + 2 to k + 5, and the test
                    // above has made sure that all four exist.
                    unsigned value = 0;
                    bool hex = true;
                    for (std::size_t n = k + 2; n < k + 6 && n < text.size(); ++n) {
                        const char h = text[n];
                        const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                          : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
                        if (digit < 0) hex = false;
                        value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
                    }
                    if (hex) {
                        // Writes the character as UTF-8. Four hex digits reach no higher than
                        // FFFF, so three bytes are enough. The degree sign, 00B0, takes the middle
                        // branch and gives the bytes C2 B0.
                        if (value < 0x80) {
                            plain += static_cast<char>(value);
                        } else if (value < 0x800) {
                            plain += static_cast<char>(0xC0 | (value >> 6));
                            plain += static_cast<char>(0x80 | (value & 0x3F));
                        } else {
                            plain += static_cast<char>(0xE0 | (value >> 12));
                            plain += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
                            plain += static_cast<char>(0x80 | (value & 0x3F));
                        }
                        // Moves to the last digit, and the loop's own step then passes it.
                        k += 5;
                        break;
                    }
                }
                // Without four proper digits only the backslash goes, so that U and what follows
                // it stay readable as plain text.
                plain += code;
                break;
            case 'L': case 'l': case 'O': case 'o': case 'K': case 'k': case 'N': break;  // underline, overline, strike
            case 'S': {
                // A stack a^b or a/b: shown as a/b.
                const std::size_t end = text.find(';', k);
                // With no closing semicolon the stack runs to the end of the text.
                const std::string_view stack = text.substr(k + 1, end == std::string_view::npos ? end : end - k - 1);
                for (const char part : stack) plain += part == '^' || part == '#' ? '/' : part;
                k = end == std::string_view::npos ? text.size() : end;
                break;
            }
            default: {
                // \f...; \H...; \C...; and the like: up to their semicolon.
                const std::size_t end = text.find(';', k);
                // \H2.5;Road leaves Road, as the loop steps past the semicolon. With no semicolon
                // the rest of the text is taken for the code's value and dropped.
                k = end == std::string_view::npos ? text.size() : end;
                break;
            }
        }
    }
    std::string shown;
    return text_shown(plain, shown) ? shown : plain;
}

namespace {

// A curve is drawn as a polyline of this many segments a turn, or a span.
constexpr int segments_per_turn = 72;
// A span is the stretch of a spline between two knots that differ, or between two neighbouring fit
// points.
constexpr int segments_per_span = 16;

}  // namespace

// Appends to the empty points that decode has prepared, with views_ already read. A full ellipse
// ends on its own first point, so closed can stay false.
bool ShapeReader::ellipse() {
    double cx = 0, cy = 0, mx = 0, my = 0, ratio = 1, from = 0, to = 2 * pi;
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        // The second point is the end of the major axis measured from the centre, and the two
        // scale codes hold the start and end parameters in radians.
        if (tag.code == group::first_point) cx = tag.real[0], cy = tag.real[1];
        else if (tag.code == group::second_point) mx = tag.real[0], my = tag.real[1];
        else if (tag.code == group::radius) ratio = tag.real[0];
        else if (tag.code == group::x_scale) from = tag.real[0];
        else if (tag.code == group::y_scale) to = tag.real[0];
    }
    while (to <= from) to += 2 * pi;
    // The minor axis is the major one turned a quarter to the left and scaled: a major axis (2, 0)
    // with ratio 0.5 gives (0, 1).
    const double minor_x = -my * ratio, minor_y = mx * ratio;
    // A full turn takes 72 segments and a quarter turn 18. The floor of 4 keeps a very short arc
    // from coming out with no segment at all.
    const int count = std::max(4, static_cast<int>(segments_per_turn * (to - from) / (2 * pi)));
    for (int n = 0; n <= count; ++n) {
        const double t = from + (to - from) * n / count;
        shape_.points.insert(shape_.points.end(),
                             {cx + mx * std::cos(t) + minor_x * std::sin(t), cy + my * std::cos(t) + minor_y * std::sin(t), 0});
    }
    for (double v : shape_.points) {
        if (!std::isfinite(v)) return false;
    }
    // With no major axis every vertex falls on the centre, so there is no curve to draw.
    return std::hypot(mx, my) > 0;
}

// Collects knots, weights and points, then takes one of two ways: the true curve when the counts
// fit together, otherwise a curve or line through the points there are. Like ellipse, it appends
// to the points decode has emptied.
bool ShapeReader::spline() {
    int degree = 3;
    std::vector<double> knots, control, fit;  // control and fit: x, y pairs
    std::vector<double> weights;
    std::int64_t flags = 0;
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        if (tag.code == group::flags) flags = tag.integer;
        else if (tag.code == group::generation_flags) degree = static_cast<int>(tag.integer);
        else if (tag.code == group::radius) knots.push_back(tag.real[0]);
        else if (tag.code == group::x_scale) weights.push_back(tag.real[0]);
        else if (tag.code == group::first_point) control.insert(control.end(), {tag.real[0], tag.real[1]});
        else if (tag.code == group::second_point) fit.insert(fit.end(), {tag.real[0], tag.real[1]});
    }
    const std::size_t count = control.size() / 2;
    // These counts keep every index in point_at within its list. A cubic with 4 control points
    // needs 4 + 3 + 1 = 8 knots; any other number takes the second way below.
    if (degree >= 1 && degree <= 10 && count > static_cast<std::size_t>(degree) &&
        knots.size() == count + static_cast<std::size_t>(degree) + 1) {
        // De Boor's evaluation, span by span, weights where there are.
        const bool rational = weights.size() == count;
        const auto p = static_cast<std::size_t>(degree);
        std::vector<double> dx(p + 1), dy(p + 1), dw(p + 1);
        // The curve's point at u in span; at the end of the last span a
        // knot repeated gives the last control point.
        auto point_at = [&](std::size_t span, double u, bool at_end) {
            // Loads the p + 1 control points that shape this span, each multiplied by its weight;
            // the division by dw at the end takes the weight out again.
            for (std::size_t j = 0; j <= p; ++j) {
                const std::size_t i = span - p + j;
                const double w = rational ? weights[i] : 1;
                dx[j] = control[2 * i] * w;
                dy[j] = control[2 * i + 1] * w;
                dw[j] = w;
            }
            for (std::size_t r = 1; r <= p; ++r) {
                // j runs downwards because the rows are updated in place: dx[j - 1] must still
                // hold the value of the round before.
                for (std::size_t j = p; j >= r; --j) {
                    const std::size_t i = span - p + j;
                    const double denominator = knots[i + p + 1 - r] - knots[i];
                    // The share of the right-hand point. With degree 1, knots 0, 0, 1, 1 and u =
                    // 0.25 the result is 0.75 of the first point and 0.25 of the second. Knots
                    // that coincide would mean dividing by zero, so one side is taken whole: the
                    // right one at the curve's end, else the left.
                    const double a = denominator == 0 ? (at_end ? 1 : 0) : (u - knots[i]) / denominator;
                    dx[j] = (1 - a) * dx[j - 1] + a * dx[j];
                    dy[j] = (1 - a) * dy[j - 1] + a * dy[j];
                    dw[j] = (1 - a) * dw[j - 1] + a * dw[j];
                }
            }
            // A total weight of 0 gives no point that could be drawn, so that sample is passed
            // over.
            if (dw[p] != 0) shape_.points.insert(shape_.points.end(), {dx[p] / dw[p], dy[p] / dw[p], 0});
        };
        // The curve runs from knots[p] to knots[count], so spans before p and from count on are
        // not part of it.
        for (std::size_t span = p; span < count; ++span) {
            // Repeated knots make a span of no length, which would only pile up equal points.
            if (!(knots[span + 1] > knots[span])) continue;
            // Stops short of the span's end, which is the next span's start. The last end is added
            // after the loop, so a curve of a single span has 16 + 1 vertices.
            for (int n = 0; n < segments_per_span; ++n) {
                point_at(span, knots[span] + (knots[span + 1] - knots[span]) * n / segments_per_span, false);
            }
        }
        point_at(count - 1, knots[count], true);
    } else {
        // No curve to evaluate: a smooth curve through its fit points (of
        // Catmull and Rom), or its control points joined.
        const std::vector<double>& through = fit.size() >= 4 ? fit : control;
        const std::size_t points = through.size() / 2;
        for (std::size_t k = 0; k < points; ++k) {
            shape_.points.insert(shape_.points.end(), {through[2 * k], through[2 * k + 1], 0});
            // Control points are joined by straight lines. With fit points, the last one has no
            // stretch after it.
            if (&through != &fit || k + 1 == points) continue;
            // The curve needs a neighbour on either side of the stretch, so at the two ends the
            // end point itself stands in for the missing one.
            const std::size_t before = k == 0 ? 0 : k - 1, after = std::min(k + 2, points - 1);
            // Starts at 1 since the fit point itself, t = 0, has just been added.
            for (int n = 1; n < segments_per_span; ++n) {
                const double t = static_cast<double>(n) / segments_per_span, t2 = t * t, t3 = t2 * t;
                double xy[2];
                for (int axis = 0; axis < 2; ++axis) {
                    const double p0 = through[2 * before + axis], p1 = through[2 * k + axis];
                    const double p2 = through[2 * (k + 1) + axis], p3 = through[2 * after + axis];
                    // At t = 0 this gives p1 and at t = 1 it gives p2, so the curve passes through
                    // each fit point and neighbouring stretches meet.
                    xy[axis] = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                                      (3 * p1 - p0 - 3 * p2 + p3) * t3);
                }
                shape_.points.insert(shape_.points.end(), {xy[0], xy[1], 0});
            }
        }
    }
    shape_.closed = (flags & 1) != 0;
    for (double v : shape_.points) {
        if (!std::isfinite(v)) return false;
    }
    return shape_.points.size() >= 6;
}

namespace {

namespace hatch_flag = ::host::hatch_flag;
namespace boundary_flag = ::host::boundary_flag;

// One boundary of a HATCH: x, y, bulge of each vertex, and its 92 flags.
struct Loop {
    std::vector<double> points;
    // These say whether the loop is external, outermost or neither, which decides below whether it
    // is kept.
    std::int64_t flags = 0;
};

// Twice the area loop encloses, positive counter-clockwise, its arcs'
// segments counted: a loop of two half circles has no area by its chords.
double doubled_area(const std::vector<double>& p) {
    const std::size_t count = p.size() / 3;
    double area = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t next = (k + 1) % count;
        const double x0 = p[3 * k], y0 = p[3 * k + 1], x1 = p[3 * next], y1 = p[3 * next + 1];
        // Adds the part enclosed by the straight chords. The arcs' share follows for sides with a
        // bulge.
        area += x0 * y1 - x1 * y0;
        const double bulge = p[3 * k + 2];
        if (bulge == 0) continue;
        // The segment between the arc and its chord, on the arc's side:
        // left of the chord (adding) for a counter-clockwise arc.
        const double angle = 4 * std::atan(std::fabs(bulge));
        // A bulge is the tangent of a quarter of the arc's angle. For a bulge of 1 over a chord of
        // 2 the angle is pi, half is 1 and the segment 4 * pi / 8, the half disc of radius 1.
        const double half = std::sin(angle / 2);
        const double chord2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
        // Keeps the division below from having a zero under it.
        if (half == 0) continue;
        const double segment = chord2 * (angle - std::sin(angle)) / (8 * half * half);
        // Doubled like the chord sum. Two such half discs give 2 pi in all, twice the area of the
        // full circle.
        area += 2 * (bulge > 0 ? segment : -segment);
    }
    return area;
}

// The loop run the other way: each vertex takes the bulge, negated, of the
// segment that ended at it.
void reverse_loop(std::vector<double>& p) {
    const std::size_t count = p.size() / 3;
    std::vector<double> reversed;
    reversed.reserve(p.size());
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t k = count - 1 - n;
        // A bulge belongs to the side that leaves its vertex. In a loop A, B, C the new order is
        // C, B, A, and the side from C to B is the old one from B to C, so C takes B's bulge. Its
        // sign flips because the arc now bends to the other side of its direction.
        const std::size_t before = (k + count - 1) % count;
        reversed.insert(reversed.end(), {p[3 * k], p[3 * k + 1], -p[3 * before + 2]});
    }
    p = std::move(reversed);
}

// Whether (x, y) lies inside the loop's outline through its vertices.
bool inside(const std::vector<double>& p, double x, double y) {
    const std::size_t count = p.size() / 3;
    bool in = false;
    // Counts how often a line from the point towards greater x crosses the outline; an odd number
    // means inside. j trails k by one vertex, starting from the last, so the closing side is
    // tested too.
    for (std::size_t k = 0, j = count - 1; k < count; j = k++) {
        const double xk = p[3 * k], yk = p[3 * k + 1], xj = p[3 * j], yj = p[3 * j + 1];
        // The first test is true only when the side's ends lie on different sides of y. That rules
        // out level sides, so the division cannot be by zero, and counts a vertex lying exactly on
        // the line once.
        if ((yk > y) != (yj > y) && x < (xj - xk) * (y - yk) / (yj - yk) + xk) in = !in;
    }
    return in;
}

// The most loop-against-vertex tests that nesting a HATCH's loops may take
// (some tenths of a second): a hatch of more is filled by its flags alone.
constexpr std::size_t nesting_work = std::size_t{1} << 24;

}  // namespace

// Works in three steps: the tags are read into loops, the hatch style picks the loops to keep, and
// each kept loop is turned so that a non-zero fill leaves the islands empty. It does not pass
// through decode and sets the region's own fields itself.
bool ShapeReader::hatch(EntityId id, bool in_block) {
    drawing_.views_into(id, views_);
    pen_of(in_block);
    if (shape_.pen.hidden || paper(in_block)) return false;
    // The boundaries: each a loop of points, from a polyline (x, y, bulge)
    // or from edges (lines, arcs, ellipses, splines, flattened here).
    bool solid = false;
    // Style 0 keeps every loop. Style 1 keeps the outer loops and the first level of islands,
    // style 2 the outer loops alone.
    std::int64_t style = 0;
    std::vector<Loop> loops;
    std::vector<double> loop;
    std::int64_t loop_flags = 0;
    bool in_loop = false;
    auto close_loop = [&] {
        // A loop of fewer than two vertices is dropped, but the state is cleared either way so
        // that its points cannot run into the next loop.
        if (in_loop && loop.size() >= 6) loops.push_back({loop, loop_flags});  // two vertices: two arcs
        loop.clear();
        in_loop = false;
    };
    // The kind of edge being read. An arc's or ellipse's values come in several tags after it, so
    // its points can be made only once the next edge, the next boundary or the end shows that they
    // are all in.
    enum class Edge { none, line, arc, ellipse, other } edge = Edge::none;
    bool polyline_loop = false;
    double centre[2] = {0, 0}, radius = 0, start = 0, sweep_end = 0, ratio = 1, major_angle = 0;
    bool counter_clockwise = true;
    auto flush_edge = [&] {
        if (edge == Edge::arc || edge == Edge::ellipse) {
            double from = start * pi / 180;
            double to = sweep_end * pi / 180;
            if (!counter_clockwise) {
                from = -from;
                to = -to;
            }
            while (to <= from) to += 2 * pi;
            const int count = std::max(4, static_cast<int>(segments_per_turn * (to - from) / (2 * pi)));
            for (int n = 0; n <= count; ++n) {
                const double t = from + (to - from) * n / count;
                const double angle = counter_clockwise ? t : -t;
                // Points are laid out along the ellipse's own axes and then turned by major_angle.
                // An arc uses the same formula with ratio 1 and angle 0, to which each new edge
                // resets them.
                const double u = radius * std::cos(angle), v = radius * ratio * std::sin(angle);
                const double c = std::cos(major_angle), si = std::sin(major_angle);
                loop.insert(loop.end(), {centre[0] + u * c - v * si, centre[1] + u * si + v * c, 0});
            }
        }
        edge = Edge::none;
    };
    for (const TagView& tag : views_) {
        if (tag.code == group::xdata) break;
        switch (tag.code) {
            case group::flags:
                // The fill flag counts only ahead of the first boundary, as the same code may mean
                // something else later on.
                if (!in_loop && loops.empty() && loop.empty()) solid = (tag.integer & hatch_flag::solid) != 0;
                break;
            case group::hatch_style:
                if (!in_loop) style = tag.integer;
                break;
            case group::boundary_flags:
                // The pending edge goes first, since it still adds its points to the loop that
                // close_loop then stores.
                flush_edge();
                close_loop();
                in_loop = true;
                loop_flags = tag.integer;
                polyline_loop = (tag.integer & boundary_flag::polyline) != 0;
                break;
            case group::hatch_edge:  // of a polyline boundary, whether it has bulges
                // In a polyline boundary this code starts no edge, so it must not disturb the
                // state.
                if (in_loop && !polyline_loop) {
                    // The edge before is written out first, because the resets below would change
                    // its shape.
                    flush_edge();
                    edge = tag.integer == 1 ? Edge::line : tag.integer == 2 ? Edge::arc
                           : tag.integer == 3 ? Edge::ellipse : Edge::other;
                    ratio = 1;
                    major_angle = 0;
                    counter_clockwise = true;
                }
                break;
            case group::first_point:
                // Points outside the boundaries, such as those after the last one, are no
                // vertices.
                if (!in_loop) break;
                if (polyline_loop || edge == Edge::line) {
                    // A line edge adds only its start. Its end is the start of the next edge, or
                    // the loop's first vertex, as loops are closed.
                    loop.insert(loop.end(), {tag.real[0], tag.real[1], 0});
                } else if (edge == Edge::arc || edge == Edge::ellipse) {
                    centre[0] = tag.real[0];
                    centre[1] = tag.real[1];
                } else if (edge == Edge::other) {
                    // Other edges, such as splines, are drawn by joining their points with
                    // straight lines.
                    loop.insert(loop.end(), {tag.real[0], tag.real[1], 0});
                }
                break;
            case group::second_point:
                if (in_loop && edge == Edge::ellipse) {
                    radius = std::hypot(tag.real[0], tag.real[1]);
                    major_angle = std::atan2(tag.real[1], tag.real[0]);
                }
                break;
            case group::radius:
                // The same code is the radius of an arc but the ratio of the axes of an ellipse,
                // whose length comes from its second point.
                if (in_loop && edge == Edge::arc) radius = tag.real[0];
                if (in_loop && edge == Edge::ellipse) ratio = tag.real[0];
                break;
            case group::rotation:
                if (in_loop && (edge == Edge::arc || edge == Edge::ellipse)) start = tag.real[0];
                break;
            case group::end_angle:
                if (in_loop && (edge == Edge::arc || edge == Edge::ellipse)) sweep_end = tag.real[0];
                break;
            case group::dash_count:  // 73: an arc's direction; a polyline's closedness
                if (in_loop && (edge == Edge::arc || edge == Edge::ellipse)) counter_clockwise = tag.integer != 0;
                break;
            case group::bulge:
                // The bulge belongs to the vertex added last, whose third number it replaces.
                if (in_loop && polyline_loop && !loop.empty()) loop.back() = tag.real[0];
                break;
            case group::source_count:  // the boundary's source objects follow: it is whole
                flush_edge();
                close_loop();
                break;
            default: break;
        }
    }
    // Needed when no count of source objects ended the last boundary. When one did, both calls
    // find nothing left to do.
    flush_edge();
    close_loop();
    for (const Loop& l : loops) {
        for (double v : l.points) {
            if (!std::isfinite(v)) return false;
        }
    }
    if (loops.empty()) return false;

    // Which loops the style fills by. The flags say where a loop stands
    // when they tell the levels apart (an external boundary, islands of
    // the outermost level, those within them); where they do not (every
    // loop external, as some programs write them, or none flagged), the
    // loops' nesting says it.
    std::size_t vertices = 0;
    for (const Loop& l : loops) vertices += l.points.size() / 3;
    // Each loop may be tested against the vertices of all of them: 1,000 loops of 4 vertices cost
    // 1,000 * 4,000 tests, well within the limit.
    const bool nestable = loops.size() * vertices <= nesting_work;
    // How many of the kept loops hold loop n.
    auto depth = [&](std::size_t n, const std::vector<bool>& kept) {
        std::size_t count = 0;
        // The first vertex stands for the whole loop, which holds for loops that do not cross each
        // other.
        const double x = loops[n].points[0], y = loops[n].points[1];
        for (std::size_t m = 0; m < loops.size(); ++m) {
            if (m != n && kept[m] && inside(loops[m].points, x, y)) ++count;
        }
        return count;
    };
    std::vector<bool> kept(loops.size(), true);
    if (style == 1 || style == 2) {
        bool outermost = false, external = false, inner = false;
        for (const Loop& l : loops) {
            outermost = outermost || (l.flags & boundary_flag::outermost) != 0;
            if ((l.flags & boundary_flag::external) != 0) external = true;
            else inner = true;
        }
        // The flags are used when an outermost one is set or when external loops stand beside
        // others. If they then match no loop, nothing is kept and the hatch is not drawn.
        if (outermost || (external && inner)) {
            const std::int64_t wanted =
                style == 1 ? boundary_flag::external | boundary_flag::outermost : boundary_flag::external;
            for (std::size_t n = 0; n < loops.size(); ++n) kept[n] = (loops[n].flags & wanted) != 0;
        } else if (nestable) {
            const std::vector<bool> all(loops.size(), true);
            // Of three loops one within another, at depths 0, 1 and 2, style 1 keeps the first two
            // and style 2 the first.
            const std::size_t levels = style == 1 ? 2 : 1;
            // Depth is taken among all loops, not among kept, which is being rewritten as this
            // runs.
            for (std::size_t n = 0; n < loops.size(); ++n) kept[n] = depth(n, all) < levels;
        }
    }
    Shape& s = shape_;
    s.kind = Shape::Kind::region;
    s.type = "HATCH";
    s.solid = solid;
    s.points.clear();
    s.loop_ends.clear();
    s.closed = true;
    for (std::size_t n = 0; n < loops.size(); ++n) {
        if (!kept[n]) continue;
        // A loop is turned in place while later ones are still to be measured against it. That is
        // sound because inside does not depend on the direction a loop runs in.
        std::vector<double>& points = loops[n].points;
        // Odd levels of the kept loops are empty: clockwise; even ones
        // counter-clockwise. Without their nesting, as they stand.
        if (nestable && loops.size() > 1) {
            // Counted among the kept loops only, as just those are drawn and decide what is a
            // hole.
            const bool island = depth(n, kept) % 2 == 1;
            // A negative area means clockwise, which is what an island needs. An outer loop with
            // area 200 stays as it is, and an island with area 50 is reversed.
            if ((doubled_area(points) < 0) != island) reverse_loop(points);
        } else if (loops.size() == 1 && doubled_area(points) < 0) {
            reverse_loop(points);
        }
        s.points.insert(s.points.end(), points.begin(), points.end());
        // Offsets count numbers, not vertices: a loop of 4 vertices followed by one of 3 gives 12
        // and 21.
        s.loop_ends.push_back(s.points.size());
    }
    return !s.loop_ends.empty();
}

namespace {

// Adds to box the closed or open run of vertices p[begin, end) (x, y,
// bulge of each), its arcs within their bounds.
void add_vertices(Box& box, const std::vector<double>& p, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k + 2 < end; k += 3) {
        box.add(p[k], p[k + 1]);
        const double bulge = p[k + 2];
        // The last vertex pairs with the first of its own run. For an open run, a bulge left on
        // the last vertex can only make the box larger than needed.
        const std::size_t next = k + 3 < end ? k + 3 : begin;
        const double dx = p[next] - p[k];
        const double dy = p[next + 1] - p[k + 1];
        if (bulge != 0 && std::fabs(bulge) <= 1) {
            // An arc of at most a half turn lies over its chord, within
            // its sagitta (a bulge's half of the chord) of it: right of the
            // chord for a positive bulge.
            const double ox = dy * bulge / 2, oy = -dx * bulge / 2;
            // Moves both chord ends out to the arc's height. From (0,0) to (2,0) with bulge 1 this
            // adds (0,-1) and (2,-1), which encloses the half circle below.
            box.add(p[k] + ox, p[k + 1] + oy);
            box.add(p[next] + ox, p[next + 1] + oy);
        } else if (bulge != 0) {
            // A longer arc lies within its circle, whose centre stands off
            // the chord's middle, left of it for a positive bulge: that box
            // is enough here.
            const double off = (1 - bulge * bulge) / (4 * bulge);
            // From (0,0) to (2,0) with bulge 2, off is -0.375, the centre (1, -0.75) and the
            // radius 1.25.
            const double cx = p[k] + dx / 2 - dy * off;
            const double cy = p[k + 1] + dy / 2 + dx * off;
            const double r = std::hypot(dx, dy) * (1 + bulge * bulge) / (4 * std::fabs(bulge));
            // An extreme bulge can overflow these values. The box then keeps the vertices alone.
            if (std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r)) {
                box.add(cx - r, cy - r);
                box.add(cx + r, cy + r);
            }
        }
    }
}

}  // namespace

// Expects a shape that decode, polyline or hatch has accepted, since it reads the first point
// unchecked. Only kind none gives false, and it leaves box as it was.
bool shape_extent(const Shape& shape, Box& box) {
    using K = Shape::Kind;
    switch (shape.kind) {
        case K::polyline:
            box = Box{shape.points[0], shape.points[1], shape.points[0], shape.points[1]};
            add_vertices(box, shape.points, 0, shape.points.size());
            return true;
        case K::region: {
            box = Box{shape.points[0], shape.points[1], shape.points[0], shape.points[1]};
            std::size_t begin = 0;
            // Each loop is measured by itself, so that its last vertex closes onto its own first
            // one and not onto the first loop's.
            for (const std::size_t end : shape.loop_ends) {
                add_vertices(box, shape.points, begin, end);
                begin = end;
            }
            return true;
        }
        case K::circle:
        case K::arc:
            // An arc takes the box of its full circle, which may be larger than the arc but never
            // cuts it.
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
            // Right-aligned text lies wholly left of its point, centred and middle text half of
            // it.
            const double left = shape.align == 2 ? -length : shape.align == 1 || shape.align == 4 ? -length / 2 : 0;
            const double below = shape.valign == 3 ? -shape.height
                                 : shape.valign == 2 || shape.align == 4 ? -shape.height / 2
                                                                         : -shape.height * 0.3;
            // The box is 1.3 heights tall: a baseline text of height 10 reaches from -3, for
            // letters that hang below the line, to 10, and one aligned at its top from -10 to 3.
            for (double u : {left, left + length}) {
                for (double v : {below, below + shape.height * 1.3}) {
                    // Each corner is turned about the text's point before it is added, so a
                    // slanted text gets the upright box around its slanted one.
                    box.add(shape.x + u * c - v * s, shape.y + u * s + v * c);
                }
            }
            return true;
        }
        case K::point:
        // An insert counts here as its insertion point alone. BlockPlan::placed gives the extent
        // of what its block draws.
        case K::insert: box = Box{shape.x, shape.y, shape.x, shape.y}; return true;
        case K::none: break;
    }
    return false;
}

}  // namespace hostsim
