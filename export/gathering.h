// The points a listing or an export writes: the user's selection gathered
// into records, or the command's end when there are none to write.
#pragma once

#include <optional>
#include <vector>

#include "host/sds.h"
#include "points/gather.h"

namespace exporting {

// Gathers the selected point nodes into records (points::gather_points).
// Empty when there are records to write; otherwise the result the command
// returns now: SDS_ERROR when gathering failed (its message has gone out),
// SDS_NORMAL when the selection was cancelled.
inline std::optional<int> gather_or_end(std::vector<points::PointRecord>& records) {
    switch (points::gather_points(records)) {
    case points::Gathered::failed:
        return SDS_ERROR;
    case points::Gathered::cancelled:
        return SDS_NORMAL;
    case points::Gathered::points:
        break;
    }
    return std::nullopt;
}

}  // namespace exporting
