// The viewer page's data: the drawing as one JSON object in the page, read
// by the embedded viewer script, and the columns of model space's inserts
// as binary data (base64) beside it, which the script takes as typed
// arrays without parsing a number: what the first frame needs before the
// script, the points' heights and attribute texts after it. Here
// are the pieces that encode it (text and numbers, the tables a part of it
// refers to, one part of model space, the columns); the page itself is put
// together in html.cpp.
//
// The data (coordinates relative to "origin", written with "decimals"
// decimals; angles in degrees):
//   extent   [x0, y0, x1, y1] of model space as drawn
//   notDrawn {TYPE: count} of the entities the page cannot draw, of model
//            space and of the blocks it inserts (blocks_not_drawn)
//   grounds  ["#rrggbb" light, "#rrggbb" dark]: the grounds it can be drawn on
//   palettes [light, dark]: per ground, the indexed colours 0 to 255 as
//            "#rrggbb" shown on it (0 unused)
//   layers   [[name, colour, hidden]] in the drawing's order; hidden 1 for
//            a layer that is off or frozen (its entities are left out)
//   blocks   per block index: null when it cannot be drawn, else
//            {name, box [x0,y0,x1,y1] or null, shapes, attdefs [[tag, prompt]]}
//            in the block's coordinates less its base point
//   defs     {pens, dashes, tags} that the blocks refer to
//   parts    model space in consecutive parts, read side by side on
//            several threads; each with tables of its own that its
//            entries refer to:
//     pens     [colour 1 to 255 or 0 (by block), dashes: index into
//              "dashes", -1 continuous, -2 by block, layer: index into
//              "layers", -1 the insert's (layer 0 in a block)]
//     dashes   dash patterns in drawing units, LTSCALE applied
//     tags     attribute tags
//     kinds    the distinct ways the part inserts a block:
//              [block, x scale, y scale, rotation, pen]
//     layouts  the distinct ways an insert's attributes stand about its
//              insertion point: [[tag, dx, dy, height, rotation, width,
//              align, valign, pen]]
//     shapes   the entities other than inserts, each an array:
//              [0, pen, closed, x, y, bulge, ...]  polyline (a LINE too)
//              [1, pen, x, y, r]                   circle
//              [2, pen, x, y, r, start, end]       arc
//              [3, pen, x, y, ...]                 filled outline (SOLID, TRACE)
//              [4, pen, x, y, height, rotation, width, align, valign, text]
//              [5, pen, x, y]                      point
//              [6, pen, block, x, y, sx, sy, rotation]  insert (in blocks)
//              [7, pen, x, y, ...]                 outline (3DFACE)
//              [8, pen, solid, n, x, y, bulge, ... (n vertices), n, ...]
//                  a HATCH's loops, each closed: filled by the non-zero
//                  rule (its islands run clockwise) when solid is 1,
//                  else outlined
//   columns  the inserts of every part, in drawing order, in two blocks
//            of binary data: ic, ix and iy in the element #columns,
//            before the script, and iz and text in #details, after it, so
//            that the browser runs the script and shows the first frame
//            while it still reads the details. {inserts, places, points,
//            texts (how many of each), classes, ic, ix, iy, iz: [type, byte
//            offset in its block], text: [byte offset, bytes]}, each
//            column 8-byte aligned, little-endian:
//     classes  the distinct [kind, layout, same] of the inserts: kind an
//              index into the parts' kinds joined in order, layout 1 + an
//              index into their layouts joined (0: none), same 1 where the
//              insert stands where the insert before it does (a node's
//              marker and symbol), 0 where it has a place of its own: the
//              next of "places" places
//     ic       per insert its class, an index into "classes" ("u8", "u16"
//              or "i32" as their number needs)
//     ix iy    x and y (less the origin) of each place, and
//     iz       z of each point (an insert with a layout): "i32" in units
//              of the last decimal, or "f64" where one would not fit; x
//              and y "dv" where that takes fewer bytes than "i32": each
//              place's units less the last place's (the first's less 0),
//              zigzagged (0, -1, 1, -2 ... as 0, 1, 2, 3 ...), as a
//              varint of seven bits a byte, least significant first, the
//              high bit set on every byte but a value's last
//     text     the attributes' texts, insert by insert in layout order,
//              UTF-8, each ended by a line feed (which no text holds)
//   notes    what the page leaves out, for the viewer to show
// The texts are sanitised as for the SVG and, in the JSON, escaped so that
// no "</" can end the script element they stand in.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostsim/pictures/scene.h"

