// getcrd: the insertion point and the point identifier of every point node
// of the drawing, handed back as one list: point, identifier, point, ...
#include <string>

#include "host/list.h"
#include "points/layout.h"
#include "points/messages.h"
#include "points/node.h"
#include "queries/commands.h"

namespace queries {

int getcrd(const sds_resbuf* /*args*/) {
    host::List list(sds_newrb(SDS_TYPE_POINT3D));
    if (!list) {
        sds_fail("Unable to allocate buffer\n");
        return SDS_NORMAL;
    }
    sds_name set;
    switch (points::select_all_point_nodes(set)) {
    case points::Selection::made:
        break;
    case points::Selection::none:
        return SDS_NORMAL;
    case points::Selection::failed:
        points::say("The point nodes of the drawing could not be selected: no points are handed back.");
        return SDS_NORMAL;
    }

    std::int32_t count = 0;
    sds_sslength(set, &count);

    // The first cell waits for the first point; later points get cells of
    // their own. tail is the last cell of the finished pairs.
    sds_resbuf* tail = nullptr;
    std::string identifier_text;  // kept from point to point, as is its room
    for (std::int32_t i = 0; i < count; ++i) {
        sds_name insert;
        if (sds_ssname(set, i, insert) != SDS_NORMAL) continue;

        host::List point(tail == nullptr ? nullptr : sds_newrb(SDS_TYPE_POINT3D));
        sds_resbuf* point_cell = tail == nullptr ? list.get() : point.get();
        if (point_cell == nullptr) {
            sds_fail("Unable to allocate buffer\n");
            return SDS_NORMAL;
        }
        // A point node without an insertion point or a number attribute is
        // skipped: there is nothing to say about it.
        const auto at = points::insertion_of(insert);
        if (!at) continue;
        point_cell->resval.rpoint[0] = at->x;
        point_cell->resval.rpoint[1] = at->y;
        point_cell->resval.rpoint[2] = at->z;
        points::AttributeText number;
        if (!points::number_text_of(insert, number)) continue;
        identifier_text.assign(points::id_prefix).append(number.text);
        number.data.reset();

        host::List identifier(sds_newrb(SDS_TYPE_STRING));
        if (!identifier || !host::set_text(identifier.get(), identifier_text)) {
            sds_fail("Unable to allocate buffer\n");
            return SDS_NORMAL;
        }
        if (tail == nullptr) {
            list->rbnext = identifier.release();  // now part of list
            tail = list->rbnext;
        } else {
            point->rbnext = identifier.release();  // pair linked, then joined to list
            tail->rbnext = point.get();
            tail = point.release()->rbnext;
        }
    }
    // No point was read: there is no value to hand back.
    if (tail == nullptr) return SDS_NORMAL;
    sds_retlist(list.release());  // the host owns the list from here on
    return SDS_NORMAL;
}

}  // namespace queries
