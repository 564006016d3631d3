// The closing notes of the listings and exports.
#include "export/gathering.h"

#include "points/formats.h"
#include "points/messages.h"
#include "points/node.h"

namespace exporting {

void Losses::count_description(const points::PointRecord& record) {
    if (record.long_description) ++long_descriptions;
    if (points::has_line_end(record.description)) ++line_ends;
}

void tell_losses(const Losses& losses) {
    points::say_skipped(losses.skipped);
    // The file formats hold at most description_limit characters: a longer
    // description is written empty rather than cut, and the user told.
    const int limit = static_cast<int>(points::description_limit);
    if (losses.long_descriptions == 1) {
        points::say("1 description longer than %d characters was written empty.", limit);
    } else if (losses.long_descriptions > 1) {
        points::say("%ld descriptions longer than %d characters were written empty.", losses.long_descriptions,
                    limit);
    }
    if (losses.line_ends == 1) points::say("1 description held a line end, written as a blank.");
    if (losses.line_ends > 1) points::say("%ld descriptions held a line end, written as a blank.", losses.line_ends);
}

}  // namespace exporting
