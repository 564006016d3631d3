// Selection and number-attribute reading shared by getnum and getcrd.
#include "queries/scan.h"

#include "points/layout.h"

namespace queries {

bool select_all_point_nodes(sds_name set) {
    host::List filter(sds_buildlist(points::group_block_name, points::point_block, SDS_TYPE_END));
    // Without this check a null filter would reach the "X" selection, which would then take every
    // entity, not just the KVNODE inserts.
    if (!filter) return false;
    return sds_ssget("X", nullptr, nullptr, filter.get(), set) == SDS_NORMAL;
}

std::optional<std::string> number_text_of(const sds_name insert) {
    sds_name attribute;
    if (sds_entnext(insert, attribute) != SDS_NORMAL) return std::nullopt;
    host::List data(sds_entget(attribute));
    // The text is returned as a string of its own, so it stays valid after data releases the
    // entity's list.
    return host::text_of(host::find_group(data.get(), points::group_text));
}

}  // namespace queries
