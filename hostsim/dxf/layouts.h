// How an entity is laid out from R2000 on: after its type, handle and
// owner, the AcDbEntity subclass with the groups every entity may have
// (layer, linetype, colour ...), then the subclasses of its type, each
// after its marker (100), holding its own groups. The host makes its
// entities as R12 lists, without markers; the writer lays them out by
// these tables when it saves a later version, and takes the markers out
// again for R12.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hostsim::dxf {

// The layout of one type. subclass[code] is the subclass the group of
// code goes in: -1 for AcDbEntity's, 0 .. count - 1 for the type's own.
struct Layout {
    std::string_view type;
    std::array<std::string_view, 2> markers;
    int count = 0;
    std::array<std::int8_t, 1072> subclass{};
};

// The layout of an entity of type (in any case), whose 70 group is flags
// (POLYLINE and VERTEX take their subclasses from it). A type the tables do
// not know has AcDbEntity alone.
const Layout& layout_of(std::string_view type, std::int64_t flags);

// The marker of the entries of table (LAYER, LTYPE ...): "AcDbLayerTableRecord".
std::string_view record_marker(std::string_view table);

// Whether R12 has entities of type (in any case).
bool r12_type(std::string_view type);

// Whether code belongs to the subclass markers' world and no R12 file
// holds it: the marker itself, the owner and the application groups (102).
bool later_only(int code);

}  // namespace hostsim::dxf
