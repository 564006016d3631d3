// The drawing's index by handle: a flat table by handle value, a small
// open-addressing table for handles far above the rest, and the holders
// that are not entities.
#include "hostsim/drawing/handles.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "hostsim/system/text.h"

namespace hostsim {

namespace {

// The flat table takes any handle below this much room beyond twice the
// handles held: a file numbers its handles from 1 up, with some gaps.
constexpr std::uint64_t dense_slack = std::uint64_t{1} << 16;

std::size_t slot_of(std::uint64_t handle, std::size_t mask) {
    // Fibonacci hashing: handles are close together, their slots are not.
    return static_cast<std::size_t>((handle * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

}  // namespace

bool handle_value(std::string_view text, std::uint64_t& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return plain_hex(text, value);
}

std::string handle_text(std::uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    char text[16];
    std::size_t at = sizeof text;
    do {
        text[--at] = digits[value & 15];
        value >>= 4;
    } while (value != 0);
    return std::string(text + at, sizeof text - at);
}

std::uint32_t HandleIndex::value_of(std::uint64_t handle) const {
    if (in_dense(handle)) {
        const Page& page = pages_[static_cast<std::size_t>(handle >> page_bits)];
        return page ? page[handle & (page_size - 1)] : 0;
    }
    if (sparse_count_ == 0) return 0;
    const Sparse& slot = sparse_[sparse_at(handle)];
    return slot.handle == handle ? slot.value : 0;
}

HandleHolder HandleIndex::holder_of(std::uint32_t value) const {
    if (value == 0) return {};
    if ((value & other_bit) != 0) return others_[value & ~other_bit].holder;
    return HandleHolder::entity(value - 1);
}

HandleHolder HandleIndex::find(std::uint64_t handle) const {
    if (handle == 0) return {};
    return holder_of(value_of(handle));
}

std::optional<std::uint32_t> HandleIndex::number_of(std::uint64_t handle) const {
    const std::uint32_t value = handle == 0 ? 0 : value_of(handle);
    if ((value & other_bit) == 0) return std::nullopt;
    return value & ~other_bit;
}

std::optional<std::uint64_t> HandleIndex::numbered(std::uint32_t number) const {
    if (number >= others_.size()) return std::nullopt;
    return others_[number].handle;
}

bool HandleIndex::add_elsewhere(std::uint64_t handle, const HandleHolder& holder) {
    if (handle == 0 || holder.kind == HandleHolder::Kind::none) return false;
    if (value_of(handle) != 0) return false;
    std::uint32_t value = 0;
    if (holder.kind == HandleHolder::Kind::entity) {
        if (holder.first >= other_bit - 1) throw std::length_error("too many entities for the handle index");
        value = holder.first + 1;
    } else {
        if (others_.size() >= other_bit - 1) throw std::length_error("too many holders for the handle index");
        value = other_bit | static_cast<std::uint32_t>(others_.size());
        if (others_.size() == others_.capacity()) others_.reserve(std::max<std::size_t>(16, 2 * others_.size()));
    }
    put(handle, value);
    if (holder.kind != HandleHolder::Kind::entity) others_.push_back(Other{handle, holder});
    ++held_;
    return true;
}

bool HandleIndex::dense_enough(std::uint64_t handle) const {
    return in_dense(handle) || handle < 2 * static_cast<std::uint64_t>(held_) + dense_slack;
}

void HandleIndex::make_page(std::uint64_t handle) {
    Page& page = pages_[static_cast<std::size_t>(handle >> page_bits)];
    if (!page) page.reset(new std::uint32_t[page_size]());
}

void HandleIndex::put(std::uint64_t handle, std::uint32_t value) {
    if (!in_dense(handle) && dense_enough(handle)) grow_dense(handle);
    if (in_dense(handle)) {
        make_page(handle);
        dense_slot(handle) = value;
        return;
    }
    put_sparse(handle, value);
}

void HandleIndex::grow_dense(std::uint64_t handle) {
    const std::size_t count = std::max<std::size_t>(static_cast<std::size_t>(handle >> page_bits) + 1,
                                                    2 * pages_.size());
    const std::uint64_t end = static_cast<std::uint64_t>(count) << page_bits;
    // The sparse handles the flat table now covers move into it; the rest
    // are filed again in a table of their own. The pages and the table are
    // made before anything changes.
    std::vector<Sparse> rest;
    std::size_t moved = 0;
    for (const Sparse& slot : sparse_) moved += slot.handle != 0 && slot.handle < end ? 1 : 0;
    if (moved > 0) rest.assign(sparse_.size(), Sparse{0, 0});
    std::vector<Page> pages(count);
    for (std::size_t k = 0; k < pages_.size(); ++k) pages[k] = std::move(pages_[k]);
    pages_.swap(pages);
    if (moved == 0) return;
    try {
        for (const Sparse& slot : sparse_) {
            if (slot.handle != 0 && slot.handle < end) make_page(slot.handle);
        }
    } catch (const std::bad_alloc&) {
        // The table is as long as before, its pages where they were.
        for (std::size_t k = 0; k < pages.size(); ++k) pages[k] = std::move(pages_[k]);
        pages_.swap(pages);
        throw;
    }
    const std::size_t mask = rest.size() - 1;
    for (const Sparse& slot : sparse_) {
        if (slot.handle == 0) continue;
        if (slot.handle < end) {
            dense_slot(slot.handle) = slot.value;
            continue;
        }
        std::size_t at = slot_of(slot.handle, mask);
        while (rest[at].handle != 0) at = (at + 1) & mask;
        rest[at] = slot;
    }
    sparse_.swap(rest);
    sparse_count_ -= moved;
}

std::size_t HandleIndex::sparse_at(std::uint64_t handle) const {
    const std::size_t mask = sparse_.size() - 1;
    std::size_t at = slot_of(handle, mask);
    while (sparse_[at].handle != 0 && sparse_[at].handle != handle) at = (at + 1) & mask;
    return at;
}

void HandleIndex::put_sparse(std::uint64_t handle, std::uint32_t value) {
    // At most half full, so that a probe ends soon.
    if (2 * (sparse_count_ + 1) > sparse_.size()) {
        std::vector<Sparse> bigger(std::max<std::size_t>(16, 2 * sparse_.size()), Sparse{0, 0});
        const std::size_t mask = bigger.size() - 1;
        for (const Sparse& slot : sparse_) {
            if (slot.handle == 0) continue;
            std::size_t at = slot_of(slot.handle, mask);
            while (bigger[at].handle != 0) at = (at + 1) & mask;
            bigger[at] = slot;
        }
        sparse_.swap(bigger);
    }
    Sparse& slot = sparse_[sparse_at(handle)];
    if (slot.handle == 0) ++sparse_count_;
    slot = Sparse{handle, value};
}

void HandleIndex::erase_sparse(std::size_t slot) noexcept {
    // Backward-shift deletion: the slots after it that would be found
    // through it move up, so that no probe stops short of its handle.
    const std::size_t mask = sparse_.size() - 1;
    std::size_t hole = slot;
    std::size_t at = (slot + 1) & mask;
    while (sparse_[at].handle != 0) {
        const std::size_t home = slot_of(sparse_[at].handle, mask);
        // Moves when its home is not cyclically within (hole, at].
        const bool stays = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!stays) {
            sparse_[hole] = sparse_[at];
            hole = at;
        }
        at = (at + 1) & mask;
    }
    sparse_[hole] = Sparse{0, 0};
    --sparse_count_;
}

bool HandleIndex::move(std::uint64_t handle, const HandleHolder& holder) noexcept {
    const auto number = number_of(handle);
    if (!number || holder.kind == HandleHolder::Kind::entity || holder.kind == HandleHolder::Kind::none) return false;
    others_[*number].holder = holder;
    return true;
}

void HandleIndex::remove(std::uint64_t handle, const HandleHolder& holder) noexcept {
    if (handle == 0 || find(handle) != holder) return;
    if (in_dense(handle)) {
        dense_slot(handle) = 0;
    } else {
        erase_sparse(sparse_at(handle));
    }
    --held_;
    // Another holder stays in its list, to keep the numbers of those after
    // it; truncate() takes the list back.
}

void HandleIndex::truncate(std::size_t count) noexcept {
    while (others_.size() > count) {
        const Other& other = others_.back();
        const std::uint32_t value = other_bit | static_cast<std::uint32_t>(others_.size() - 1);
        if (value_of(other.handle) == value) {
            if (in_dense(other.handle)) dense_slot(other.handle) = 0;
            else erase_sparse(sparse_at(other.handle));
            --held_;
        }
        others_.pop_back();
    }
}

std::size_t HandleIndex::bytes() const {
    std::size_t pages = 0;
    for (const Page& page : pages_) pages += page ? 1 : 0;
    return pages_.capacity() * sizeof(Page) + pages * page_size * sizeof(std::uint32_t) +
           sparse_.capacity() * sizeof(Sparse) + others_.capacity() * sizeof(Other);
}

}  // namespace hostsim
