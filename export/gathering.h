// The points a listing or an export writes: the user's selection gathered
// into records, or the command's end when there are none to write; and
// what the written file could not carry, told once it is written.
#pragma once

#include <optional>
#include <vector>

#include "host/sds.h"
#include "points/gather.h"

namespace exporting {

// Gathers the selected point nodes into records (points::gather_points),
// counting those left out in skipped. Empty when there are records to
// write; otherwise the result the command returns now: SDS_ERROR when
// gathering failed (its message has gone out), SDS_NORMAL when the
// selection was cancelled.
inline std::optional<int> gather_or_end(std::vector<points::PointRecord>& records, points::Skipped& skipped) {
    switch (points::gather_points(records, skipped)) {
    case points::Gathered::failed:
        return SDS_ERROR;
    case points::Gathered::cancelled:
        return SDS_NORMAL;
    case points::Gathered::points:
        break;
    }
    return std::nullopt;
}

// What a written file lost against the drawing: the point nodes left out,
// and the descriptions it holds otherwise than the drawing does.
struct Losses {
    points::Skipped skipped;      // left out when gathered
    long long_descriptions = 0;   // longer than the format holds, written empty
    long line_ends = 0;           // holding line ends (carriage returns, line feeds), written as blanks

    // Counts what writing the description of record loses.
    void count_description(const points::PointRecord& record);
};

// The closing notes of a listing or export that has been written: one
// message for each kind of loss, nothing when there was none.
void tell_losses(const Losses& losses);

}  // namespace exporting
