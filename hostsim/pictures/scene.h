// The drawing as a person sees it, for the pictures of it (the SVG and the
// viewer page): colours and linetypes resolved through the layer and
// linetype tables, each entity read into one drawable shape, and the
// extents of blocks and of model space measured once.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/geometry.h"

namespace hostsim {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

// Colour 0 and linetype by_block: taken from the insert that draws the
// entity.
constexpr int by_block = 0;
constexpr int continuous = -1;
constexpr int linetype_by_block = -2;

// The indexed colour 1 to 255 as drawn on a white ground (7, white on a
// dark screen, is drawn black); anything else is black.
Rgb indexed_colour(int index);

// "#rrggbb".
std::string colour_text(Rgb colour);

// The grounds a picture is drawn on, and each one's colour.
enum class Ground { light, dark };
Rgb ground_colour(Ground ground);

// The indexed colour 1 to 255 as shown on ground: 7 is black on the light
// ground and white on the dark one, and a colour too close to the ground
// to be seen (yellow on white, dark blue on black) is darkened or lightened
// until it stands out from it (a contrast of 3 to 1), keeping its hue.
Rgb shown_colour(int index, Ground ground);

// How an entity is stroked, resolved as far as its own space allows.
struct Pen {
    int colour = 7;            // 1 to 255, or by_block
    int linetype = continuous;  // index into Styles::linetypes(), continuous or linetype_by_block
    double linetype_scale = 1;  // the entity's own (48) times the drawing's LTSCALE
    bool hidden = false;        // on a layer that is off or frozen
    int layer = -1;             // index into Styles::layers(); -1: the insert's (layer 0 in a block)
};

struct Linetype {
    std::string name;
    std::vector<double> pattern;  // 49: dash (positive), gap (negative), dot (0), in drawing units
};

// The layer and linetype tables of a drawing, read once.
class Styles {
public:
    explicit Styles(const Drawing& drawing);
    // The pen of an entity on layer with colour (62, absent: by layer) and
    // linetype name (6, empty: by layer). In a block, an entity of layer 0
    // by layer takes the insert's colour and linetype, as by block.
    Pen pen(std::string_view layer, const std::int64_t* colour, std::string_view linetype, double own_scale,
            bool in_block) const;
    const std::vector<Linetype>& linetypes() const { return linetypes_; }

    struct Layer {
        std::string name;  // as the drawing names it
        int colour = 7;
        int linetype = continuous;
        bool hidden = false;
    };
    // Every layer of the drawing, in the order it was named.
    const std::vector<Layer>& layers() const { return layers_; }

private:
    int linetype_index(std::string_view name) const;
    void add_linetype(Linetype type);
    // The LAYER and LTYPE tables of the file the drawing was read from.
    void read_tables(const FileParts& parts);

