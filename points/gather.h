// The common front half of the five writers of points (the three exports and
// the two listings): the user selects point nodes, each is read into a
// PointRecord, and the records are visited in ascending point number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/sds.h"
#include "points/node.h"

namespace points {

enum class Gathered {
    points,     // records hold one record per readable selected point node
    failed,     // a message has gone out through sds_fail; the caller returns SDS_ERROR
    cancelled,  // the user cancelled the selection; nothing else is to be asked or written
};

// The selected point nodes that gathering did not read into records.
struct Skipped {
    long no_attributes = 0;  // not followed by number, elevation and description attributes
    long out_of_range = 0;   // numbered outside the 32-bit range, which no point file holds
};

// Lets the user select point nodes (sds_ssget with no mode and the KVNODE
// filter) and reads every one into records, in storage order: the reverse of
// the selection's member order. Nothing selected gives the message "There are
// no points in the drawing!" and Gathered::failed before anything is
// allocated; a selection the host could not make fails with a message of
// its own; a cancelled selection gives Gathered::cancelled and no message
// (the host has shown its own). The point nodes left out are counted in
// skipped, for the writer to tell when it is done (say_skipped). Every list
// the host hands over is released before this returns. Must run inside a
// handler.
Gathered gather_points(std::vector<PointRecord>& records, Skipped& skipped);

// Gathers the selected point nodes into records (gather_points), counting
// those left out in skipped, for a command that then works on them (the
// exports, the listings, the linework). Empty when there are records to
// work on; otherwise the result the command returns now: SDS_ERROR when
// gathering failed (its message has gone out), SDS_NORMAL when the
// selection was cancelled.
inline std::optional<int> gather_or_end(std::vector<PointRecord>& records, Skipped& skipped) {
    switch (gather_points(records, skipped)) {
    case Gathered::failed:
        return SDS_ERROR;
    case Gathered::cancelled:
        return SDS_NORMAL;
    case Gathered::points:
        break;
    }
    return std::nullopt;
}

// One message for each kind of point node that skipped counts, if any.
void say_skipped(const Skipped& skipped);

// Makes room for count records; false, with records unchanged, when the
// array cannot be allocated.
bool reserve_records(std::vector<PointRecord>& records, std::size_t count);

// Fills order with the indices of the records numbered 1 or more, in
// ascending number, equal numbers in storage order: a stable sort (a radix
// sort over the 31 bits of a positive number, so linear in the count),
// never one pass per number. False, with order empty, when its arrays
// cannot be allocated.
bool number_order(const std::vector<PointRecord>& records, std::vector<std::uint32_t>& order);

enum class Walk {
    complete,   // every record numbered 1 or more was visited
    stopped,    // visit returned false
    no_memory,  // the order could not be made; nothing was visited
};

// Calls visit(record) for each record numbered 1 or more, in the order of
// number_order; records numbered 0 or below are never visited. visit returns
// false to end the walk early (a write that failed).
template <typename Visit>
Walk walk_in_number_order(const std::vector<PointRecord>& records, Visit&& visit) {
    std::vector<std::uint32_t> order;
    if (!number_order(records, order)) return Walk::no_memory;
    for (const std::uint32_t index : order) {
        if (!visit(records[index])) return Walk::stopped;
    }
    return Walk::complete;
}

}  // namespace points
