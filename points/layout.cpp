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

}  // namespace

Placement place_point_node(const Point3& point, std::int32_t number, int elevation_places,
                           const std::string& description, double scale, std::string& why) {
    const auto number_text = host::real_to_text(static_cast<double>(number), 0);
    const auto elevation_text = host::real_to_text(point.z, elevation_places);
    if (!number_text || !elevation_text) {
        why = "the host could not write the point's number or elevation";
        return Placement::failed;
    }

    const double node_at[3] = {point.x, point.y, point.z};
    const int node = sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, point_block, SDS_TYPE_POINT3D,
                                 node_at, SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "",
                                 SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, number_text->c_str(),
                                 SDS_TYPE_STRING, elevation_text->c_str(), SDS_TYPE_STRING, description.c_str(),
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

    // The marker is the last entity now; the extended data goes to it only
    // after making sure it is the 2DNODE insert.
    why = "the marker's extended data could not be attached";
    sds_name marker;
    if (sds_entlast(marker) != SDS_NORMAL) return Placement::failed;
    host::List apps(sds_buildlist(SDS_TYPE_STRING, marker_app, SDS_TYPE_END));
    if (!apps) return Placement::failed;
    host::List data(sds_entgetx(marker, apps.get()));
    if (!data) return Placement::failed;
    if (!is_text(host::find_group(data.get(), host::group::entity_type), "INSERT") ||
        !is_text(host::find_group(data.get(), host::group::name), marker_block)) {
        why = "the last entity is not the marker just placed";
        return Placement::failed;
    }
    sds_resbuf* last = data.get();
    while (last->rbnext != nullptr) last = last->rbnext;
    sds_resbuf* start = append_cell(last, host::group::xdata);
    if (start == nullptr) return Placement::failed;
    sds_resbuf* app = append_cell(start, host::group::xdata_app);
    if (app == nullptr || !host::set_text(app, marker_app)) return Placement::failed;
    sds_resbuf* text = append_cell(app, host::group::xdata_text);
    if (text == nullptr || !host::set_text(text, id_prefix + *number_text)) return Placement::failed;
    return sds_entmod(data.get()) == SDS_NORMAL ? Placement::placed : Placement::failed;
}

}  // namespace points
