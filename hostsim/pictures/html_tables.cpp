// The viewer page's data in text: JSON strings, and the tables of pens,
// dashes and tags that a part of the data refers to, with the shapes that
// refer to them.
#include <algorithm>

#include "hostsim/pictures/html_data.h"

namespace hostsim::page {

void append_json(std::string& out, std::string_view text) {
    out += '"';
    const std::size_t start = out.size();
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            // Not plain ASCII: made valid UTF-8 first, then escaped.
            out.resize(start);
            // Control characters come back as spaces, so the loop below needs no escape for a
            // newline or a tab, which JSON forbids raw in a string.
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

// A pen is a triple of colour, dash and layer, and the number returned is its place in pens_, so
// equal triples share one entry. A linetype of 0 or more makes dash a place in dashes_; the two
// negative values refer to no pattern.
int Tables::pen(const Pen& pen) {
    int dash = pen.linetype == linetype_by_block ? -2 : -1;
    if (pen.linetype >= 0) {
        std::string pattern;
        // The scale is worked into the pattern: 0.5,-0.25 at scale 2 becomes 1,-0.5. One linetype
        // at two scales thus takes two entries, and two linetypes that come to the same text share
        // one.
        for (double d : styles_.linetypes()[static_cast<std::size_t>(pen.linetype)].pattern) {
            if (!pattern.empty()) pattern += ',';
            append_number(pattern, d * pen.linetype_scale);
        }
        // The size before the push is the place the new entry gets. The map keeps its own copy of
        // the key, so the pattern can be moved away afterwards.
        const auto [known, added] = dash_index_.try_emplace(pattern, static_cast<int>(dashes_.size()));
        if (added) dashes_.push_back(std::move(pattern));
        dash = known->second;
    }
    const std::array<int, 3> key{pen.colour, dash, pen.layer};
    if (last_pen_ >= 0 && pens_[static_cast<std::size_t>(last_pen_)] == key) return last_pen_;
    const auto [known, added] = pen_index_.try_emplace(key, static_cast<int>(pens_.size()));
    if (added) pens_.push_back(key);
    last_pen_ = known->second;
    return last_pen_;
}

int Tables::tag(std::string_view name) {
    const auto [known, added] = tag_index_.try_emplace(std::string(name), static_cast<int>(tags_.size()));
    if (added) tags_.emplace_back(name);
    return known->second;
}

// Texts in shape and the attributes in Part::attribute both go through here, so their five numbers
// stand in one order.
void Tables::text_style(std::string& out, const Shape& s) const {
    length(out, s.height);
    out += ',';
    append_numbers(out, {s.rotation, s.width});
    out += ',';
    append_int(out, s.align);
    out += ',';
    append_int(out, s.valign);
}

void Tables::shape(std::string& out, const Shape& s) {
    using K = Shape::Kind;
    const int p = pen(s.pen);
    // Leaves a comma behind, so the first field of each case is written without one.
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
                append_numbers(out, {s.start, s.end});
            }
            break;
        case K::region: {
            head(8);
            out += s.solid ? '1' : '0';
            std::size_t begin = 0;
            // loop_ends counts numbers, not points: ends 12 and 21 give loops of 4 and 3 points,
            // each led by its count so that a reader knows where the next begins. The ends must
            // rise and stay within points.
            for (const std::size_t end : s.loop_ends) {
                out += ',';
                append_int(out, static_cast<long long>((end - begin) / 3));
                for (std::size_t k = begin; k + 2 < end; k += 3) {
                    out += ',';
                    point(s.points[k], s.points[k + 1]);
                    out += ',';
                    append_number(out, s.points[k + 2]);
                }
                begin = end;
            }
            break;
        }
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
            text_style(out, s);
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
            append_numbers(out, {s.sx, s.sy, s.rotation});
            break;
        case K::none: return;
    }
    out += ']';
}

// Shapes refer to entries by their place, so the order here must stay that of pens_, dashes_ and
// tags_, and the last call of pen, tag or shape must come before this one.
void Tables::write(std::string& out) const {
    out += "\"pens\":[";
    for (std::size_t k = 0; k < pens_.size(); ++k) {
        if (k > 0) out += ',';
        out += '[';
        append_int(out, pens_[k][0]);
        out += ',';
        append_int(out, pens_[k][1]);
        out += ',';
        append_int(out, pens_[k][2]);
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

}  // namespace hostsim::page