    std::vector<Layer> layers_;
    std::map<std::string, std::size_t, std::less<>> layer_index_;  // upper-case name -> place in layers_
    std::vector<Linetype> linetypes_;
    std::unordered_map<std::string, int> linetype_index_;  // by upper-case name: the first of that name
    double ltscale_ = 1;
};

// Entities counted by type, the type in upper case.
using TypeCounts = std::map<std::string, std::size_t>;

// One entity read for drawing.
struct Shape {
    enum class Kind { none, polyline, circle, arc, fill, text, point, insert, region };
    Kind kind = Kind::none;
    std::string_view type;  // the entity type as stored (INSERT, ATTRIB ...)
    Pen pen;
    // polyline: x, y, bulge of each vertex (a LINE is two vertices);
    // fill: x, y of its corners in drawing order (a SOLID's third and fourth
    // swapped into outline order)
    std::vector<double> points;
    bool closed = false;
    double x = 0, y = 0, z = 0;  // 10: centre, text position, insertion point
    double radius = 0;           // circle, arc
    double start = 0, end = 360;  // arc, degrees counter-clockwise
    // text: TEXT, ATTRIB (x, y already at the alignment point when aligned)
    std::string_view text;
    std::string_view tag;  // an ATTRIB's tag
    double height = 0;
    double rotation = 0;  // degrees; an insert's too
    double width = 1;     // 41
    int align = 0;        // 72: 0 left, 1 centre, 2 right, 4 middle (3 and 5 drawn left)
    int valign = 0;       // 73 (TEXT) or 74 (ATTRIB): 0 baseline, 1 bottom, 2 middle, 3 top
    // insert
    std::int32_t block = -1;  // -1: not defined
    double sx = 1, sy = 1;    // 41, 42
    bool attributes = false;  // 66: ATTRIBs and a SEQEND follow
    bool node = false;        // an insert of KVNODE: a survey point, not just any block with attributes
    bool dimension = false;   // a DIMENSION drawn by its block: no insertion point of its own
    // region (a HATCH): its boundary loops one after another in points
    // (x, y, bulge of each vertex, each loop closed), loop_ends[n] one past
    // the end of loop n's. Only the loops its hatch style fills by are
    // kept; those it leaves empty (its islands) run clockwise and the
    // others counter-clockwise, so that a fill by the non-zero rule, of
    // one hatch or of many gathered into one path, leaves the islands
    // empty. solid: filled; otherwise its loops are drawn as outlines.
    std::vector<std::size_t> loop_ends;
    bool solid = false;
    // The text as shown, when it is not the entity's own (an MTEXT's
    // without its formatting, %%d as a degree sign): text views it.
    std::string shown;
};

// The text of a TEXT or ATTRIB as shown: %%d, %%c and %%p as the degree,
// diameter and plus-minus signs, %%% as %, %%u and %%o (underline and
// overline on and off) dropped. Nothing is made when there is no %%.
bool text_shown(std::string_view text, std::string& shown);

// An MTEXT's text as shown: its formatting codes read (\P a new paragraph,
// shown as a space; fonts, heights, colours and groups {} dropped; \\ \{
// \} as the characters), %% codes as text_shown reads them.
std::string mtext_shown(std::string_view text);

// The shapes of a space (model space or a block), in drawing order: a
// POLYLINE with its vertices is one shape; SEQEND, VERTEX, ATTDEF and
// entities the pictures do not draw are passed over, except that a SEQEND
// ending an insert's attributes calls seqend.
class ShapeReader {
public:
    ShapeReader(const Drawing& drawing, const Styles& styles) : drawing_(drawing), styles_(styles) {}
    // Calls shape(const Shape&) for each shape of ids and seqend() after the
    // last ATTRIB of an insert.
    template <typename Ids, typename OnShape, typename OnSeqend>
    void read(const Ids& ids, bool in_block, OnShape&& shape, OnSeqend&& seqend) {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const std::string_view type = drawing_.type_of(ids[k]);
            if (same_upper(type, "SEQEND")) {
                seqend();
                continue;
            }
            if (same_upper(type, "POLYLINE")) {
                k = polyline(ids, k, in_block);
                if (shape_.kind != Shape::Kind::none) shape(shape_);
                continue;
            }
            if (same_upper(type, "HATCH")) {
                if (hatch(ids[k], in_block)) shape(shape_);
                continue;
            }
            if (decode(ids[k], in_block)) shape(shape_);
        }
    }

    // Of the entities read so far, those of types the pictures do not
    // draw (leaving out paper space's and those of layers that are off);
    // take_not_drawn hands them over and starts again.
    const TypeCounts& not_drawn() const { return not_drawn_; }
    TypeCounts take_not_drawn() { return std::exchange(not_drawn_, {}); }

private:
    bool decode(EntityId id, bool in_block);
    // An entity of paper space, which pictures of model space leave out.
    bool paper(bool in_block) const;
    // Counts an entity of a type the pictures do not draw.
    void not_drawable(EntityId id, std::string_view type, bool in_block);
    // A HATCH as one region; false when it has no loop to draw.
    bool hatch(EntityId id, bool in_block);
    // The curves drawn as fine polylines: ELLIPSE and SPLINE.
    bool ellipse();
    bool spline();
    void pen_of(bool in_block);

