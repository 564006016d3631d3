// The viewer page: its HTML around the drawing's data (html_data.h says
// what the data holds: a JSON object and the binary columns of the
// inserts beside it) and the embedded viewer script. Model space is cut
// into parts that are read side by side on the host's thread pool, and the
// page is written in chunks, part by part, so that a big drawing is never
// held as one text.
#include "hostsim/pictures/html.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "hostsim/pictures/html_data.h"
#include "hostsim/system/file_writer.h"
#include "hostsim/system/thread_pool.h"

namespace hostsim {

namespace {

using page::append_int;
using page::append_json;
using page::append_numbers;
using page::Numbers;
using page::Part;
using page::Tables;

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
        std::uint64_t beyond = plan_.beyond_reach();
        for (const auto& part : parts) beyond += part->beyond_reach();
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
        append_xml(out, title);
        out += "</title>\n</head>\n<body>\n<script type=\"application/json\" id=\"drawing\">\n{\"format\":1,\"origin\":[";
        append_numbers(out, {numbers_.origin_x, numbers_.origin_y});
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
        // The entities the page cannot draw, by type, as the SVG counts them.
        TypeCounts model_not_drawn;
        std::vector<bool> inserted(drawing_.block_count(), false);
        for (const auto& part : parts) {
            for (const auto& [type, count] : part->not_drawn()) model_not_drawn[type] += count;
            for (std::size_t index = 0; index < inserted.size(); ++index) {
                if (part->inserted()[index]) inserted[index] = true;
            }
        }
        const TypeCounts not_drawn = blocks_not_drawn(plan_, std::move(model_not_drawn), inserted);
        out += "],\n\"notDrawn\":{";
        for (const auto& [type, count] : not_drawn) {
            if (out.back() != '{') out += ',';
            append_json(out, type);
            out += ':';
            append_int(out, static_cast<std::int64_t>(count));
        }
        out += "},\n";
        grounds(out);
        out += ",\n\"blocks\":[";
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
        }
        std::vector<const Part*> read;
        for (const auto& part : parts) read.push_back(part.get());
        const page::Columns columns(read, numbers_);
        out += "],\n\"columns\":";
        columns.describe(out);
        out += ",\n\"notes\":[";
        if (beyond > 0) append_json(out, beyond_reach_note(beyond));
        if (!not_drawn.empty()) {
            if (beyond > 0) out += ',';
            append_json(out, not_drawn_note(not_drawn));
        }
        // The columns' base64 holds no "<": nothing in it can end its element.
        out += "]}\n</script>\n<script type=\"application/octet-stream\" id=\"columns\">\n";
        sink_(out);
        out.clear();
        columns.write_places(sink_);
        out += "\n</script>\n<script>\n";
        out.append(viewer_script());
        out += "\n</script>\n<script type=\"application/octet-stream\" id=\"details\">\n";
        sink_(out);
        out.clear();
        columns.write_details(sink_);
        parts.clear();
        out += "\n</script>\n</body>\n</html>\n";
        sink_(out);
    }

private:
    // "grounds", "palettes" and "layers".
    void grounds(std::string& out) const {
        const Ground both[2] = {Ground::light, Ground::dark};
        out += "\"grounds\":[";
        for (const Ground ground : both) {
            if (ground == Ground::dark) out += ',';
            out += '"' + colour_text(ground_colour(ground)) + '"';
        }
        out += "],\"palettes\":[";
        for (const Ground ground : both) {
            out += ground == Ground::dark ? ",[null" : "[null";
            for (int index = 1; index <= 255; ++index) out += ",\"" + colour_text(shown_colour(index, ground)) + '"';
            out += ']';
        }
        out += "],\n\"layers\":[";
        bool first = true;
        for (const Styles::Layer& layer : styles_.layers()) {
            if (!first) out += ',';
            first = false;
            out += '[';
            append_json(out, layer.name);
            out += ',';
            append_int(out, layer.colour);
            out += layer.hidden ? ",1]" : ",0]";
        }
        out += ']';
    }

    // Model space in count parts. Cuts fall before a main entity, never
    // inside an insert's attributes or a polyline's vertices.
    void cut_parts(std::size_t count) {
        const ModelSpace& model = drawing_.model();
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
        const ModelSpace& model = drawing_.model();
        const std::size_t count = cuts_.size() - 1;
        std::vector<Box> boxes(count, Box{0, 0, 0, 0});
        std::vector<char> found(count, 0);
        run_parts(pool, count, [&](std::size_t k) {
            // Gathered apart and stored once: threads writing side by side
            // into one vector would contend for its cache lines.
            Box box{0, 0, 0, 0};
            bool any = false;
            for (std::size_t position = cuts_[k]; position < cuts_[k + 1]; ++position) {
                // A POLYLINE's own point holds only its elevation; its
                // vertices tell where it is.
                if (same_upper(drawing_.type_of(model[position]), "POLYLINE")) continue;
                const auto at = drawing_.point_of(model[position], group::first_point);
                // What lies beyond the pictures' reach is left out of them.
                if (!at || !(std::fabs((*at)[0]) <= picture_reach) || !(std::fabs((*at)[1]) <= picture_reach)) continue;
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
                Box extent{0, 0, 0, 0};
                if (plan_.fit(s, plan_.base_x(index), plan_.base_y(index), extent) == Fit::beyond) return;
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

// The script's bytes, built in from hostsim/pictures/viewer.js.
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
