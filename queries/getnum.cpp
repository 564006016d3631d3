// getnum: the next free point number, one more than the largest number of
// any point node in the drawing, handed back to the LISP caller.
#include <climits>

#include "host/handlers.h"
#include "points/layout.h"
#include "queries/scan.h"

namespace queries {

int getnum(const sds_resbuf* /*args*/) {
    sds_name set;
    if (!select_all_point_nodes(set)) {
        sds_retint(1);
        return SDS_NORMAL;
    }
    std::int32_t count = 0;
    sds_sslength(set, &count);

    std::int32_t largest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        sds_name insert;
        if (sds_ssname(set, i, insert) != SDS_NORMAL) continue;
        // A point node without a number attribute has no number: skipped.
        const auto text = number_text_of(insert);
        if (!text) continue;
        const std::int32_t number = points::number_from_text(*text);
        if (number > largest) largest = number;
    }
    if (largest == INT32_MAX) {
        // One more does not fit a point number: there is no next one, and
        // handing back a number already taken would be wrong.
        sds_printf("%s", "\nNo free point number: the drawing holds point number 2147483647.");
        return SDS_NORMAL;
    }
    sds_retint(largest + 1);
    return SDS_NORMAL;
}

}  // namespace queries
