// The SVG picture of a drawing.
//
// Blocks become <g> definitions drawn in their own coordinates; model space
// is one group flipped to the drawing's y-up axes, with coordinates taken
// relative to the extent's corner so that survey coordinates keep their
// precision. Inserts are <use> references to their block; texts are flipped
// back upright where they stand. The picture fills its window (a viewBox,
// 100% wide and high); continuous lines are a pixel wide at any size,
// dashed ones a pixel at the full view, since their dashes are lengths in
// the drawing. Colours by block reach a block's members through the
// `color` that their <use> sets, and each colour is shown as it stands out
// on the white ground. The labels of a point (its attributes) are placed
// where they cover no other (labels.h), each point's in a group of their
// own turned upright, their sizes shared as classes of one style sheet at
// the end. The dots of the points come last, above their markers.
//
// The inserts of model space draw block members within member_budget:
// the first insert that would take more draws a part of its block, a
// <g id="pN"> after the model space group that holds as many of the
// block's members as the budget has left and a <use> of the next such
// part (pN+1, a level deeper) for the insert that does not fit; the
// inserts after it draw nothing. Only the blocks that the picture draws
// are defined, after the parts, and each definition is paid for from the
// budget too: a browser builds the nested <use> elements of a definition
// whether or not anything draws it. Notes at the top left say what the
// picture leaves out.
#include "hostsim/pictures/svg.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "hostsim/pictures/scene.h"
#include "hostsim/pictures/labels.h"
#include "hostsim/system/file_writer.h"
#include "hostsim/system/progress.h"

namespace hostsim {

namespace {

class Picture {
public:
    // The picture goes to sink in chunks, so a big drawing is never held
    // as one text.
    Picture(const Drawing& drawing, std::function<void(std::string_view)> sink)
        : drawing_(drawing), sink_(std::move(sink)), styles_(drawing), plan_(drawing, styles_),
          remaining_(member_budget(drawing)) {}

    void draw() {
        std::uint64_t beyond = plan_.beyond_reach();
        TypeCounts not_drawn;
        box_ = model_extent(drawing_, styles_, plan_, beyond, not_drawn);
        const double width = box_.max_x - box_.min_x;
        const double height = box_.max_y - box_.min_y;
        const double margin = std::max(width, height) * 0.03;
        const double view_w = width + 2 * margin;
        const double view_h = height + 2 * margin;
        origin_x_ = box_.min_x;
        origin_y_ = box_.min_y;
        // A dashed line is a pixel wide when the whole picture spans some
        // 1200 pixels.
        dash_width_ = std::max(view_w, view_h) / 1200;

        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        // The view box, and the white ground behind the drawing over all of it.
        const double view[4] = {-margin, -(height + margin), view_w, view_h};
        out_ += " width=\"100%\" height=\"100%\" viewBox=\"";
        for (int i = 0; i < 4; ++i) {
            if (i > 0) out_ += ' ';
            number(view[i]);
        }
        out_ += "\">\n";
        out_ += "<style>"
                "line,path,circle,polyline,polygon{vector-effect:non-scaling-stroke}"
                ".d{vector-effect:none}"
                "text,.f{fill:currentColor;stroke:none}"
                "text{font-family:DejaVu Sans,Arial,sans-serif;white-space:pre}"
                "</style>\n";
        static const char* const ground[4] = {"<rect x=\"", "\" y=\"", "\" width=\"", "\" height=\""};
        for (int i = 0; i < 4; ++i) {
            out_ += ground[i];
            number(view[i]);
        }
        out_ += "\" fill=\"white\"/>\n";
        defined_.assign(drawing_.block_count(), false);
        out_ += "<g transform=\"scale(1,-1)\" color=\"#000000\" fill=\"none\" stroke=\"currentColor\" "
                "stroke-width=\"1\">\n";
        in_model_ = true;
        gather_points();
        reader().read(
            drawing_.model(), false, [&](const Shape& shape) { this->shape(shape); }, [&] { labels(); });
        labels();
        dots();
        out_ += "</g>\n";
        label_styles();
        parts();
        out_ += "<defs>\n";
        for (std::size_t index = 0; index < drawing_.block_count(); ++index) {
            if (defined_[index]) block(static_cast<std::int32_t>(index));
        }
        out_ += "</defs>\n";
        std::vector<std::string> notes;
        if (beyond > 0) notes.push_back(beyond_reach_note(beyond));
        if (members_ > drawn_) notes.push_back(member_budget_note(members_, drawn_));
        if (!not_drawn.empty()) notes.push_back(not_drawn_note(not_drawn));
        // Some 14 pixels high when the picture spans 1000.
        const double size = std::max(view_w, view_h) / 70;
        for (std::size_t k = 0; k < notes.size(); ++k) {
            out_ += "<text x=\"";
            number(view[0] + size / 2);
            out_ += "\" y=\"";
            number(view[1] + size * 1.4 * static_cast<double>(k + 1));
            out_ += "\" font-size=\"";
            number(size);
            out_ += "\" color=\"#a04000\">";
            append_xml(out_, notes[k]);
            out_ += "</text>\n";
        }
        out_ += "</svg>\n";
        sink_(out_);
        out_.clear();
    }

private:
    ShapeReader& reader() {
        if (!reader_) reader_.emplace(drawing_, styles_);
        return *reader_;
    }

