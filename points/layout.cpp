// Placement of a point node and its marker, and the number rule.
#include "points/layout.h"

#include <climits>
#include <cstring>

#include "host/codes.h"
#include "host/list.h"
#include "points/text.h"

namespace points {

NumberRead read_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude <= INT64_C(1) << 32) magnitude = magnitude * 10 + (text[i] - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return {INT32_MAX, false};
    if (value < INT32_MIN) return {INT32_MIN, false};
    return {static_cast<std::int32_t>(value), true};
}

namespace {

// Appends a new cell after last, or nullptr when the host has none to give;
// the list stays well formed either way.
sds_resbuf* append_cell(sds_resbuf* last, int type) {
    sds_resbuf* cell = sds_newrb(type);
    if (cell != nullptr) last->rbnext = cell;
    return cell;
}

bool is_text(const sds_resbuf* cell, const char* text) {
    return cell != nullptr && cell->resval.rstring != nullptr && std::strcmp(cell->resval.rstring, text) == 0;
}

// What the marker's data is checked by and where the extended data goes,
// found in one walk: the first cell of the entity type and of the block
// name, as find_group gives them, and the last cell.
struct MarkerCells {
    const sds_resbuf* type = nullptr;
    const sds_resbuf* block = nullptr;
    sds_resbuf* last = nullptr;
};

MarkerCells marker_cells(sds_resbuf* list) {
    MarkerCells found;
    for (sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == host::group::entity_type && found.type == nullptr) found.type = cell;
        if (cell->restype == host::group::name && found.block == nullptr) found.block = cell;
        found.last = cell;
    }
    return found;
}

// Attaches the point identifier, id_prefix and number_text, as extended
// data of the marker, the last entity, once it is made sure that the last
// entity is the 2DNODE insert. nullptr when it is attached, else the
// reason it is not.
const char* attach_identifier(std::string_view number_text) {
    const char* const not_attached = "the marker's extended data could not be attached";
    sds_name marker;
    if (sds_entlast(marker) != SDS_NORMAL) return not_attached;
    host::List apps(sds_buildlist(SDS_TYPE_STRING, marker_app, SDS_TYPE_END));
    if (!apps) return not_attached;
    host::List data(sds_entgetx(marker, apps.get()));
    if (!data) return not_attached;
    const MarkerCells cells = marker_cells(data.get());
    if (!is_text(cells.type, "INSERT") || !is_text(cells.block, marker_block)) {
        return "the last entity is not the marker just placed";
    }
    sds_resbuf* start = append_cell(cells.last, host::group::xdata);
    if (start == nullptr) return not_attached;
    sds_resbuf* app = append_cell(start, host::group::xdata_app);
    if (app == nullptr || !host::set_text(app, marker_app)) return not_attached;
    sds_resbuf* text = append_cell(app, host::group::xdata_text);
    if (text == nullptr || !host::set_text(text, id_prefix, number_text)) return not_attached;
    return sds_entmod(data.get()) == SDS_NORMAL ? nullptr : not_attached;
}

}  // namespace

Placement place_point_node(const Point3& point, std::int32_t number, int elevation_places,
                           const std::string& description, double scale, std::string& why) {
    host::RealText number_text;
    host::RealText elevation_text;
    if (!number_text.make(static_cast<double>(number), 0) || !elevation_text.make(point.z, elevation_places)) {
        why = "the host could not write the point's number or elevation";
        return Placement::failed;
    }

    const double node_at[3] = {point.x, point.y, point.z};
    const int node = sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, point_block, SDS_TYPE_POINT3D,
                                 node_at, SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "",
                                 SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, number_text.c_str(),
                                 SDS_TYPE_STRING, elevation_text.c_str(), SDS_TYPE_STRING, description.c_str(),
                                 SDS_TYPE_END);
    if (node != SDS_NORMAL && node != SDS_CANCEL) {
        why = "the point node could not be placed";
        return Placement::failed;
    }
    const double marker_at[3] = {point.x, point.y, 0.0};
    const int marker_placed = sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, marker_block,
                                          SDS_TYPE_POINT2D, marker_at, SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, scale,
                                          SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END);
    if (node == SDS_CANCEL || marker_placed == SDS_CANCEL) return Placement::cancelled;
    if (marker_placed != SDS_NORMAL) {
        why = "the marker could not be placed";
        return Placement::failed;
    }

    if (const char* fault = attach_identifier(number_text.view())) {
        why = fault;
        return Placement::failed;
    }
    return Placement::placed;
}

}  // namespace points
