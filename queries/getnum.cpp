// getnum: the next free point number, one more than the largest number of
// any point node in the drawing, handed back to the LISP caller.
#include <climits>
#include <optional>

#include "points/messages.h"
#include "points/node.h"
#include "queries/commands.h"

namespace queries {

int getnum(const sds_resbuf* /*args*/) {
    const std::optional<std::int32_t> scanned = points::largest_point_number();
    if (!scanned) {
        // Not the empty drawing's 1: that number may well be taken.
        points::say("The point nodes of the drawing could not be selected: no next point number is known.");
        return SDS_NORMAL;
    }
    const std::int32_t largest = *scanned;
    if (largest == INT32_MAX) {
        // One more does not fit a point number: there is no next one, and
        // handing back a number already taken would be wrong.
        points::say("No free point number: the drawing holds point number 2147483647.");
        return SDS_NORMAL;
    }
    sds_retint(largest + 1);
    return SDS_NORMAL;
}

}  // namespace queries