    // Browsers read SVG numbers in single precision: nothing beyond 1e30.
    void number(double value) { append_number(out_, std::clamp(value, -1e30, 1e30)); }
    // x and y of model space relative to the extent's corner; blocks keep
    // their own coordinates less their base point.
    void x(double value) { number(in_model_ ? value - origin_x_ : value - base_x_); }
    void y(double value) { number(in_model_ ? value - origin_y_ : value - base_y_); }
    void point(double px, double py) {
        x(px);
        out_ += ',';
        y(py);
    }

    void block(std::int32_t index) {
        if (!plan_.drawable(index)) return;  // inserts itself: not drawable
        in_model_ = false;
        base_x_ = plan_.base_x(index);
        base_y_ = plan_.base_y(index);
        out_ += "<g id=\"b" + std::to_string(index) + "\">\n";
        reader().read(
            drawing_.block(index).entities, true, [&](const Shape& shape) { this->shape(shape); }, [] {});
        out_ += "</g>\n";
    }

    enum class Ink { stroke, fill, colour };

    // The colour of a shape, and its dashes (stroke) or its fill (fill).
    void pen(const Pen& pen, Ink ink) {
        if (pen.colour != by_block && !(in_model_ && pen.colour == 7)) {
            out_ += " color=\"" + colour_text(shown_colour(pen.colour, Ground::light)) + "\"";
        }
        if (ink == Ink::fill) out_ += " class=\"f\"";
        if (ink != Ink::stroke) return;
        if (pen.linetype < 0) return;
        const Linetype& type = styles_.linetypes()[static_cast<std::size_t>(pen.linetype)];
        out_ += " class=\"d\" stroke-width=\"";
        number(dash_width_);
        out_ += "\" stroke-dasharray=\"";
        bool first = true;
        for (double length : type.pattern) {
            if (!first) out_ += ' ';
            first = false;
            // A dot is drawn as a dash of a tenth of the line's width.
            number(length == 0 ? dash_width_ / 10 : std::fabs(length) * pen.linetype_scale);
        }
        out_ += "\"";
    }

