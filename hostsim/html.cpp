// The viewer page: the drawing as JSON in the page, read by the embedded
// viewer script.
//
// The data, one JSON object (coordinates relative to "origin", written with
// "decimals" decimals; angles in degrees):
//   extent   [x0, y0, x1, y1] of model space as drawn
//   blocks   per block index: null when it cannot be drawn, else
//            {name, box [x0,y0,x1,y1] or null, shapes, attdefs [[tag, prompt]]}
//            in the block's coordinates less its base point
//   defs     {pens, dashes, tags} that the blocks refer to
//   parts    model space in consecutive parts, written side by side on
//            several threads; each with tables of its own that its
//            entries refer to:
//     pens     [colour "#rrggbb" or null (by block), dashes: index into
//              "dashes", -1 continuous, -2 by block]
//     dashes   dash patterns in drawing units, LTSCALE applied
//     tags     attribute tags
//     kinds    the distinct ways the part inserts a block:
//              [block, x scale, y scale, rotation, pen]
//     layouts  the distinct ways an insert's attributes stand about its
//              insertion point: [[tag, dx, dy, height, rotation, width,
//              align, valign, pen]]
//     ik il ix iy iz   one column each, an entry per insert: its kind, 1 +
//              its layout (0: no attributes), x, y, z
//     texts    the attributes' texts, insert by insert, in layout order
//     shapes   the other entities, each an array:
//              [0, pen, closed, x, y, bulge, ...]  polyline (a LINE too)
//              [1, pen, x, y, r]                   circle
//              [2, pen, x, y, r, start, end]       arc
//              [3, pen, x, y, ...]                 filled outline (SOLID, TRACE)
//              [4, pen, x, y, height, rotation, width, align, valign, text]
//              [5, pen, x, y]                      point
//              [6, pen, block, x, y, sx, sy, rotation]  insert (in blocks)
//              [7, pen, x, y, ...]                 outline (3DFACE)
// The texts are sanitised as for the SVG and escaped so that no "</"
// can end the script element they stand in.
#include "hostsim/html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>

#include "hostsim/file_writer.h"
#include "hostsim/scene.h"
#include "hostsim/thread_pool.h"

namespace hostsim {

namespace {

void append_json(std::string& out, std::string_view text) {
    out += '"';
    const std::size_t start = out.size();
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            // Not plain ASCII: made valid UTF-8 first, then escaped.
            out.resize(start);
            const std::string clean = utf8_text(text);
            for (const char d : clean) {
                if (d == '"' || d == '\\') out += '\\';
                if (d == '<') out += "\\u003c";
                else if (d == '>') out += "\\u003e";
                else if (d == '&') out += "\\u0026";
                else out += d;
            }
            break;
        }
        if (c == '"' || c == '\\') out += '\\';
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else out += c;
    }
    out += '"';
}

void append_int(std::string& out, long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Text for the page's HTML (its title).
void append_html(std::string& out, std::string_view text) {
    for (const char c : utf8_text(text)) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
}

// How coordinates are written: relative to an origin, in fixed point.
struct Numbers {
    double origin_x = 0, origin_y = 0;
    int decimals = 4;
    long long scale = 10000;

    // value as a fixed-point number with trailing zeros left off.
    void fixed(std::string& out, double value) const {
        const double scaled = value * static_cast<double>(scale);
        if (!std::isfinite(scaled) || std::fabs(scaled) > 9e15) {
            append_number(out, value);
            return;
        }
        long long units = std::llround(scaled);
        if (units < 0) {
            out += '-';
            units = -units;
        }
        append_int(out, units / scale);
        long long part = units % scale;
        if (part == 0) return;
        int digits = decimals;
        while (part % 10 == 0) {
            part /= 10;
            --digits;
        }
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, part);
        out += '.';
        out.append(static_cast<std::size_t>(digits - (result.ptr - text)), '0');
        out.append(text, result.ptr);
    }
};

// The tables one part of the data refers to, and the shapes it writes.
class Tables {
public:
    Tables(const Styles& styles, const Numbers& numbers) : styles_(styles), numbers_(numbers) {}

