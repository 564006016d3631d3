// Point gathering: the selected point nodes read into records, and the
// stable order by point number that every writer of points walks.
#include "points/gather.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "host/list.h"
#include "points/layout.h"
#include "points/messages.h"

namespace points {

bool reserve_records(std::vector<PointRecord>& records, std::size_t count) {
    try {
        records.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

Gathered gather_points(std::vector<PointRecord>& records, Skipped& skipped) {
    records.clear();
    skipped = Skipped{};
    const host::List filter = point_node_filter();
    if (!filter) {
        fail("Unable to allocate the selection filter.");
        return Gathered::failed;
    }
    sds_name set;
    const int selected = sds_ssget(nullptr, nullptr, nullptr, filter.get(), set);
    if (selected == SDS_CANCEL) return Gathered::cancelled;
    // SDS_ERROR is the host's word for an empty selection; any other answer
    // is a selection it could not make, which says nothing of the drawing.
    if (selected == SDS_ERROR) {
        fail("There are no points in the drawing!");
        return Gathered::failed;
    }
    if (selected != SDS_NORMAL) {
        fail("The points could not be selected: the host refused the selection.");
        return Gathered::failed;
    }
    std::int32_t count = 0;
    if (sds_sslength(set, &count) != SDS_NORMAL || count < 0) {
        fail("The selected points could not be counted.");
        return Gathered::failed;
    }
    if (!reserve_records(records, static_cast<std::size_t>(count))) {
        fail("Unable to allocate memory for the selected points.");
        return Gathered::failed;
    }
    // Storage order is the reverse of the members' order: record 0 holds the
    // last member. Equal numbers are then visited last-selected first.
    // Each record is read where it goes in the array, which has room for
    // all, and taken back when its node is skipped.
    for (std::int32_t member = count - 1; member >= 0; --member) {
        sds_name insert;
        PointRecord& record = records.emplace_back();
        const NodeRead read =
            sds_ssname(set, member, insert) == SDS_NORMAL ? read_point_node(insert, record) : NodeRead::no_attributes;
        if (read == NodeRead::read) continue;
        records.pop_back();
        if (read == NodeRead::no_attributes) ++skipped.no_attributes;
        if (read == NodeRead::number_out_of_range) ++skipped.out_of_range;
    }
    return Gathered::points;
}

void say_skipped(const Skipped& skipped) {
    // A node without its attributes may be a block of that name from
    // elsewhere, or one whose attributes were exploded. A number outside
    // the range would be written as the nearest end of it, two points then
    // sharing one wrong number.
    const auto plural = [](long count) { return count == 1 ? "" : "s"; };
    if (skipped.no_attributes > 0) {
        say("Skipped %ld point node%s not followed by number, elevation and description attributes.",
            skipped.no_attributes, plural(skipped.no_attributes));
    }
    if (skipped.out_of_range > 0) {
        say("Skipped %ld point node%s numbered outside the range of point numbers, -2147483648 to 2147483647.",
            skipped.out_of_range, plural(skipped.out_of_range));
    }
}

bool number_order(const std::vector<PointRecord>& records, std::vector<std::uint32_t>& order) {
    order.clear();
    try {
        // Each entry packs the number above the record index, so one array
        // carries both through the passes and the index breaks no tie: LSD
        // passes over the number's digits alone are stable.
        std::vector<std::uint64_t> keys;
        std::size_t positive = 0;
        for (const PointRecord& record : records) positive += record.number >= 1 ? 1 : 0;
        keys.reserve(positive);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].number >= 1) {
                keys.push_back(static_cast<std::uint64_t>(records[i].number) << 32 | static_cast<std::uint32_t>(i));
            }
        }
        std::vector<std::uint64_t> scratch(keys.size());
        constexpr int digit_bits = 16;  // two passes cover the 31 bits of a positive number
        constexpr std::size_t buckets = std::size_t{1} << digit_bits;
        std::vector<std::size_t> start(buckets);
        for (int shift = 32; shift < 64; shift += digit_bits) {
            std::fill(start.begin(), start.end(), 0);
            for (const std::uint64_t key : keys) ++start[(key >> shift) & (buckets - 1)];
            // A digit that all numbers share moves nothing: skip the pass.
            if (!keys.empty() && start[(keys.front() >> shift) & (buckets - 1)] == keys.size()) continue;
            std::size_t sum = 0;
            for (std::size_t& slot : start) {
                const std::size_t here = slot;
                slot = sum;
                sum += here;
            }
            for (const std::uint64_t key : keys) scratch[start[(key >> shift) & (buckets - 1)]++] = key;
            keys.swap(scratch);
        }
        order.reserve(keys.size());
        for (const std::uint64_t key : keys) order.push_back(static_cast<std::uint32_t>(key));
    } catch (const std::bad_alloc&) {
        order.clear();
        return false;
    }
    return true;
}

}  // namespace points