    void shape(const Shape& s) {
        using K = Shape::Kind;
        Box box{0, 0, 0, 0};
        if (plan_.fit(s, in_model_ ? 0 : base_x_, in_model_ ? 0 : base_y_, box) == Fit::beyond) return;
        if (open_) {
            if (s.kind == K::text && same_upper(s.type, "ATTRIB")) {
                attribute(s);
                return;
            }
            labels();
        }
        switch (s.kind) {
            case K::polyline: polyline(s); break;
            case K::region: region(s); break;
            case K::circle:
                out_ += "<circle cx=\"";
                x(s.x);
                out_ += "\" cy=\"";
                y(s.y);
                out_ += "\" r=\"";
                number(s.radius);
                out_ += "\"";
                pen(s.pen, Ink::stroke);
                out_ += "/>\n";
                break;
            case K::arc: {
                const double from = s.start * pi / 180;
                double to = s.end * pi / 180;
                while (to <= from) to += 2 * pi;
                out_ += "<path d=\"M";
                point(s.x + s.radius * std::cos(from), s.y + s.radius * std::sin(from));
                out_ += "A";
                number(s.radius);
                out_ += ',';
                number(s.radius);
                out_ += to - from > pi ? " 0 1,1 " : " 0 0,1 ";
                point(s.x + s.radius * std::cos(to), s.y + s.radius * std::sin(to));
                out_ += "\"";
                pen(s.pen, Ink::stroke);
                out_ += "/>\n";
                break;
            }
            case K::fill:
                out_ += "<polygon points=\"";
                for (std::size_t k = 0; k + 1 < s.points.size(); k += 2) {
                    if (k > 0) out_ += ' ';
                    point(s.points[k], s.points[k + 1]);
                }
                out_ += "\"";
                pen(s.pen, same_upper(s.type, "3DFACE") ? Ink::stroke : Ink::fill);
                out_ += "/>\n";
                break;
            case K::point:
                // A point entity: a dot of a few pixels at any size.
                out_ += "<path d=\"M";
                point(s.x, s.y);
                out_ += "h0\" stroke-width=\"3\" stroke-linecap=\"round\"";
                pen(s.pen, Ink::stroke);
                out_ += "/>\n";
                break;
            case K::text: text(s); break;
            case K::insert: insert(s); break;
            case K::none: break;
        }
        if (out_.size() >= (std::size_t{1} << 20)) {
            sink_(out_);
            out_.clear();
        }
    }

    // The vertices p[begin, end) (x, y, bulge of each) as path data from
    // its M: straight segments, and arcs where a vertex has a bulge (the
    // tangent of a quarter of the arc's angle, positive counter-clockwise).
    void vertices(const std::vector<double>& p, std::size_t begin, std::size_t end, bool closed) {
        const std::size_t count = (end - begin) / 3;
        out_ += 'M';
        point(p[begin], p[begin + 1]);
        const std::size_t segments = closed ? count : count - 1;
        for (std::size_t k = 0; k < segments; ++k) {
            const std::size_t at = begin + 3 * k, next = begin + 3 * ((k + 1) % count);
            const double bulge = p[at + 2];
            const double ex = p[next], ey = p[next + 1];
            const double chord = std::hypot(ex - p[at], ey - p[at + 1]);
            const double radius = chord * (1 + bulge * bulge) / (4 * std::fabs(bulge));
            // An arc too flat to tell from its chord is drawn as the chord.
            if (bulge == 0 || chord == 0 || !(radius <= picture_reach)) {
                if (closed && next == begin) {
                    out_ += 'Z';
                    break;
                }
                out_ += 'L';
                point(ex, ey);
                continue;
            }
            out_ += 'A';
            number(radius);
            out_ += ',';
            number(radius);
            out_ += std::fabs(bulge) > 1 ? " 0 1," : " 0 0,";
            out_ += bulge > 0 ? "1 " : "0 ";
            point(ex, ey);
        }
    }

    void polyline(const Shape& s) {
        out_ += "<path d=\"";
        vertices(s.points, 0, s.points.size(), s.closed);
        out_ += "\"";
        pen(s.pen, Ink::stroke);
        out_ += "/>\n";
    }

    // A HATCH: its loops as one path, filled by the non-zero rule (its
    // islands run the other way round) or, for a pattern, outlined.
    void region(const Shape& s) {
        out_ += "<path d=\"";
        std::size_t begin = 0;
        for (const std::size_t end : s.loop_ends) {
            vertices(s.points, begin, end, true);
            begin = end;
        }
        out_ += "\"";
        pen(s.pen, s.solid ? Ink::fill : Ink::stroke);
        out_ += "/>\n";
    }

