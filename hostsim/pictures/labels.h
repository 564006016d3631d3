// The labels of points placed so that none covers another, for the SVG at
// its one scale (the viewer page does the same on screen, at each zoom, in
// viewer.js). A point's labels, as its attributes stand about it, are moved
// as one to the first free place of: where the drawing puts them, above
// right, above left, below right, below left, right, left, above, below;
// where none is free the last label (the description, then the elevation)
// is left out and the places are tried again, down to none at all. Free
// means clear of every label placed before and of every point's dot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hostsim/drawing/geometry.h"

namespace hostsim {

// A text's height is that of its capitals, some 0.72 of the font's size.
constexpr double cap_height = 0.72;

// The width of text (UTF-8) at a font size of 1 in the pictures' font,
// DejaVu Sans: its advances, a character outside ASCII as wide as an M.
double text_width(std::string_view text);

// A text as the pictures draw it, in drawing units, y up.
struct Label {
    double x = 0, y = 0;  // the anchor
    double height = 0;    // of the capitals
    double rotation = 0;  // degrees
    double width = 1;     // 41
    int align = 0;        // 0 left, 1 centre, 2 right, 4 middle
    int valign = 0;       // 0 baseline, 1 bottom, 2 middle, 3 top
    std::string_view text;
};

// The box a label's letters cover, accents to descenders.
Box label_box(const Label& label);

class LabelPlacer {
public:
    // The dots of all the points, before any label is placed.
    void add_point(double x, double y) { points_.insert(points_.end(), {x, y}); }

    // Moves the labels of the point at (x, y) to where they are free and
    // returns how many of them, from the first, are to be drawn.
    std::size_t place(double x, double y, std::vector<Label>& labels);

private:
    // The cells a box covers: false when they are too many to list, for a
    // box far bigger than the labels the grid was made for (kept apart in
    // wide_) or far from the origin.
    struct Span {
        long long x0, y0, x1, y1;
    };
    bool span(const Box& box, Span& cells) const;
    void start(double height);
    bool free(const Box& box) const;
    void take(const Box& box);
    static std::uint64_t key(long long cx, long long cy) {
        return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
    }

    std::vector<double> points_;                  // x, y of each point
    double cell_ = 0;                             // the side of a cell of the grid; 0 before the first label
    double dot_ = 0;                              // half the side of a dot's box
    std::vector<Box> taken_;
    std::vector<std::uint32_t> wide_;             // boxes over too many cells to list
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;  // boxes over each cell
    std::vector<Box> boxes_;                      // scratch: the labels' boxes as they stand
};

}  // namespace hostsim
