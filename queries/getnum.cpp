// getnum: the next free point number, one more than the largest number of
// any point node in the drawing, handed back to the LISP caller.
#include <climits>

#include "points/messages.h"
#include "points/node.h"
#include "queries/commands.h"

namespace queries {

int getnum(const sds_resbuf* /*args*/) {
    const std::int32_t largest = points::largest_point_number();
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