    // An insert of model space within what is left of the budget; in a
    // block, its <use>.
    void insert(const Shape& s) {
        if (!plan_.drawable(s.block)) return;
        if (in_model_ && s.node) {
            dots_.push_back(s.x - origin_x_);
            dots_.push_back(s.y - origin_y_);
            open_ = true;
            at_x_ = s.x;
            at_y_ = s.y;
        }
        if (!in_model_) return use(s, "b" + std::to_string(s.block));
        members_ = std::min(BlockPlan::member_limit, members_ + plan_.members(s.block));
        if (remaining_ == 0) return;
        const std::uint64_t cost = std::min(BlockPlan::member_limit, plan_.cost(s.block, 1) + definitions(s.block));
        if (cost <= remaining_) {
            remaining_ -= cost;
            define(s.block);
            drawn_ += plan_.members(s.block);
            return use(s, "b" + std::to_string(s.block));
        }
        // Too big for what is left: a part of its block, as much as is.
        use(s, "p" + std::to_string(parts_.size()));
        parts_.push_back({s.block, remaining_});
        remaining_ = 0;
    }

    // The parts of blocks that inserts too big for the budget draw, each
    // ending in a part of the block its last insert inserts.
    void parts() {
        if (parts_.empty()) return;
        out_ += "<defs>\n";
        for (std::size_t k = 0; k < parts_.size(); ++k) {
            const auto [index, budget] = parts_[k];
            in_model_ = false;
            base_x_ = plan_.base_x(index);
            base_y_ = plan_.base_y(index);
            out_ += "<g id=\"p" + std::to_string(k) + "\">\n";
            // Part k stands k + 1 deep: p0's members are drawn by an insert
            // of model space, each part's last insert draws the next.
            const std::uint64_t depth = k + 1;
            std::uint64_t left = budget;
            bool full = false;
            reader().read(
                drawing_.block(index).entities, true,
                [&](const Shape& s) {
                    Box box{0, 0, 0, 0};
                    if (full || plan_.fit(s, base_x_, base_y_, box) == Fit::beyond) return;
                    const bool nested = s.kind == Shape::Kind::insert;
                    if (nested && !plan_.drawable(s.block)) return;
                    const std::uint64_t cost =
                        nested ? std::min(BlockPlan::member_limit,
                                          depth + plan_.cost(s.block, depth + 1) + definitions(s.block))
                               : depth;
                    if (cost <= left) {
                        left -= cost;
                        if (nested) define(s.block);
                        drawn_ += 1 + (nested ? plan_.members(s.block) : 0);
                        shape(s);
                        return;
                    }
                    // The insert itself is a member, its part the rest.
                    full = true;
                    if (nested && left >= depth) {
                        use(s, "p" + std::to_string(parts_.size()));
                        parts_.push_back({s.block, left - depth});
                        drawn_ += 1;
                    }
                },
                [] {});
            out_ += "</g>\n";
        }
        out_ += "</defs>\n";
    }

    // What defining block index costs: each block it leads to, itself
    // included, not yet defined, as a browser builds its definition once.
    std::uint64_t definitions(std::int32_t index) {
        if (defined_[static_cast<std::size_t>(index)]) return 0;
        std::uint64_t cost = 0;
        walk(index, [&](std::int32_t block) { cost = std::min(BlockPlan::member_limit, cost + plan_.cost(block, 1)); });
        for (const std::int32_t block : walked_) seen_[static_cast<std::size_t>(block)] = false;
        return cost;
    }
    // Defines block index and the blocks it leads to.
    void define(std::int32_t index) {
        if (defined_[static_cast<std::size_t>(index)]) return;
        walk(index, [&](std::int32_t block) { defined_[static_cast<std::size_t>(block)] = true; });
        for (const std::int32_t block : walked_) seen_[static_cast<std::size_t>(block)] = false;
    }
    // Calls each(block) for index and every drawable block it leads to
    // that is not yet defined, each once, with a stack of its own.
    template <typename Each>
    void walk(std::int32_t index, const Each& each) {
        seen_.resize(drawing_.block_count(), false);
        walked_.clear();
        std::vector<std::int32_t> stack{index};
        while (!stack.empty()) {
            const std::int32_t block = stack.back();
            stack.pop_back();
            const auto at = static_cast<std::size_t>(block);
            if (!plan_.drawable(block) || defined_[at] || seen_[at]) continue;
            seen_[at] = true;
            walked_.push_back(block);
            each(block);
            for (const std::int32_t inner : plan_.inserts(block)) stack.push_back(inner);
        }
    }