    // Coordinates of model space, or of a block less its base point.
    void set_base(bool model, double x, double y) {
        base_x_ = model ? numbers_.origin_x : x;
        base_y_ = model ? numbers_.origin_y : y;
    }
    void x(std::string& out, double value) const { numbers_.fixed(out, value - base_x_); }
    void y(std::string& out, double value) const { numbers_.fixed(out, value - base_y_); }
    // A length or an offset: no origin to take off.
    void length(std::string& out, double value) const { numbers_.fixed(out, value); }

    int pen(const Pen& pen) {
        int dash = pen.linetype == linetype_by_block ? -2 : -1;
        if (pen.linetype >= 0) {
            std::string pattern;
            for (double d : styles_.linetypes()[static_cast<std::size_t>(pen.linetype)].pattern) {
                if (!pattern.empty()) pattern += ',';
                append_number(pattern, d * pen.linetype_scale);
            }
            const auto known = std::find(dashes_.begin(), dashes_.end(), pattern);
            dash = static_cast<int>(known - dashes_.begin());
            if (known == dashes_.end()) dashes_.push_back(pattern);
        }
        const std::pair<int, int> key{pen.colour, dash};
        if (last_pen_ >= 0 && pens_[static_cast<std::size_t>(last_pen_)] == key) return last_pen_;
        const auto known = std::find(pens_.begin(), pens_.end(), key);
        last_pen_ = static_cast<int>(known - pens_.begin());
        if (known == pens_.end()) pens_.push_back(key);
        return last_pen_;
    }

    int tag(std::string_view name) {
        for (std::size_t k = 0; k < tags_.size(); ++k) {
            if (tags_[k] == name) return static_cast<int>(k);
        }
        tags_.emplace_back(name);
        return static_cast<int>(tags_.size() - 1);
    }

    // One shape as its JSON array.
    void shape(std::string& out, const Shape& s) {
        using K = Shape::Kind;
        const int p = pen(s.pen);
        auto head = [&](int type) {
            out += '[';
            append_int(out, type);
            out += ',';
            append_int(out, p);
            out += ',';
        };
        auto point = [&](double px, double py) {
            x(out, px);
            out += ',';
            y(out, py);
        };
        switch (s.kind) {
            case K::polyline:
                head(0);
                out += s.closed ? '1' : '0';
                for (std::size_t k = 0; k + 2 < s.points.size(); k += 3) {
                    out += ',';
                    point(s.points[k], s.points[k + 1]);
                    out += ',';
                    append_number(out, s.points[k + 2]);
                }
                break;
            case K::circle:
            case K::arc:
                head(s.kind == K::circle ? 1 : 2);
                point(s.x, s.y);
                out += ',';
                length(out, s.radius);
                if (s.kind == K::arc) {
                    out += ',';
                    append_number(out, s.start);
                    out += ',';
                    append_number(out, s.end);
                }
                break;
            case K::fill:
                head(same_upper(s.type, "3DFACE") ? 7 : 3);
                for (std::size_t k = 0; k + 1 < s.points.size(); k += 2) {
                    if (k > 0) out += ',';
                    point(s.points[k], s.points[k + 1]);
                }
                break;
            case K::text:
                head(4);
                point(s.x, s.y);
                out += ',';
                length(out, s.height);
                out += ',';
                append_number(out, s.rotation);
                out += ',';
                append_number(out, s.width);
                out += ',';
                append_int(out, s.align);
                out += ',';
                append_int(out, s.valign);
                out += ',';
                append_json(out, s.text);
                break;
            case K::point:
                head(5);
                point(s.x, s.y);
                break;
            case K::insert:
                head(6);
                append_int(out, s.block);
                out += ',';
                point(s.x, s.y);
                out += ',';
                append_number(out, s.sx);
                out += ',';
                append_number(out, s.sy);
                out += ',';
                append_number(out, s.rotation);
                break;
            case K::none: return;
        }
        out += ']';
    }