    // The last pen resolved and what it was resolved from: runs of
    // entities on one layer in one colour resolve once.
    struct PenKey {
        std::string layer;
        std::string linetype;
        std::int64_t colour = 0;
        bool coloured = false;
        double own_scale = 1;
        bool in_block = false;
        bool valid = false;
    };
    PenKey last_key_;
    Pen last_pen_;
    template <typename Ids>
    std::size_t polyline(const Ids& ids, std::size_t first, bool in_block) {
        drawing_.views_into(ids[first], views_);
        pen_of(in_block);
        if (paper(in_block)) shape_.pen.hidden = true;
        shape_.kind = Shape::Kind::none;
        shape_.type = "POLYLINE";
        shape_.points.clear();
        shape_.closed = false;
        for (const TagView& tag : views_) {
            if (tag.code == group::xdata) break;
            if (tag.code == group::flags) shape_.closed = (tag.integer & 1) != 0;
        }
        std::size_t k = first + 1;
        for (; k < ids.size(); ++k) {
            if (!same_upper(drawing_.type_of(ids[k]), "VERTEX")) break;
            double x = 0, y = 0, bulge = 0;
            bool placed = false;
            drawing_.views_into(ids[k], vertex_);
            for (const TagView& tag : vertex_) {
                if (tag.code == group::xdata) break;
                if (tag.code == group::first_point) {
                    x = tag.real[0];
                    y = tag.real[1];
                    placed = true;
                } else if (tag.code == group::bulge) {
                    bulge = tag.real[0];
                }
            }
            if (!placed) continue;
            shape_.points.insert(shape_.points.end(), {x, y, std::isfinite(bulge) ? bulge : 0});
        }
        if (shape_.points.size() >= 6 && !shape_.pen.hidden) shape_.kind = Shape::Kind::polyline;
        // The SEQEND ending the vertices belongs to the polyline.
        if (k < ids.size() && same_upper(drawing_.type_of(ids[k]), "SEQEND")) return k;
        return k - 1;
    }

    const Drawing& drawing_;
    const Styles& styles_;
    TagViews views_;
    TagViews vertex_;
    Shape shape_;
    TypeCounts not_drawn_;
};

// How far from its origin (model space's, or a block's base point) a
// picture draws: a shape whose extent reaches farther on either axis is
// left out of the picture and of its fit, and counted for a note. A
// picture fitted to it would show nothing else, its sizes would
// overflow, and browsers draw in single precision.
constexpr double picture_reach = 1e20;

// The most work the SVG picture asks of a browser through the inserts of
// model space: each block member drawn costs the depth it is drawn at (1
// for a member of a block that model space inserts, 2 for one of a block
// inserted in that, and so on), as a browser builds each nested <use>
// again for every <use> above it. 100,000 (some seconds of a browser's
// work), or four for each entity of a larger drawing, so that blocks
// inserting each other many times over cannot make a small file a picture
// no browser finishes, while no survey of point nodes (three members to
// six entities) reaches it.
std::uint64_t member_budget(const Drawing& drawing);

// What a shape adds to a picture.
enum class Fit { none, inside, beyond };

