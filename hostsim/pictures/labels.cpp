// Labels placed where they are free (labels.h), and the widths of texts.
#include "hostsim/pictures/labels.h"

#include <algorithm>
#include <cmath>

#include "hostsim/drawing/geometry.h"

namespace hostsim {

namespace {

// The advances of DejaVu Sans for the characters 32 to 126, in thousandths
// of an em (its own metrics, as a browser measures them).
constexpr unsigned short advances[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  //  !"#$%&'()*+,-./
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,  // 0-9 :;<=>?
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787, // @A-O
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,  // P-Z [\]^_
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,  // `a-o
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838,       // p-z {|}~
};

// How far the letters of a font of size 1 reach above and below the
// baseline, accents and descenders with them.
constexpr double ascent = 0.8, descent = 0.25;

}  // namespace

double text_width(std::string_view text) {
    double width = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126) width += advances[u - 32];
        else if (u >= 0xc0 || u < 0x80) width += 1000;  // the lead byte of a character outside ASCII
    }
    return width / 1000;
}

Box label_box(const Label& l) {
    const double size = l.height / cap_height;
    const double length = text_width(l.text) * size * l.width;
    const double left = l.align == 2 ? -length : (l.align == 1 || l.align == 4) ? -length / 2 : 0;
    // The baseline from the anchor, as the SVG aligns its texts: central
    // for the middle, hanging for the top, alphabetic otherwise.
    const double base = (l.valign == 2 || l.align == 4) ? -0.35 * size : l.valign == 3 ? -0.8 * size : 0;
    const double bottom = base - descent * size, top = base + ascent * size;
    const double r = l.rotation * pi / 180, c = std::cos(r), s = std::sin(r);
    Box box{l.x, l.y, l.x, l.y};
    bool first = true;
    for (const double u : {left, left + length}) {
        for (const double v : {bottom, top}) {
            const double x = l.x + u * c - v * s, y = l.y + u * s + v * c;
            if (first) box = Box{x, y, x, y};
            else box.add(x, y);
            first = false;
        }
    }
    return box;
}

void LabelPlacer::start(double height) {
    // Cells some eight labels high; a dot's box a quarter of one.
    cell_ = 8 * height;
    dot_ = 0.25 * height;
    for (std::size_t k = 0; k + 1 < points_.size(); k += 2) {
        take(Box{points_[k] - dot_, points_[k + 1] - dot_, points_[k] + dot_, points_[k + 1] + dot_});
    }
    points_.clear();
    points_.shrink_to_fit();
}

bool LabelPlacer::span(const Box& box, Span& cells) const {
    // Some 64 cells a side at most, well within the cells' key.
    constexpr double most = 64, far = 1e9;
    const double x0 = std::floor(box.min_x / cell_), x1 = std::floor(box.max_x / cell_);
    const double y0 = std::floor(box.min_y / cell_), y1 = std::floor(box.max_y / cell_);
    if (!(x1 - x0 <= most && y1 - y0 <= most && std::fabs(x0) < far && std::fabs(x1) < far && std::fabs(y0) < far &&
          std::fabs(y1) < far)) {
        return false;
    }
    cells = Span{static_cast<long long>(x0), static_cast<long long>(y0), static_cast<long long>(x1),
                 static_cast<long long>(y1)};
    return true;
}

namespace {

bool overlap(const Box& a, const Box& b) {
    return a.min_x < b.max_x && a.max_x > b.min_x && a.min_y < b.max_y && a.max_y > b.min_y;
}

}  // namespace

bool LabelPlacer::free(const Box& box) const {
    for (const std::uint32_t n : wide_) {
        if (overlap(taken_[n], box)) return false;
    }
    Span s{0, 0, 0, 0};
    if (!span(box, s)) {
        // Too big to look up cell by cell: against every box.
        for (const Box& t : taken_) {
            if (overlap(t, box)) return false;
        }
        return true;
    }
    for (long long cy = s.y0; cy <= s.y1; ++cy) {
        for (long long cx = s.x0; cx <= s.x1; ++cx) {
            const auto found = cells_.find(key(cx, cy));
            if (found == cells_.end()) continue;
            for (const std::uint32_t n : found->second) {
                if (overlap(taken_[n], box)) return false;
            }
        }
    }
    return true;
}

void LabelPlacer::take(const Box& box) {
    const auto n = static_cast<std::uint32_t>(taken_.size());
    taken_.push_back(box);
    Span s{0, 0, 0, 0};
    if (!span(box, s)) {
        wide_.push_back(n);
        return;
    }
    for (long long cy = s.y0; cy <= s.y1; ++cy) {
        for (long long cx = s.x0; cx <= s.x1; ++cx) cells_[key(cx, cy)].push_back(n);
    }
}

std::size_t LabelPlacer::place(double x, double y, std::vector<Label>& labels) {
    boxes_.clear();
    double tallest = 0;
    for (const Label& l : labels) {
        boxes_.push_back(label_box(l));
        tallest = std::max(tallest, l.height);
    }
    if (labels.empty() || !(tallest > 0) || !std::isfinite(tallest)) return 0;
    if (cell_ == 0) start(tallest);
    const double gap = 0.5 * tallest;
    for (std::size_t n = labels.size(); n > 0; --n) {
        Box u = boxes_[0];
        for (std::size_t e = 1; e < n; ++e) u.add(boxes_[e]);
        const double right = x + gap - u.min_x, left = x - gap - u.max_x, middle = x - (u.min_x + u.max_x) / 2;
        const double above = y + gap - u.min_y, below = y - gap - u.max_y, level = y - (u.min_y + u.max_y) / 2;
        const double places[9][2] = {{0, 0},          {right, above}, {left, above}, {right, below}, {left, below},
                                     {right, level}, {left, level},  {middle, above}, {middle, below}};
        for (const auto& shift : places) {
            const double dx = shift[0], dy = shift[1];
            bool clear = true;
            for (std::size_t e = 0; e < n && clear; ++e) {
                const Box& b = boxes_[e];
                clear = free(Box{b.min_x + dx, b.min_y + dy, b.max_x + dx, b.max_y + dy});
            }
            if (!clear) continue;
            for (std::size_t e = 0; e < n; ++e) {
                const Box& b = boxes_[e];
                take(Box{b.min_x + dx, b.min_y + dy, b.max_x + dx, b.max_y + dy});
                labels[e].x += dx;
                labels[e].y += dy;
            }
            return n;
        }
    }
    return 0;
}

}  // namespace hostsim
