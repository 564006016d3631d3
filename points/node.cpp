// The point-node reader: every read of a point node's insertion point and
// attributes goes through here, so that all readers agree on what a point
// node is.
#include "points/node.h"

#include <cstring>
#include <utility>

#include "host/codes.h"
#include "host/list.h"

namespace points {

namespace {

bool is_attribute(const sds_resbuf* data) {
    const sds_resbuf* type = host::find_group(data, host::group::entity_type);
    return type != nullptr && type->resval.rstring != nullptr && std::strcmp(type->resval.rstring, "ATTRIB") == 0;
}

}  // namespace

host::List point_node_filter() { return host::List(sds_buildlist(host::group::name, point_block, SDS_TYPE_END)); }

Selection select_all_point_nodes(sds_name set) {
    const host::List filter = point_node_filter();
    if (!filter) return Selection::failed;
    const int selected = sds_ssget("X", nullptr, nullptr, filter.get(), set);
    if (selected == SDS_NORMAL) return Selection::made;
    return selected == SDS_ERROR ? Selection::none : Selection::failed;
}

std::optional<Point3> insertion_of(const sds_name insert) {
    host::List data(sds_entget(insert));
    const sds_resbuf* at = host::find_group(data.get(), host::group::first_point);
    if (at == nullptr) return std::nullopt;
    return Point3{at->resval.rpoint[0], at->resval.rpoint[1], at->resval.rpoint[2]};
}

std::optional<std::string> next_attribute_text(const sds_name entity, sds_name next) {
    if (sds_entnext(entity, next) != SDS_NORMAL) return std::nullopt;
    host::List data(sds_entget(next));
    if (!data || !is_attribute(data.get())) return std::nullopt;
    return host::text_of(host::find_group(data.get(), host::group::text));
}

std::optional<std::string> number_text_of(const sds_name insert) {
    sds_name attribute;
    return next_attribute_text(insert, attribute);
}

NodeRead read_point_node(const sds_name insert, PointRecord& record) {
    const auto at = insertion_of(insert);
    if (!at) return NodeRead::no_attributes;
    record.x = at->x;
    record.y = at->y;
    record.z = at->z;
    sds_name number_attribute;
    const auto number_text = next_attribute_text(insert, number_attribute);
    if (!number_text) return NodeRead::no_attributes;
    const NumberRead number = read_number(*number_text);
    if (!number.in_range) return NodeRead::number_out_of_range;
    record.number = number.number;

    // The elevation attribute is stepped over unread: the elevation is the
    // insertion point's z. The description attribute follows it.
    sds_name elevation_attribute;
    if (sds_entnext(number_attribute, elevation_attribute) != SDS_NORMAL) return NodeRead::no_attributes;
    sds_name description_attribute;
    auto description = next_attribute_text(elevation_attribute, description_attribute);
    if (!description) return NodeRead::no_attributes;
    // Longer descriptions are given as empty, not cut: a cut text would pass
    // for a whole one in the files that other programs read.
    record.long_description = description->size() > description_limit;
    record.description = record.long_description ? std::string() : std::move(*description);
    return NodeRead::read;
}

std::optional<std::int32_t> largest_point_number() {
    sds_name set;
    const Selection selection = select_all_point_nodes(set);
    if (selection == Selection::none) return 0;
    if (selection == Selection::failed) return std::nullopt;
    std::int32_t count = 0;
    if (sds_sslength(set, &count) != SDS_NORMAL) return std::nullopt;
    std::int32_t largest = 0;
    // A member the host cannot name may hold the largest number: the scan
    // is whole or it gives nothing.
    for (std::int32_t i = 0; i < count; ++i) {
        sds_name insert;
        if (sds_ssname(set, i, insert) != SDS_NORMAL) return std::nullopt;
        const auto text = number_text_of(insert);
        if (!text) continue;
        const std::int32_t number = number_from_text(*text);
        if (number > largest) largest = number;
    }
    return largest;
}

}  // namespace points