namespace hostsim::page {

// text as a JSON string: made valid UTF-8, with <, > and & escaped too.
void append_json(std::string& out, std::string_view text);

inline void append_int(std::string& out, long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// values comma-separated, each as append_number writes it.
inline void append_numbers(std::string& out, std::initializer_list<double> values) {
    bool first = true;
    for (const double value : values) {
        if (!first) out += ',';
        first = false;
        append_number(out, value);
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

    // The index of pen in "pens", added when new.
    int pen(const Pen& pen);
    // The index of the tag name in "tags", added when new.
    int tag(std::string_view name);

    // A text's height, rotation, width, align and valign, comma-separated.
    void text_style(std::string& out, const Shape& s) const;
    // One shape as its JSON array.
    void shape(std::string& out, const Shape& s);

    // "pens", "dashes" and "tags" as JSON members.
    void write(std::string& out) const;

private:
    const Styles& styles_;
    const Numbers& numbers_;
    double base_x_ = 0, base_y_ = 0;
    std::vector<std::array<int, 3>> pens_;  // colour, dashes, layer
    std::map<std::array<int, 3>, int> pen_index_;
    int last_pen_ = -1;
    std::vector<std::string> dashes_;
    std::unordered_map<std::string, int> dash_index_;
    std::vector<std::string> tags_;
    std::unordered_map<std::string, int> tag_index_;
};

// One part of model space: consecutive entities, from a main entity up to
// the next part's first.
class Part {
public:
    Part(const Drawing& drawing, const Styles& styles, const BlockPlan& plan, const Numbers& numbers);

    // Reads the entities [first, end) of model.
    void read(const ModelSpace& model, std::size_t first, std::size_t end);

    // The part's tables and shapes as a JSON object, in chunks to sink;
    // its columns stay, for Columns to write.
    void write(const std::function<void(std::string_view)>& sink);

    // The part's inserts, in drawing order: kind and layout (1 + its
    // index, 0 for none) in the part's own tables, place, and the texts
    // of their attributes, each ended by a line feed.
    const std::vector<int>& kinds() const { return ik_; }
    const std::vector<int>& layouts() const { return il_; }
    const std::vector<double>& xs() const { return x_; }
    const std::vector<double>& ys() const { return y_; }
    const std::vector<double>& zs() const { return z_; }
    const std::string& texts() const { return texts_; }
    std::size_t text_count() const { return text_count_; }
    std::size_t kind_count() const { return kinds_.size(); }
    std::size_t layout_count() const { return layout_order_.size(); }

    bool drawn() const { return drawn_; }
    const Box& box() const { return box_; }
    // The entities left out for lying beyond picture_reach.
    std::uint64_t beyond_reach() const { return beyond_; }
    // The entities of the part the pictures do not draw, by type.
    const TypeCounts& not_drawn() const { return reader_.not_drawn(); }
    // Per block: whether the part inserts it.
    const std::vector<bool>& inserted() const { return inserted_; }

private:
    // Part of model space as a list for ShapeReader.
    struct Range {
        const ModelSpace& model;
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

    int kind(const Shape& s);
    void close();
    void shape(const Shape& s);
    void attribute(const Shape& s);

    const BlockPlan& plan_;
    Tables tables_;
    ShapeReader reader_;
    std::string texts_, shapes_;
    std::size_t text_count_ = 0;
    std::vector<int> ik_, il_;
    std::vector<double> x_, y_, z_;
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
    std::uint64_t beyond_ = 0;
    std::vector<bool> inserted_;
};

// The columns of every part's inserts as the binary data the header's
// "columns" describes, written as base64.
class Columns {
public:
    Columns(const std::vector<const Part*>& parts, const Numbers& numbers);
    // The "columns" member's value, a JSON object.
    void describe(std::string& out) const;
    // The block #columns as base64, in chunks to sink.
    void write_places(const std::function<void(std::string_view)>& sink) const;
    // The block #details as base64, in chunks to sink.
    void write_details(const std::function<void(std::string_view)>& sink) const;

private:
    // How a column is stored.
    enum class Type { u8, u16, i32, f64, dv };
    struct Column {
        Type type = Type::i32;
        std::size_t offset = 0;  // in bytes from the data's start
    };
    // A column of coordinates: whole units of the last decimal where all
    // fit 32 bits.
    Type coordinate_type(const std::vector<double>& (Part::*values)() const, double origin) const;
    std::size_t place(Column& column, Type type, std::size_t offset, std::size_t count) const;
    // The column of x (or y) of the places: "dv" where that is smaller
    // than "i32", else as coordinate_type says.
    std::size_t place_coordinates(Column& column, bool xs, std::size_t offset) const;

    const std::vector<const Part*>& parts_;
    const Numbers& numbers_;
    std::size_t inserts_ = 0, places_ = 0, points_ = 0, texts_ = 0, text_bytes_ = 0;
    // An insert's class: its kind and layout in the parts' tables joined,
    // and whether it stands where the insert before it does.
    struct Class {
        std::uint32_t kind, layout;
        bool same;
        bool operator==(const Class& o) const { return kind == o.kind && layout == o.layout && same == o.same; }
    };
    struct ClassHash {
        std::size_t operator()(const Class& c) const {
            return (std::size_t{c.kind} * 1000003 + c.layout) * 2 + (c.same ? 1 : 0);
        }
    };
    std::vector<Class> classes_;
    std::vector<std::uint32_t> insert_classes_;  // per insert, in drawing order
    Column ic_, ix_, iy_, iz_, text_;
};

}  // namespace hostsim::page
