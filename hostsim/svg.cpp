// The SVG picture of a drawing.
//
// Blocks become <g> definitions drawn in their own coordinates; model space
// is one group flipped to the drawing's y-up axes, with coordinates taken
// relative to the extent's corner so that survey coordinates keep their
// precision. Inserts are <use> references to their block; texts are flipped
// back upright where they stand.
#include "hostsim/svg.h"

#include <array>
#include <charconv>
#include <functional>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "hostsim/file_writer.h"
#include "hostsim/geometry.h"

namespace hostsim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int max_nesting = 16;

// A number as SVG text: ten significant digits are plenty for a picture.
std::string number(double value) {
    if (!std::isfinite(value)) return "0";
    if (std::fabs(value) < 1e-12) value = 0;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    return std::string(text, result.ptr);
}

// Text for XML: markup characters escaped, control characters made spaces,
// and bytes that are not UTF-8 read as Latin-1, so that the picture always
// parses whatever encoding the drawing's texts came in.
std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c < 0x20 || c == 0x7f) out += ' ';
        else if (c < 0x80) out += static_cast<char>(c);
        else {
            std::size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            if (c >= 0xf5) length = 0;
            bool valid = length > 0 && k + length <= text.size();
            for (std::size_t n = 1; valid && n < length; ++n) {
                valid = (static_cast<unsigned char>(text[k + n]) & 0xc0) == 0x80;
            }
            if (valid) {
                out.append(text.substr(k, length));
                k += length - 1;
            } else {
                out += static_cast<char>(0xc0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
    }
    return out;
}

const char* colour_of(const TagList& tags) {
    static const char* const colours[] = {"#202020", "#d00000", "#b09000", "#008a00", "#008a8a",
                                          "#0030d0", "#a000a0", "#202020"};
    const Tag* colour = find_tag(tags, 62);
    if (colour == nullptr || colour->integer < 1 || colour->integer > 7) return nullptr;
    return colours[colour->integer];
}

double real_or(const TagList& tags, int code, double fallback) {
    const Tag* tag = find_tag(tags, code);
    return tag != nullptr ? tag->real[0] : fallback;
}

class Picture {
public:
    // The picture goes to sink in chunks, so a big drawing is never held
    // as one text.
    Picture(const Drawing& drawing, std::function<void(std::string_view)> sink)
        : drawing_(drawing), sink_(std::move(sink)) {}

    void draw() {
        measure();
        const double width = box_.max_x - box_.min_x;
        const double height = box_.max_y - box_.min_y;
        const double margin = std::max(width, height) * 0.04;
        const double view_w = width + 2 * margin;
        const double view_h = height + 2 * margin;
        const double longest = std::max(view_w, view_h);
        origin_x_ = box_.min_x;
        origin_y_ = box_.min_y;
        // Big enough that labelled points spread evenly over the extent lie
        // some 120 pixels apart, within 1200 to 12000 pixels.
        double px_per_unit = 1200 / longest;
        if (labelled_ > 0) {
            const double spacing = std::sqrt(view_w * view_h / static_cast<double>(labelled_));
            px_per_unit = std::min(std::max(120 / spacing, px_per_unit), 12000 / longest);
        }
        // The smallest text a person can still read at that size.
        min_text_ = 10.5 / px_per_unit;

        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        out_ += " width=\"" + number(std::ceil(view_w * px_per_unit)) + "\" height=\"" +
                number(std::ceil(view_h * px_per_unit)) + "\"";
        out_ += " viewBox=\"" + number(-margin) + " " + number(-(height + margin)) + " " + number(view_w) + " " +
                number(view_h) + "\">\n";
        out_ += "<style>text{font-family:DejaVu Sans,Arial,sans-serif;fill:#123f80;stroke:none}</style>\n";
        out_ += "<rect x=\"" + number(-margin) + "\" y=\"" + number(-(height + margin)) + "\" width=\"" +
                number(view_w) + "\" height=\"" + number(view_h) + "\" fill=\"white\"/>\n";
        out_ += "<defs>\n";
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) block(static_cast<std::int32_t>(index));
        out_ += "</defs>\n";
        // Lines a pixel wide at the picture's size, in drawing units so that
        // every renderer draws them alike (inside a scaled insert they scale
        // with it).
        out_ += "<g transform=\"scale(1,-1)\" fill=\"none\" stroke=\"#202020\" stroke-width=\"" +
                number(1.2 / px_per_unit) + "\">\n";
        members(drawing_.model(), true, model_space);
        out_ += "</g>\n</svg>\n";
        sink_(out_);
        out_.clear();
    }

private:
    // The extent of model space, texts included.
    void measure() {
        bool any = false;
        Box box{0, 0, 0, 0};
        for (EntityId id : drawing_.model()) {
            const std::string_view type = drawing_.type_of(id);
            const TagList tags = drawing_.tags(id);
            auto part = type == "INSERT" ? insert_extents(tags) : extents_of(drawing_, id);
            if (!part) continue;
            if (type == "TEXT" || type == "ATTRIB") {
                const Tag* text = find_tag(tags, group::text);
                const double size = std::max(real_or(tags, group::height, 0.2), 0.0);
                const double length = text != nullptr ? static_cast<double>(text->text.size()) : 0;
                part->add(part->max_x + size * 0.6 * length, part->max_y + size);
            }
            const Tag* follow = find_tag(tags, group::attributes_follow);
            if (type == "TEXT" || (type == "INSERT" && follow != nullptr && follow->integer != 0)) ++labelled_;
            if (any) {
                box.add(*part);
            } else {
                box = *part;
                any = true;
            }
        }
        if (!any || !(box.max_x - box.min_x >= 0)) box = Box{0, 0, 10, 10};
        if (box.max_x - box.min_x < 1e-9 && box.max_y - box.min_y < 1e-9) {
            box = Box{box.min_x - 1, box.min_y - 1, box.max_x + 1, box.max_y + 1};
        }
        box_ = box;
    }

    // The plan extent of an insert: its block's extent, measured once per
    // block, placed at its position, scale and rotation.
    std::optional<Box> insert_extents(const TagList& tags) {
        const Tag* at = find_tag(tags, group::first_point);
        if (at == nullptr) return std::nullopt;
        Box box{at->real[0], at->real[1], at->real[0], at->real[1]};
        const Tag* name = find_tag(tags, group::name);
        const std::int32_t index = name != nullptr ? drawing_.block_index(name->text) : -1;
        if (index < 0) return box;
        auto known = block_boxes_.find(index);
        if (known == block_boxes_.end()) known = block_boxes_.emplace(index, block_extents(drawing_, index)).first;
        if (!known->second) return box;
        const Box& inner = *known->second;
        const Tag* base = find_tag(drawing_.block(index).header, group::first_point);
        const double bx = base != nullptr ? base->real[0] : 0;
        const double by = base != nullptr ? base->real[1] : 0;
        const double sx = real_or(tags, group::x_scale, 1);
        const double sy = real_or(tags, group::y_scale, 1);
        const double angle = real_or(tags, group::rotation, 0) * pi / 180;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const double corners[4][2] = {{inner.min_x, inner.min_y}, {inner.max_x, inner.min_y},
                                      {inner.max_x, inner.max_y}, {inner.min_x, inner.max_y}};
        for (const auto& corner : corners) {
            const double x = (corner[0] - bx) * sx;
            const double y = (corner[1] - by) * sy;
            box.add(at->real[0] + x * c - y * s, at->real[1] + x * s + y * c);
        }
        return box;
    }

    // x and y of model space relative to the extent's corner; blocks keep
    // their own coordinates.
    double x_of(double x) const { return in_model_ ? x - origin_x_ : x; }
    double y_of(double y) const { return in_model_ ? y - origin_y_ : y; }

    void block(std::int32_t index) {
        if (depth_of(index, 0) > max_nesting) return;  // circular or absurdly deep: not drawable
        out_ += "<g id=\"b" + std::to_string(index) + "\">\n";
        members(drawing_.block(index).entities, false, index);
        out_ += "</g>\n";
    }

    // How many levels of inserts block index holds, reached at depth;
    // above max_nesting when its inserts refer back to it.
    int depth_of(std::int32_t index, int depth) {
        const auto known = depths_.find(index);
        if (known != depths_.end()) return known->second;
        if (depth > max_nesting) return max_nesting + 1;
        int deepest = 0;
        for (EntityId id : drawing_.block(index).entities) {
            if (drawing_.type_of(id) != "INSERT") continue;
            const auto name = drawing_.text_of(id, group::name);
            const std::int32_t inner = name ? drawing_.block_index(*name) : -1;
            if (inner < 0) continue;
            deepest = std::max(deepest, 1 + depth_of(inner, depth + 1));
            if (deepest > max_nesting) break;
        }
        // A result cut short by the depth it was reached at is not this
        // block's own; one reached from the top is.
        if (depth == 0 || depth + deepest <= max_nesting) depths_[index] = std::min(deepest, max_nesting + 1);
        return deepest;
    }

    template <typename List>
    void members(const List& ids, bool model, std::int32_t space) {
        in_model_ = model;
        (void)space;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const EntityId id = ids[k];
            const std::string type = upper(drawing_.type_of(id));
            if (type == "POLYLINE") {
                k = polyline(ids, k);
                continue;
            }
            if (type == "SEQEND") label_base_.reset();
            if (type == "LINE" || type == "CIRCLE" || type == "ARC" || type == "POINT" || type == "INSERT" ||
                type == "TEXT" || type == "ATTRIB" || type == "SOLID" || type == "TRACE" || type == "3DFACE") {
                entity(type, drawing_.tags(id));
            }
            if (out_.size() >= (std::size_t{1} << 20)) {
                sink_(out_);
                out_.clear();
            }
        }
    }

    std::string stroke(const TagList& tags) const {
        const char* colour = colour_of(tags);
        return colour != nullptr ? std::string(" stroke=\"") + colour + "\"" : std::string();
    }

    void entity(const std::string& type, const TagList& tags) {
        const Tag* at = find_tag(tags, group::first_point);
        if (at == nullptr) return;
        const double x = x_of(at->real[0]);
        const double y = y_of(at->real[1]);
        if (type == "LINE") {
            const Tag* end = find_tag(tags, group::second_point);
            if (end == nullptr) return;
            out_ += "<line x1=\"" + number(x) + "\" y1=\"" + number(y) + "\" x2=\"" + number(x_of(end->real[0])) +
                    "\" y2=\"" + number(y_of(end->real[1])) + "\"" + stroke(tags) + "/>\n";
        } else if (type == "CIRCLE") {
            out_ += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" +
                    number(std::fabs(real_or(tags, group::radius, 0))) + "\"" + stroke(tags) + "/>\n";
        } else if (type == "ARC") {
            const double r = std::fabs(real_or(tags, group::radius, 0));
            const double from = real_or(tags, 50, 0) * pi / 180;
            double to = real_or(tags, 51, 360) * pi / 180;
            while (to <= from) to += 2 * pi;
            const bool large = to - from > pi;
            out_ += "<path d=\"M" + number(x + r * std::cos(from)) + "," + number(y + r * std::sin(from)) + " A" +
                    number(r) + "," + number(r) + " 0 " + (large ? "1" : "0") + ",1 " + number(x + r * std::cos(to)) +
                    "," + number(y + r * std::sin(to)) + "\"" + stroke(tags) + "/>\n";
        } else if (type == "POINT") {
            out_ += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(min_text_ / 10) +
                    "\" fill=\"#202020\"" + stroke(tags) + "/>\n";
        } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
            std::string points;
            const int order[4] = {10, 11, type == "3DFACE" ? 12 : 13, type == "3DFACE" ? 13 : 12};
            for (int code : order) {
                const Tag* corner = find_tag(tags, code);
                if (corner == nullptr) continue;
                points += number(x_of(corner->real[0])) + "," + number(y_of(corner->real[1])) + " ";
            }
            out_ += "<polygon points=\"" + points + "\"" + stroke(tags) + "/>\n";
        } else if (type == "INSERT") {
            const Tag* name = find_tag(tags, group::name);
            const std::int32_t index = name != nullptr ? drawing_.block_index(name->text) : -1;
            if (index < 0 || depth_of(index, 0) > max_nesting) return;
            const Tag* base = find_tag(drawing_.block(index).header, group::first_point);
            out_ += "<use xlink:href=\"#b" + std::to_string(index) + "\" transform=\"translate(" + number(x) + "," +
                    number(y) + ") rotate(" + number(real_or(tags, group::rotation, 0)) + ") scale(" +
                    number(real_or(tags, group::x_scale, 1)) + "," + number(real_or(tags, group::y_scale, 1)) + ")";
            if (base != nullptr && (base->real[0] != 0 || base->real[1] != 0)) {
                out_ += " translate(" + number(-base->real[0]) + "," + number(-base->real[1]) + ")";
            }
            out_ += "\"" + stroke(tags) + "/>\n";
            const Tag* follow = find_tag(tags, group::attributes_follow);
            if (in_model_ && follow != nullptr && follow->integer != 0) {
                // A point with its labels: a dot that shows at any size, and
                // the place its attributes are laid out from.
                out_ += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(min_text_ / 5) +
                        "\" fill=\"#c02020\" stroke=\"none\"/>\n";
                label_base_ = std::array<double, 2>{x, y};
            }
        } else if (type == "TEXT" || type == "ATTRIB") {
            text(type, tags, x, y);
        }
    }

    void text(const std::string& type, const TagList& tags, double x, double y) {
        const Tag* value = find_tag(tags, group::text);
        if (value == nullptr || value->text.empty()) return;
        const Tag* flags = find_tag(tags, group::flags);
        if (type == "ATTRIB" && flags != nullptr && (flags->integer & 1) != 0) return;  // invisible
        const Tag* horizontal = find_tag(tags, 72);
        const std::int64_t align = horizontal != nullptr ? horizontal->integer : 0;
        const Tag* aligned_at = find_tag(tags, group::second_point);
        if (align != 0 && aligned_at != nullptr) {
            x = x_of(aligned_at->real[0]);
            y = y_of(aligned_at->real[1]);
        }
        const char* anchor = align == 1 || align == 4 ? "middle" : align == 2 ? "end" : "start";
        const double own = real_or(tags, group::height, 0.2);
        const double size = std::max(own, in_model_ ? min_text_ : 0.0);
        if (type == "ATTRIB" && label_base_ && own > 0 && size > own) {
            // Text drawn larger than it is keeps its place beside its point:
            // the layout around the insert grows with it.
            const double grow = size / own;
            x = (*label_base_)[0] + (x - (*label_base_)[0]) * grow;
            y = (*label_base_)[1] + (y - (*label_base_)[1]) * grow;
        }
        out_ += "<text transform=\"translate(" + number(x) + "," + number(y) + ") rotate(" +
                number(real_or(tags, group::rotation, 0)) + ") scale(1,-1)\" font-size=\"" + number(size) + "\"";
        if (anchor[0] != 's') out_ += std::string(" text-anchor=\"") + anchor + "\"";
        out_ += ">" + xml_text(value->text) + "</text>\n";
    }

    // A POLYLINE with its VERTEX entities up to SEQEND, as one polyline;
    // returns the index of the last entity it took.
    template <typename List>
    std::size_t polyline(const List& ids, std::size_t first) {
        const TagList head = drawing_.tags(ids[first]);
        const Tag* flags = find_tag(head, group::flags);
        const bool closed = flags != nullptr && (flags->integer & 1) != 0;
        std::string points;
        std::size_t k = first + 1;
        for (; k < ids.size(); ++k) {
            const std::string_view type = drawing_.type_of(ids[k]);
            if (type != "VERTEX") break;
            if (const auto at = drawing_.point_of(ids[k], group::first_point)) {
                points += number(x_of((*at)[0])) + "," + number(y_of((*at)[1])) + " ";
            }
        }
        if (k < ids.size() && drawing_.type_of(ids[k]) == "SEQEND") {
            out_ += std::string("<") + (closed ? "polygon" : "polyline") + " points=\"" + points + "\"" + stroke(head) +
                    "/>\n";
            return k;
        }
        return k - 1;
    }

    const Drawing& drawing_;
    std::function<void(std::string_view)> sink_;
    std::string out_;
    std::map<std::int32_t, std::optional<Box>> block_boxes_;
    Box box_{0, 0, 0, 0};
    double origin_x_ = 0;
    double origin_y_ = 0;
    double min_text_ = 0;
    bool in_model_ = false;
    std::size_t labelled_ = 0;                         // points and texts with labels
    std::optional<std::array<double, 2>> label_base_;  // the insert whose ATTRIBs follow
    std::map<std::int32_t, int> depths_;
};

}  // namespace

std::string svg_text(const Drawing& drawing) {
    std::string text;
    Picture(drawing, [&](std::string_view chunk) { text.append(chunk); }).draw();
    return text;
}

bool save_svg(const Drawing& drawing, const std::string& path, std::string& error) {
    FileWriter file;
    if (!file.open(path, error)) return false;
    Picture(drawing, [&](std::string_view chunk) {
        file.write(chunk);
        file.flush_if_full();
    }).draw();
    return file.commit(error);
}

}  // namespace hostsim