    // "pens", "dashes" and "tags" as JSON members.
    void write(std::string& out) const {
        out += "\"pens\":[";
        for (std::size_t k = 0; k < pens_.size(); ++k) {
            if (k > 0) out += ',';
            out += '[';
            if (pens_[k].first == by_block) out += "null";
            else out += "\"" + colour_text(indexed_colour(pens_[k].first)) + "\"";
            out += ',';
            append_int(out, pens_[k].second);
            out += ']';
        }
        out += "],\"dashes\":[";
        for (std::size_t k = 0; k < dashes_.size(); ++k) out += (k > 0 ? ",[" : "[") + dashes_[k] + "]";
        out += "],\"tags\":[";
        for (std::size_t k = 0; k < tags_.size(); ++k) {
            if (k > 0) out += ',';
            append_json(out, tags_[k]);
        }
        out += "]";
    }

private:
    const Styles& styles_;
    const Numbers& numbers_;
    double base_x_ = 0, base_y_ = 0;
    std::vector<std::pair<int, int>> pens_;  // colour, dashes
    int last_pen_ = -1;
    std::vector<std::string> dashes_;
    std::vector<std::string> tags_;
};

// One part of model space: consecutive entities, from a main entity up to
// the next part's first.
class Part {
public:
    Part(const Drawing& drawing, const Styles& styles, const BlockPlan& plan, const Numbers& numbers)
        : plan_(plan), tables_(styles, numbers), reader_(drawing, styles) {
        tables_.set_base(true, 0, 0);
    }

    void read(const std::deque<EntityId>& model, std::size_t first, std::size_t end) {
        const Range range{model, first, end};
        reader_.read(
            range, false, [&](const Shape& s) { shape(s); }, [&] { close(); });
        close();
    }

    // The part as a JSON object.
    void write(const std::function<void(std::string_view)>& sink) {
        std::string out = "{";
        tables_.write(out);
        out += ",\n\"kinds\":[";
        for (std::size_t k = 0; k < kinds_.size(); ++k) {
            const Kind& kind = kinds_[k];
            if (k > 0) out += ',';
            out += '[';
            append_int(out, kind.block);
            out += ',';
            append_number(out, kind.sx);
            out += ',';
            append_number(out, kind.sy);
            out += ',';
            append_number(out, kind.rotation);
            out += ',';
            append_int(out, kind.pen);
            out += ']';
        }
        out += "],\n\"layouts\":[";
        for (std::size_t k = 0; k < layout_order_.size(); ++k) out += (k > 0 ? ",[" : "[") + layout_order_[k] + "]";
        out += "],\n\"ik\":[";
        integers(out, ik_);
        out += "],\n\"il\":[";
        integers(out, il_);
        out += "],\n\"ix\":[";
        sink(out);
        sink(ix_);
        sink("],\n\"iy\":[");
        sink(iy_);
        sink("],\n\"iz\":[");
        sink(iz_);
        sink("],\n\"texts\":[");
        sink(texts_);
        sink("],\n\"shapes\":[");
        sink(shapes_);
        sink("]}");
    }

    bool drawn() const { return drawn_; }
    const Box& box() const { return box_; }

private:
    // Part of model space as a list for ShapeReader.
    struct Range {
        const std::deque<EntityId>& model;
        std::size_t first, end;
        std::size_t size() const { return end - first; }
        EntityId operator[](std::size_t k) const { return model[first + k]; }
    };

    struct Kind {
        std::int32_t block;
        double sx, sy, rotation;
        int pen;
        bool operator==(const Kind& o) const {
            return block == o.block && sx == o.sx && sy == o.sy && rotation == o.rotation && pen == o.pen;
        }
    };
    struct KindHash {
        std::size_t operator()(const Kind& k) const {
            std::size_t h = std::hash<std::int32_t>()(k.block) * 31 + std::hash<int>()(k.pen);
            for (double v : {k.sx, k.sy, k.rotation}) h = h * 1000003 ^ std::hash<double>()(v);
            return h;
        }
    };