    // A <use> of the group id for the insert s.
    void use(const Shape& s, const std::string& id) {
        out_ += "<use xlink:href=\"#" + id + "\"";
        placed(s);
        if (s.sx != 1 || s.sy != 1) {
            out_ += " scale(";
            number(s.sx);
            out_ += ',';
            number(s.sy);
            out_ += ")";
        }
        out_ += "\"";
        pen(s.pen, Ink::colour);
        out_ += "/>\n";
    }

    // Every point's place, for its labels to keep clear of: an insert of
    // model space that attributes follow.
    void gather_points() {
        const auto& model = drawing_.model();
        for (std::size_t k = 0; k + 1 < model.size(); ++k) {
            if (!same_upper(drawing_.type_of(model[k]), "INSERT") || !same_upper(drawing_.type_of(model[k + 1]), "ATTRIB")) {
                continue;
            }
            const auto at = drawing_.point_of(model[k], group::first_point);
            if (at && std::isfinite((*at)[0]) && std::isfinite((*at)[1])) placer_.add_point((*at)[0], (*at)[1]);
        }
    }

    // An attribute of the point being read, kept until its last.
    void attribute(const Shape& s) {
        if (attributes_.size() == held_) attributes_.emplace_back();
        Attribute& a = attributes_[held_++];
        a.text.assign(s.text);
        a.pen = s.pen;
        a.label = Label{s.x, s.y, s.height, s.rotation, s.width, s.align, s.valign, {}};
    }

    // The labels of the point read last, placed where they are free, in a
    // group turned upright.
    void labels() {
        if (!open_) return;
        open_ = false;
        placed_.clear();
        for (std::size_t k = 0; k < held_; ++k) {
            attributes_[k].label.text = attributes_[k].text;
            placed_.push_back(attributes_[k].label);
        }
        const std::size_t shown = placer_.place(at_x_, at_y_, placed_);
        held_ = 0;
        if (shown == 0) return;
        out_ += "<g transform=\"scale(1,-1)\" class=\"s";
        out_ += std::to_string(size_class(placed_[0].height / cap_height));
        out_ += "\">\n";
        for (std::size_t k = 0; k < shown; ++k) label(placed_[k], attributes_[k].pen, placed_[0].height);
        out_ += "</g>\n";
    }

    // One label in its point's upright group, whose font size is that of
    // a label height high.
    void label(const Label& l, const Pen& pen, double height) {
        out_ += "<text";
        if (l.rotation == 0 && l.width == 1) {
            out_ += " x=\"";
            number(l.x - origin_x_);
            out_ += "\" y=\"";
            number(origin_y_ - l.y);
            out_ += "\"";
        } else {
            out_ += " transform=\"translate(";
            number(l.x - origin_x_);
            out_ += ',';
            number(origin_y_ - l.y);
            out_ += ") rotate(";
            number(-l.rotation);
            out_ += ") scale(";
            number(l.width);
            out_ += ",1)\"";
        }
        if (l.height != height) {
            out_ += " font-size=\"";
            number(l.height / cap_height);
            out_ += "\"";
        }
        alignment(l.align, l.valign);
        this->pen(pen, Ink::colour);
        out_ += ">";
        append_xml(out_, l.text);
        out_ += "</text>\n";
    }

    void alignment(int align, int valign) {
        if (align == 1 || align == 4) out_ += " text-anchor=\"middle\"";
        if (align == 2) out_ += " text-anchor=\"end\"";
        if (valign == 2 || align == 4) out_ += " dominant-baseline=\"central\"";
        if (valign == 3) out_ += " dominant-baseline=\"hanging\"";
    }

    // The class of labels of a font size, added when new.
    std::size_t size_class(double size) {
        const auto found = sizes_.find(size);
        if (found != sizes_.end()) return found->second;
        const std::size_t index = sizes_.size();
        sizes_.emplace(size, index);
        return index;
    }
    void label_styles() {
        if (sizes_.empty()) return;
        out_ += "<style>";
        for (const auto& [size, index] : sizes_) {
            out_ += ".s" + std::to_string(index) + "{font-size:";
            number(size);
            out_ += "px}";
        }
        out_ += "</style>\n";
    }

