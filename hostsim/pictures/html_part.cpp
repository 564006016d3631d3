// One part of the viewer page's model space: its inserts as columns of
// kinds, attribute layouts, places and texts, the other entities as
// shapes, and the extent of what it draws.
#include "hostsim/pictures/html_data.h"

namespace hostsim::page {

Part::Part(const Drawing& drawing, const Styles& styles, const BlockPlan& plan, const Numbers& numbers)
    : plan_(plan), tables_(styles, numbers), reader_(drawing, styles), inserted_(drawing.block_count(), false) {
    tables_.set_base(true, 0, 0);
}

void Part::read(const ModelSpace& model, std::size_t first, std::size_t end) {
    const Range range{model, first, end};
    reader_.read(
        range, false, [&](const Shape& s) { shape(s); }, [&] { close(); });
    close();
}

void Part::write(const std::function<void(std::string_view)>& sink) {
    std::string out = "{";
    tables_.write(out);
    out += ",\n\"kinds\":[";
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
        const Kind& kind = kinds_[k];
        if (k > 0) out += ',';
        out += '[';
        append_int(out, kind.block);
        out += ',';
        append_numbers(out, {kind.sx, kind.sy, kind.rotation});
        out += ',';
        append_int(out, kind.pen);
        out += ']';
    }
    out += "],\n\"layouts\":[";
    for (std::size_t k = 0; k < layout_order_.size(); ++k) out += (k > 0 ? ",[" : "[") + layout_order_[k] + "]";
    out += "],\n\"shapes\":[";
    sink(out);
    sink(shapes_);
    sink("]}");
    std::string().swap(shapes_);
}

int Part::kind(const Shape& s) {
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
void Part::close() {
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

void Part::shape(const Shape& s) {
    Box part{0, 0, 0, 0};
    const bool insert = s.kind == Shape::Kind::insert;
    const bool of_insert = s.kind == Shape::Kind::text && open_ && same_upper(s.type, "ATTRIB");
    const Fit where = insert && !plan_.drawable(s.block) ? Fit::none : plan_.fit(s, 0, 0, part);
    if (where == Fit::beyond) {
        ++beyond_;
        if (!of_insert) close();
        return;
    }
    if (where == Fit::inside) {
        if (drawn_) box_.add(part);
        else box_ = part;
        drawn_ = true;
    }
    if (of_insert) {
        attribute(s);
        return;
    }
    close();
    if (insert) {
        if (!plan_.drawable(s.block)) return;
        inserted_[static_cast<std::size_t>(s.block)] = true;
        ik_.push_back(kind(s));
        x_.push_back(s.x);
        y_.push_back(s.y);
        z_.push_back(std::isfinite(s.z) ? s.z : 0);
        il_.push_back(0);
        // Only a point node's attributes are a point's: those of any other
        // block (a title block's) are drawn as the texts they are.
        if (s.node && s.attributes) {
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

void Part::attribute(const Shape& s) {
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
    tables_.text_style(out, s);
    out += ',';
    append_int(out, tables_.pen(s.pen));
    out += ']';
    append_utf8(texts_, s.text);
    texts_ += '\n';
    ++text_count_;
}

}  // namespace hostsim::page