    static void integers(std::string& out, const std::vector<int>& values) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (k > 0) out += ',';
            append_int(out, values[k]);
        }
    }

    int kind(const Shape& s) {
        const Kind key{s.block, s.sx, s.sy, s.rotation, tables_.pen(s.pen)};
        // Drawings insert a few kinds in turn (a node, its marker, a
        // symbol): the last few are looked at first.
        for (const int recent : recent_kinds_) {
            if (recent >= 0 && kinds_[static_cast<std::size_t>(recent)] == key) return recent;
        }
        int index = 0;
        const auto found = kind_index_.find(key);
        if (found != kind_index_.end()) {
            index = found->second;
        } else {
            index = static_cast<int>(kinds_.size());
            kinds_.push_back(key);
            kind_index_.emplace(key, index);
        }
        recent_kinds_[next_recent_++ % recent_kinds_.size()] = index;
        return index;
    }

    // The attributes of the insert read last are complete.
    void close() {
        if (!open_) return;
        open_ = false;
        const auto found = layouts_.find(layout_);
        if (found != layouts_.end()) {
            il_.back() = found->second + 1;
            return;
        }
        const int index = static_cast<int>(layout_order_.size());
        layouts_.emplace(layout_, index);
        layout_order_.push_back(layout_);
        il_.back() = index + 1;
    }

    void shape(const Shape& s) {
        Box part{0, 0, 0, 0};
        const bool insert = s.kind == Shape::Kind::insert;
        if (insert ? plan_.drawable(s.block) && (part = plan_.placed(s), true) : shape_extent(s, part)) {
            if (drawn_) box_.add(part);
            else box_ = part;
            drawn_ = true;
        }
        if (s.kind == Shape::Kind::text && open_ && same_upper(s.type, "ATTRIB")) {
            attribute(s);
            return;
        }
        close();
        if (insert) {
            if (!plan_.drawable(s.block)) return;
            if (!ik_.empty()) {
                ix_ += ',';
                iy_ += ',';
                iz_ += ',';
            }
            ik_.push_back(kind(s));
            tables_.x(ix_, s.x);
            tables_.y(iy_, s.y);
            tables_.length(iz_, std::isfinite(s.z) ? s.z : 0);
            il_.push_back(0);
            if (s.attributes) {
                open_ = true;
                layout_.clear();
                attributes_ = 0;
                at_x_ = s.x;
                at_y_ = s.y;
            }
            return;
        }
        if (!shapes_.empty()) shapes_ += ",\n";
        tables_.shape(shapes_, s);
    }

    void attribute(const Shape& s) {
        std::string& out = layout_;
        if (attributes_ > 0) out += ',';
        ++attributes_;
        out += '[';
        append_int(out, tables_.tag(s.tag));
        out += ',';
        tables_.length(out, s.x - at_x_);
        out += ',';
        tables_.length(out, s.y - at_y_);
        out += ',';
        tables_.length(out, s.height);
        out += ',';
        append_number(out, s.rotation);
        out += ',';
        append_number(out, s.width);
        out += ',';
        append_int(out, s.align);
        out += ',';
        append_int(out, s.valign);
        out += ',';
        append_int(out, tables_.pen(s.pen));
        out += ']';
        if (!texts_.empty()) texts_ += ',';
        append_json(texts_, s.text);
    }

    const BlockPlan& plan_;
    Tables tables_;
    ShapeReader reader_;
    std::string ix_, iy_, iz_, texts_, shapes_;
    std::vector<int> ik_, il_;
    std::vector<Kind> kinds_;
    std::unordered_map<Kind, int, KindHash> kind_index_;
    std::array<int, 4> recent_kinds_{-1, -1, -1, -1};
    std::size_t next_recent_ = 0;
    std::unordered_map<std::string, int> layouts_;
    std::vector<std::string> layout_order_;
    std::string layout_;      // the layout of the insert being read
    std::size_t attributes_ = 0;
    bool open_ = false;       // an insert's attributes are being read
    double at_x_ = 0, at_y_ = 0;
    Box box_{0, 0, 0, 0};     // what the part draws
    bool drawn_ = false;
};