// The blocks that can be drawn, and their extents, worked out once: a
// block that inserts itself, directly or through others, is not drawable,
// nor is any block that inserts it. Walks the block references with a
// stack of its own, each block once.
class BlockPlan {
public:
    BlockPlan(const Drawing& drawing, const Styles& styles);
    bool drawable(std::int32_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < drawable_.size() && drawable_[static_cast<std::size_t>(index)];
    }
    // The block's extent in its own coordinates, base point subtracted; false
    // when it has none or cannot be drawn.
    bool extent(std::int32_t index, Box& box) const;
    // The extent of an insert of shape's block at its place, scale and
    // rotation (its insertion point alone when the block has none).
    Box placed(const Shape& insert) const;
    // The block's base point (10 of its header).
    double base_x(std::int32_t index) const { return bases_[static_cast<std::size_t>(index)][0]; }
    double base_y(std::int32_t index) const { return bases_[static_cast<std::size_t>(index)][1]; }
    // Whether shape, of a space whose coordinates count from (x0, y0),
    // is drawn (inside picture_reach) or left out (beyond it), its extent
    // in box; none for a shape with no extent.
    Fit fit(const Shape& shape, double x0, double y0, Box& box) const;
    // The members one insert of block index draws, each nested insert
    // and what it draws included; at most member_limit.
    std::uint64_t members(std::int32_t index) const {
        return drawable(index) ? members_[static_cast<std::size_t>(index)] : 0;
    }
    // The cost (as member_budget counts it) of an insert of block index
    // whose members are drawn at depth; at most member_limit.
    std::uint64_t cost(std::int32_t index, std::uint64_t depth) const;
    static constexpr std::uint64_t member_limit = std::uint64_t{1} << 62;
    // The blocks that block index's inserts name (drawable or not).
    const std::vector<std::int32_t>& inserts(std::int32_t index) const {
        return inner_[static_cast<std::size_t>(index)];
    }
    // The members of block definitions left out for lying beyond
    // picture_reach.
    std::uint64_t beyond_reach() const { return beyond_reach_; }
    // The entities of a drawable block's definition of types the pictures
    // do not draw.
    const TypeCounts& not_drawn(std::int32_t index) const { return not_drawn_[static_cast<std::size_t>(index)]; }

private:
    std::vector<bool> drawable_;
    std::vector<bool> has_extent_;
    std::vector<Box> extents_;
    std::vector<std::array<double, 2>> bases_;
    std::vector<std::uint64_t> members_;
    std::vector<std::vector<std::int32_t>> inner_;  // per block: the blocks its inserts name
    // Of each block, the depths of what one insert of it draws, below the
    // depth of its own members, added up.
    std::vector<std::uint64_t> depths_;
    std::uint64_t beyond_reach_ = 0;
    std::vector<TypeCounts> not_drawn_;
};

// The extent of a shape that is not an insert, texts by an estimate of
// their width.
bool shape_extent(const Shape& shape, Box& box);

// The extent of model space as drawn; a unit square about the origin for
// an empty drawing, grown to at least a unit for a single point. Adds the
// shapes left out for lying beyond picture_reach to beyond, and sets
// not_drawn to what the picture cannot draw, as blocks_not_drawn counts it.
Box model_extent(const Drawing& drawing, const Styles& styles, const BlockPlan& plan, std::uint64_t& beyond,
                 TypeCounts& not_drawn);

// What a picture of model space cannot draw, by type: model's own (as
// its ShapeReader counted them) and the members of the definitions of
// the blocks model space inserts (inserted[index] set) or that those
// insert, each definition counted once however often it is drawn.
TypeCounts blocks_not_drawn(const BlockPlan& plan, TypeCounts model, const std::vector<bool>& inserted);

// The note of a picture that cannot draw the entities counted, or "" for none.
std::string not_drawn_note(const TypeCounts& counts);

// The note of a picture that leaves out count shapes beyond picture_reach.
std::string beyond_reach_note(std::uint64_t count);
// The note of a picture that draws drawn of members block members.
std::string member_budget_note(std::uint64_t members, std::uint64_t drawn);

// Text made safe for XML and JSON alike: control characters become
// spaces, bytes that are not UTF-8 are read as Latin-1, and a UTF-8
// sequence that spells no character XML may hold (a surrogate, U+FFFE,
// U+FFFF, a code point above U+10FFFF, an overlong form) becomes U+FFFD,
// so that a picture always parses whatever encoding the drawing's texts
// came in.
std::string utf8_text(std::string_view text);
// The same appended to out.
void append_utf8(std::string& out, std::string_view text);
// Text for XML and HTML: markup characters escaped, the rest as utf8_text
// makes it.
void append_xml(std::string& out, std::string_view text);

// A number as short text: ten significant digits, no exponent for the
// sizes of drawings, 0 for anything not finite.
void append_number(std::string& out, double value);

}  // namespace hostsim
