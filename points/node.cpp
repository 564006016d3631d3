// The point-node reader: every read of a point node's insertion point and
// attributes goes through here, so that all readers agree on what a point
// node is.
#include "points/node.h"

#include <cstring>
#include <utility>

#include "host/codes.h"
#include "host/list.h"

namespace points {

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

bool next_attribute(const sds_name entity, sds_name next, AttributeText& attribute) {
    attribute.text = {};
    if (sds_entnext(entity, next) != SDS_NORMAL) return false;
    attribute.data.reset(sds_entget(next));
    // The type and the value in one walk, each the first of its group as
    // find_group would give it.
    const sds_resbuf* type = nullptr;
    const sds_resbuf* value = nullptr;
    for (const sds_resbuf* cell = attribute.data.get(); cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == host::group::entity_type) {
            if (type == nullptr) type = cell;
        } else if (cell->restype == host::group::text) {
            if (value == nullptr) value = cell;
        } else {
            continue;
        }
        if (type != nullptr && value != nullptr) break;
    }
    if (type == nullptr || type->resval.rstring == nullptr || std::strcmp(type->resval.rstring, "ATTRIB") != 0) {
        return false;
    }
    if (value == nullptr || value->resval.rstring == nullptr) return false;
    attribute.text = value->resval.rstring;
    return true;
}

bool number_text_of(const sds_name insert, AttributeText& number) {
    sds_name attribute;
    return next_attribute(insert, attribute, number);
}

NodeRead read_point_node(const sds_name insert, PointRecord& record) {
    const auto at = insertion_of(insert);
    if (!at) return NodeRead::no_attributes;
    record.x = at->x;
    record.y = at->y;
    record.z = at->z;
    // Each attribute's data is released once its text is read.
    AttributeText attribute;
    sds_name number_attribute;
    if (!next_attribute(insert, number_attribute, attribute)) return NodeRead::no_attributes;
    const NumberRead number = read_number(attribute.text);
    if (!number.in_range) return NodeRead::number_out_of_range;
    record.number = number.number;
    attribute.data.reset();

    // The elevation attribute is stepped over unread: the elevation is the
    // insertion point's z. The description attribute follows it.
    sds_name elevation_attribute;
    if (sds_entnext(number_attribute, elevation_attribute) != SDS_NORMAL) return NodeRead::no_attributes;
    sds_name description_attribute;
    if (!next_attribute(elevation_attribute, description_attribute, attribute)) return NodeRead::no_attributes;
    // Longer descriptions are given as empty, not cut: a cut text would pass
    // for a whole one in the files that other programs read.
    record.long_description = attribute.text.size() > description_limit;
    if (record.long_description) {
        record.description.clear();
    } else {
        record.description.assign(attribute.text);
    }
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
        AttributeText text;
        if (!number_text_of(insert, text)) continue;
        const std::int32_t number = number_from_text(text.text);
        if (number > largest) largest = number;
    }
    return largest;
}

}  // namespace points