// Runs work(k) for each k below count (at most the pool's threads and
// one): work(0) on the calling thread, the others on the pool's;
// rethrows the first failure once all are done.
template <typename Work>
void run_parts(ThreadPool& pool, std::size_t count, const Work& work) {
    std::vector<std::exception_ptr> failures(count);
    pool.run(count, [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

class Page {
public:
    Page(const Drawing& drawing, std::function<void(std::string_view)> sink)
        : drawing_(drawing), sink_(std::move(sink)), styles_(drawing), plan_(drawing, styles_) {}

    void write(const std::string& title) {
        // One part for each thread, at most eight, each some 20,000
        // entities or more.
        const std::size_t wanted = std::clamp<std::size_t>(drawing_.model().size() / 20000, 1, 8);
        ThreadPool pool(static_cast<unsigned>(std::min<std::size_t>(
            wanted - 1, std::max(1u, std::thread::hardware_concurrency()) - 1)));
        cut_parts(pool.threads() + 1);
        choose_numbers(pool);
        std::vector<std::unique_ptr<Part>> parts = read_parts(pool);
        bool drawn = false;
        Box box{0, 0, 0, 0};
        for (const auto& part : parts) {
            if (!part->drawn()) continue;
            if (drawn) box.add(part->box());
            else box = part->box();
            drawn = true;
        }
        // A unit square about the origin when nothing is drawn, grown to
        // a unit for a single point.
        if (!drawn) box = Box{numbers_.origin_x - 0.5, numbers_.origin_y - 0.5, numbers_.origin_x + 0.5,
                              numbers_.origin_y + 0.5};
        if (box.max_x - box.min_x < 1e-9 && box.max_y - box.min_y < 1e-9) {
            box = Box{box.min_x - 0.5, box.min_y - 0.5, box.max_x + 0.5, box.max_y + 0.5};
        }

        std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
        append_html(out, title);
        out += "</title>\n</head>\n<body>\n<script type=\"application/json\" id=\"drawing\">\n{\"format\":1,\"origin\":[";
        append_number(out, numbers_.origin_x);
        out += ',';
        append_number(out, numbers_.origin_y);
        out += "],\"decimals\":";
        append_int(out, numbers_.decimals);
        out += ",\"extent\":[";
        Tables model(styles_, numbers_);
        model.set_base(true, 0, 0);
        model.x(out, box.min_x);
        out += ',';
        model.y(out, box.min_y);
        out += ',';
        model.x(out, box.max_x);
        out += ',';
        model.y(out, box.max_y);
        out += "],\n\"blocks\":[";
        Tables defs(styles_, numbers_);
        ShapeReader reader(drawing_, styles_);
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            if (index > 0) out += ",\n";
            block(out, defs, reader, static_cast<std::int32_t>(index));
        }
        out += "],\n\"defs\":{";
        defs.write(out);
        out += "},\n\"parts\":[";
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) out += ",\n";
            sink_(out);
            out.clear();
            parts[k]->write(sink_);
            parts[k].reset();
        }
        out += "]}\n</script>\n<script>\n";
        out.append(viewer_script());
        out += "\n</script>\n</body>\n</html>\n";
        sink_(out);
    }

private:
    // Model space in count parts. Cuts fall before a main entity, never
    // inside an insert's attributes or a polyline's vertices.
    void cut_parts(std::size_t count) {
        const std::deque<EntityId>& model = drawing_.model();
        cuts_ = {0};
        for (std::size_t k = 1; k < count; ++k) {
            std::size_t at = std::max(cuts_.back(), model.size() * k / count);
            while (at < model.size()) {
                const std::string_view type = drawing_.type_of(model[at]);
                if (!same_upper(type, "ATTRIB") && !same_upper(type, "VERTEX") && !same_upper(type, "SEQEND")) break;
                ++at;
            }
            cuts_.push_back(at);
        }
        cuts_.push_back(model.size());
    }

    // The origin and the precision from the entities' first points, a
    // quick look; the extent as drawn is gathered while model space is read.
    void choose_numbers(ThreadPool& pool) {
        const std::deque<EntityId>& model = drawing_.model();
        const std::size_t count = cuts_.size() - 1;
        std::vector<Box> boxes(count, Box{0, 0, 0, 0});
        std::vector<char> found(count, 0);
        run_parts(pool, count, [&](std::size_t k) {
            // Gathered apart and stored once: threads writing side by side
            // into one vector would contend for its cache lines.
            Box box{0, 0, 0, 0};
            bool any = false;
            for (std::size_t position = cuts_[k]; position < cuts_[k + 1]; ++position) {
                const auto at = drawing_.point_of(model[position], group::first_point);
                if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) continue;
                if (any) box.add((*at)[0], (*at)[1]);
                else box = Box{(*at)[0], (*at)[1], (*at)[0], (*at)[1]};
                any = true;
            }
            boxes[k] = box;
            found[k] = any ? 1 : 0;
        });
        bool any = false;
        Box points{0, 0, 0, 0};
        for (std::size_t k = 0; k < count; ++k) {
            if (!found[k]) continue;
            if (any) points.add(boxes[k]);
            else points = boxes[k];
            any = true;
        }
        numbers_.origin_x = points.min_x;
        numbers_.origin_y = points.min_y;
        const double span = std::max(points.max_x - points.min_x, points.max_y - points.min_y);
        numbers_.decimals = std::clamp(6 - static_cast<int>(std::floor(std::log10(span > 1 ? span : 1))), 0, 9);
        numbers_.scale = 1;
        for (int k = 0; k < numbers_.decimals; ++k) numbers_.scale *= 10;
    }

    // Model space read in its parts, side by side.
    std::vector<std::unique_ptr<Part>> read_parts(ThreadPool& pool) {
        const std::size_t count = cuts_.size() - 1;
        std::vector<std::unique_ptr<Part>> parts;
        for (std::size_t k = 0; k < count; ++k) {
            parts.push_back(std::make_unique<Part>(drawing_, styles_, plan_, numbers_));
        }
        run_parts(pool, count, [&](std::size_t k) { parts[k]->read(drawing_.model(), cuts_[k], cuts_[k + 1]); });
        return parts;
    }

    void block(std::string& out, Tables& defs, ShapeReader& reader, std::int32_t index) {
        if (!plan_.drawable(index)) {
            out += "null";
            return;
        }
        defs.set_base(false, plan_.base_x(index), plan_.base_y(index));
        const Block& block = drawing_.block(index);
        out += "{\"name\":";
        append_json(out, block.name);
        out += ",\"box\":";
        Box box{0, 0, 0, 0};
        if (plan_.extent(index, box)) {
            out += '[';
            for (double v : {box.min_x, box.min_y, box.max_x, box.max_y}) {
                if (out.back() != '[') out += ',';
                defs.length(out, v);
            }
            out += ']';
        } else {
            out += "null";
        }
        out += ",\"shapes\":[";
        bool first = true;
        reader.read(
            block.entities, true,
            [&](const Shape& s) {
                if (s.kind == Shape::Kind::insert && !plan_.drawable(s.block)) return;
                if (!first) out += ',';
                first = false;
                defs.shape(out, s);
            },
            [] {});
        out += "],\"attdefs\":[";
        first = true;
        TagViews views;
        for (EntityId id : block.attdefs) {
            drawing_.views_into(id, views);
            std::string_view name, prompt;
            for (const TagView& t : views) {
                if (t.code == group::xdata) break;
                if (t.code == group::name) name = t.text;
                if (t.code == group::prompt) prompt = t.text;
            }
            if (!first) out += ',';
            first = false;
            out += '[';
            append_int(out, defs.tag(name));
            out += ',';
            append_json(out, prompt);
            out += ']';
        }
        out += "]}";
    }

    const Drawing& drawing_;
    std::function<void(std::string_view)> sink_;
    Styles styles_;
    BlockPlan plan_;
    Numbers numbers_;
    std::vector<std::size_t> cuts_;  // model space's parts: [cuts_[k], cuts_[k + 1])
};

std::string file_title(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "Drawing" : name;
}

}  // namespace

// The script's bytes, built in from hostsim/viewer.js.
extern const char viewer_script_bytes[];
extern const std::size_t viewer_script_bytes_size;

std::string_view viewer_script() { return std::string_view(viewer_script_bytes, viewer_script_bytes_size); }

std::string html_text(const Drawing& drawing, const std::string& title) {
    std::string text;
    Page(drawing, [&](std::string_view chunk) { text.append(chunk); }).write(title);
    return text;
}

bool save_html(const Drawing& drawing, const std::string& path, std::string& error) {
    FileWriter file;
    if (!file.open(path, error)) return false;
    Page(drawing, [&](std::string_view chunk) {
        file.write(chunk);
        file.flush_if_full();
    }).write(file_title(path));
    return file.commit(error);
}

}  // namespace hostsim