    // The start of the transform that stands s at its place, turned by its
    // rotation: the attribute is left open for what follows.
    void placed(const Shape& s) {
        out_ += " transform=\"translate(";
        point(s.x, s.y);
        out_ += ")";
        if (s.rotation != 0) {
            out_ += " rotate(";
            number(s.rotation);
            out_ += ")";
        }
    }

    void text(const Shape& s) {
        out_ += "<text";
        placed(s);
        out_ += " scale(";
        number(s.width);
        out_ += ",-1)\" font-size=\"";
        number(s.height / cap_height);
        out_ += "\"";
        alignment(s.align, s.valign);
        pen(s.pen, Ink::colour);
        out_ += ">";
        append_xml(out_, s.text);
        out_ += "</text>\n";
    }

    // The dot of each point, a few pixels across at any size, drawn above
    // everything so that no marker hides it.
    void dots() {
        if (dots_.empty()) return;
        out_ += "<g stroke=\"#e00000\" stroke-width=\"5\" stroke-linecap=\"round\">\n";
        for (std::size_t k = 0; k < dots_.size(); k += 2) {
            if (k % 2000 == 0) out_ += k == 0 ? "<path d=\"" : "\"/>\n<path d=\"";
            out_ += 'M';
            number(dots_[k]);
            out_ += ',';
            number(dots_[k + 1]);
            out_ += "h0";
        }
        out_ += "\"/>\n</g>\n";
    }

    const Drawing& drawing_;
    std::function<void(std::string_view)> sink_;
    Styles styles_;
    BlockPlan plan_;
    std::optional<ShapeReader> reader_;
    std::string out_;
    Box box_{0, 0, 0, 0};
    double origin_x_ = 0, origin_y_ = 0;
    double base_x_ = 0, base_y_ = 0;
    double dash_width_ = 1;
    bool in_model_ = false;
    std::vector<double> dots_;  // points' positions, relative to the origin
    // The attributes of the insert being read, as labels to place.
    struct Attribute {
        std::string text;
        Pen pen;
        Label label;
    };
    LabelPlacer placer_;
    bool open_ = false;              // an insert's attributes are being read
    double at_x_ = 0, at_y_ = 0;     // its insertion point
    std::vector<Attribute> attributes_;  // its attributes, the first held_ of them
    std::size_t held_ = 0;
    std::vector<Label> placed_;
    std::map<double, std::size_t> sizes_;  // font sizes of labels -> their class
    std::uint64_t remaining_;    // of the budget, what model space may still spend
    std::uint64_t members_ = 0;  // block members the inserts of model space draw
    std::uint64_t drawn_ = 0;    // of which the picture draws
    std::vector<bool> defined_;        // per block: its definition is written
    std::vector<bool> seen_;           // per block: met in the walk under way
    std::vector<std::int32_t> walked_;  // the blocks that walk met
    // The parts of blocks to write: the block and the budget it spends.
    std::vector<std::pair<std::int32_t, std::uint64_t>> parts_;
};

}  // namespace

std::string svg_text(const Drawing& drawing) {
    std::string text;
    Picture(drawing, [&](std::string_view chunk) { text.append(chunk); }).draw();
    return text;
}

std::string svg_advice(const Drawing& drawing) {
    const std::size_t entities = drawing.model().size();
    if (entities <= svg_quick_entities) return "";
    return "The drawing has " + std::to_string(entities) +
           " entities, more than a browser shows quickly as SVG: for a drawing of this size the viewer page "
           "(--html) is the better picture.";
}

bool save_svg(const Drawing& drawing, const std::string& path, std::string& error) {
    FileWriter file;
    if (!file.open(path, error)) return false;
    Progress progress("Writing " + path, 0);
    std::uint64_t written = 0;
    Picture(drawing, [&](std::string_view chunk) {
        file.write(chunk);
        file.flush_if_full();
        written += chunk.size();
        progress.update_coarse(written);
    }).draw();
    if (!file.commit(error)) return false;
    progress.finish();
    return true;
}

}  // namespace hostsim
