// The entity layouts of R2000 and later, as tables.
#include "hostsim/dxf/layouts.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "hostsim/drawing/drawing.h"

namespace hostsim::dxf {

namespace {

// The groups of AcDbEntity: space, layout, layer, linetype, material,
// colour, lineweight, linetype scale, visibility, true colour, colour name,
// transparency, plot style, shadows.
constexpr int entity_codes[] = {67, 410, 8, 6, 347, 62, 370, 48, 60, 420, 430, 440, 390, 284};

// The groups of a text's first subclass (AcDbText), where TEXT, ATTDEF and
// ATTRIB keep their position, height, value, angles, style and alignment;
// what follows them goes in the second subclass.
const std::initializer_list<int> text_codes = {39, 10, 40, 1, 50, 41, 51, 7, 71, 72, 11, 210};

// A layout from its markers: the first subclass takes first_codes, the last
// every group that is not AcDbEntity's (a type of one subclass: all).
Layout make(std::string_view type, std::initializer_list<std::string_view> markers,
            std::initializer_list<int> first_codes = {}) {
    Layout layout;
    layout.type = type;
    // Counts the markers as they are stored, so after the loop index is both the number of
    // subclasses and one past the last of them. With no markers it stays 0.
    int index = 0;
    for (std::string_view marker : markers) layout.markers[static_cast<std::size_t>(index++)] = marker;
    layout.count = index;
    const auto last = static_cast<std::int8_t>(index - 1);
    // Every code starts out in the last subclass, and the two loops below then override that, so
    // the order of the three steps matters. With no markers last is -1, the same value the
    // entity's own groups get, so no group is put in a subclass.
    for (auto& subclass : layout.subclass) subclass = last;
    // With one marker the codes are at 0 already; with none there is no subclass 0 to send them
    // to. For ARC, 40 goes to 0 (AcDbCircle) while 50, not listed, stays at 1 (AcDbArc).
    if (index > 1) {
        for (int code : first_codes) layout.subclass[static_cast<std::size_t>(code)] = 0;
    }
    // Done last so that these codes are -1 whatever was set before: layer group 8 belongs to no
    // subclass of the type's own.
    for (int code : entity_codes) layout.subclass[static_cast<std::size_t>(code)] = -1;
    return layout;
}

// POLYLINE and VERTEX have a member for each variant, since their markers depend on the flags as
// well as the type; layout_of chooses among them.
struct Layouts {
    std::vector<Layout> plain;  // by type alone
    Layout polyline_2d = make("POLYLINE", {"AcDb2dPolyline"});
    Layout polyline_3d = make("POLYLINE", {"AcDb3dPolyline"});
    Layout polygon_mesh = make("POLYLINE", {"AcDbPolygonMesh"});
    Layout polyface_mesh = make("POLYLINE", {"AcDbPolyFaceMesh"});
    Layout vertex_2d = make("VERTEX", {"AcDbVertex", "AcDb2dVertex"});
    Layout vertex_3d = make("VERTEX", {"AcDbVertex", "AcDb3dPolylineVertex"});
    Layout mesh_vertex = make("VERTEX", {"AcDbVertex", "AcDbPolygonMeshVertex"});
    Layout face_vertex = make("VERTEX", {"AcDbVertex", "AcDbPolyFaceMeshVertex"});
    Layout face_record = make("VERTEX", {"AcDbFaceRecord"});
    Layout unknown = make("", {});

