// The built-in template drawing that a new drawing starts from.
#include "hostsim/drawing/drawing.h"

namespace hostsim {

namespace {

// Builds the content of a new drawing: the blocks KVNODE and 2DNODE and the variable LTSCALE.
// Small helpers return the tag lists of single entities, and each define function adds a block
// first, then appends entities under the index add_block returned. template_drawing runs both
// define functions, while define_template_block runs one by name on an existing drawing.
TagList block_header(const std::string& name, int flags) {
    return {Tag::of_text(group::entity_type, "BLOCK"), Tag::of_text(group::layer, "0"),
            Tag::of_text(group::name, name), Tag::of_int(group::flags, flags),
            Tag::of_point(group::first_point, 0, 0, 0)};
}

TagList block_end() { return {Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")}; }

TagList line(double x1, double y1, double x2, double y2) {
    return {Tag::of_text(group::entity_type, "LINE"), Tag::of_text(group::layer, "0"),
            Tag::of_point(group::first_point, x1, y1, 0), Tag::of_point(group::second_point, x2, y2, 0)};
}

// The tag goes under group::name, the same code that holds the block's name in block_header.
TagList attdef(double x, double y, const std::string& prompt, const std::string& tag) {
    return {Tag::of_text(group::entity_type, "ATTDEF"),
            Tag::of_text(group::layer, "0"),
            Tag::of_point(group::first_point, x, y, 0),
            Tag::of_real(group::height, 0.2),
            Tag::of_text(group::text, ""),
            Tag::of_text(group::prompt, prompt),
            Tag::of_text(group::name, tag),
            Tag::of_int(group::flags, 0)};
}

// A point node: a small circle with its number above right, the elevation
// right and the description below right of the point.
void define_point_node(Drawing& drawing) {
    // Block flag 2 says that the block holds attribute definitions; 2DNODE has none and passes 0.
    const std::int32_t node = drawing.add_block("KVNODE", block_header("KVNODE", 2), block_end());
    drawing.append(node, {Tag::of_text(group::entity_type, "CIRCLE"), Tag::of_text(group::layer, "0"),
                          Tag::of_point(group::first_point, 0, 0, 0), Tag::of_real(group::radius, 0.15)});
    // Starting at x 0.3 keeps the texts clear of the circle of radius 0.15. The rows lie 0.25
    // apart, which leaves 0.05 between texts 0.2 high.
    drawing.append(node, attdef(0.3, 0.15, "Point number", "PNTNO"));
    drawing.append(node, attdef(0.3, -0.1, "Elevation", "ELEV"));
    drawing.append(node, attdef(0.3, -0.35, "Description", "DESC"));
}

// A marker: a small cross in the plane.
void define_marker(Drawing& drawing) {
    const std::int32_t marker = drawing.add_block("2DNODE", block_header("2DNODE", 0), block_end());
    drawing.append(marker, line(-0.25, 0, 0.25, 0));
    drawing.append(marker, line(0, -0.25, 0, 0.25));
}

}  // namespace

std::unique_ptr<Drawing> template_drawing() {
    auto drawing = std::make_unique<Drawing>();
    define_point_node(*drawing);
    define_marker(*drawing);

    Variable ltscale;
    ltscale.kind = Kind::real;
    ltscale.real = 1.0;
    drawing->variables()["LTSCALE"] = ltscale;
    return drawing;
}

// Returns the name as spelled here, not as the caller wrote it. An empty result means that nothing
// was added, either because the block is already there or because the name is not one of these
// two.
std::optional<std::string> define_template_block(Drawing& drawing, std::string_view name) {
    if (drawing.find_block(name) != nullptr) return std::nullopt;
    if (same_upper(name, "KVNODE")) {
        define_point_node(drawing);
        return std::string("KVNODE");
    }
    if (same_upper(name, "2DNODE")) {
        define_marker(drawing);
        return std::string("2DNODE");
    }
    return std::nullopt;
}

}  // namespace hostsim