    Layouts() {
        // TEXT names AcDbText twice on purpose: its two subclasses share a marker but remain
        // indexes 0 and 1, so 73, which is not in text_codes, goes after the second.
        plain = {
            make("LINE", {"AcDbLine"}),
            make("POINT", {"AcDbPoint"}),
            make("CIRCLE", {"AcDbCircle"}),
            make("ARC", {"AcDbCircle", "AcDbArc"}, {39, 10, 40, 210}),
            make("TEXT", {"AcDbText", "AcDbText"}, text_codes),
            make("ATTDEF", {"AcDbText", "AcDbAttributeDefinition"}, text_codes),
            make("ATTRIB", {"AcDbText", "AcDbAttribute"}, text_codes),
            make("INSERT", {"AcDbBlockReference"}),
            make("SEQEND", {}),
            make("SOLID", {"AcDbTrace"}),
            make("TRACE", {"AcDbTrace"}),
            make("3DFACE", {"AcDbFace"}),
            make("SHAPE", {"AcDbShape"}),
            make("VIEWPORT", {"AcDbViewport"}),
            make("DIMENSION", {"AcDbDimension"}),
            make("BLOCK", {"AcDbBlockBegin"}),
            make("ENDBLK", {"AcDbBlockEnd"}),
        };
    }
};

// Built on the first call and constant from then on, so the references layout_of hands out stay
// good until the program ends.
const Layouts& layouts() {
    static const Layouts tables;
    return tables;
}

}  // namespace

// flags counts only for POLYLINE and VERTEX, and the same bit differs between them: 64 is a
// polyface mesh in the one, a mesh vertex in the other.
const Layout& layout_of(std::string_view type, std::int64_t flags) {
    const Layouts& all = layouts();
    if (same_upper(type, "POLYLINE")) {
        if ((flags & 64) != 0) return all.polyface_mesh;
        if ((flags & 16) != 0) return all.polygon_mesh;
        if ((flags & 8) != 0) return all.polyline_3d;
        return all.polyline_2d;
    }
    if (same_upper(type, "VERTEX")) {
        // 128 must be tested before 64, because a face_vertex has both: 192 gives face_vertex, 128
        // alone face_record, 64 alone mesh_vertex.
        if ((flags & 128) != 0) return (flags & 64) != 0 ? all.face_vertex : all.face_record;
        if ((flags & 64) != 0) return all.mesh_vertex;
        if ((flags & 32) != 0) return all.vertex_3d;
        return all.vertex_2d;
    }
    for (const Layout& layout : all.plain) {
        if (same_upper(type, layout.type)) return layout;
    }
    // A count of 0 does not by itself mean an unknown type, as SEQEND has no markers either; the
    // empty type tells them apart.
    return all.unknown;
}

std::string_view record_marker(std::string_view table) {
    static const std::pair<const char*, const char*> markers[] = {
        {"LAYER", "AcDbLayerTableRecord"},      {"LTYPE", "AcDbLinetypeTableRecord"},
        {"STYLE", "AcDbTextStyleTableRecord"},  {"APPID", "AcDbRegAppTableRecord"},
        {"VIEW", "AcDbViewTableRecord"},        {"UCS", "AcDbUCSTableRecord"},
        {"VPORT", "AcDbViewportTableRecord"},   {"DIMSTYLE", "AcDbDimStyleTableRecord"},
        {"BLOCK_RECORD", "AcDbBlockTableRecord"}};
    for (const auto& [name, marker] : markers) {
        if (same_upper(table, name)) return marker;
    }
    return "AcDbSymbolTableRecord";
}

// The types listed are those layout_of has a layout for: the ones in plain, with POLYLINE and
// VERTEX.
bool r12_type(std::string_view type) {
    static const char* const types[] = {"LINE",   "POINT",  "CIRCLE", "ARC",      "TRACE",  "SOLID",    "TEXT",
                                        "SHAPE",  "INSERT", "ATTDEF", "ATTRIB",   "SEQEND", "POLYLINE", "VERTEX",
                                        "3DFACE", "BLOCK",  "ENDBLK", "VIEWPORT", "DIMENSION"};
    for (const char* known : types) {
        if (same_upper(type, known)) return true;
    }
    return false;
}

// Goes by the code alone, so a tag with the owner's code inside a 102 group counts too.
bool later_only(int code) {
    return code == group::subclass || code == group::owner || code == group::control_string;
}

}  // namespace hostsim::dxf
