// The drawing's index by handle: what holds each handle of the drawing (an
// entity, a block's BLOCK or ENDBLK, a table, a table entry or an object of
// a section), found in O(1).
//
// Handles are mostly dense from 1 up, as writers give them, so the index
// is a flat table by handle value of four bytes each, in pages of 16 KB
// made as handles come into them (so that it never moves a large block,
// which would leave the allocator's large blocks to the heap's top);
// handles far above the rest, which a file may hold, go into a small
// open-addressing table beside it. An entity is stored as its id; what is not an entity is one of
// a list of holders beside the tables, whose place in that list is its
// number, for the names the host gives what pointers point at. No heap
// node is made for any handle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

// What holds a handle.
struct HandleHolder {
    enum class Kind : std::uint8_t {
        none,         // nothing holds it
        entity,       // first: its EntityId
        block_header, // first: the block's index
        block_end,    // first: the block's index
        table,        // first: the table's index in the file's parts
        table_entry,  // first: the table's index, second: the entry's
        object,       // first: the section's index in the file's parts, second: the place of its 0 tag
    };
    Kind kind = Kind::none;
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    static HandleHolder entity(std::uint32_t id) { return {Kind::entity, id, 0}; }
    bool operator==(const HandleHolder& other) const {
        return kind == other.kind && first == other.first && second == other.second;
    }
    bool operator!=(const HandleHolder& other) const { return !(*this == other); }
};

// A handle's value from its text: 1 to 16 hex digits, blanks around them.
bool handle_value(std::string_view text, std::uint64_t& value);
// A handle's text as files write it: upper-case hex digits.
std::string handle_text(std::uint64_t value);

class HandleIndex {
public:
    // Files handle (above 0) as held by holder; false, with nothing changed,
    // when something holds it already. May throw std::bad_alloc, with
    // nothing changed. An entity's handle in a page there is already, as
    // most are when a file is read, is filed right here.
    bool add(std::uint64_t handle, const HandleHolder& holder) {
        if (holder.kind == HandleHolder::Kind::entity && handle != 0 && in_dense(handle) &&
            holder.first < other_bit - 1) {
            if (const Page& page = pages_[static_cast<std::size_t>(handle >> page_bits)]) {
                std::uint32_t& slot = page[handle & (page_size - 1)];
                if (slot != 0) return false;
                slot = holder.first + 1;
                ++held_;
                return true;
            }
        }
        return add_elsewhere(handle, holder);
    }
    // What holds handle; Kind::none when nothing does.
    HandleHolder find(std::uint64_t handle) const;
    // The number of what holds handle when that is not an entity: its
    // place among the other holders, which stays while it is held.
    std::optional<std::uint32_t> number_of(std::uint64_t handle) const;
    // The handle of the other holder numbered number, when there is one.
    std::optional<std::uint64_t> numbered(std::uint32_t number) const;

    // Files handle, held by another holder that is no entity, as held by
    // holder from now (the object moved within its section), keeping its
    // number; false when no such holder holds it. Allocates nothing.
    bool move(std::uint64_t handle, const HandleHolder& holder) noexcept;
    // Forgets handle if holder holds it. Allocates nothing.
    void remove(std::uint64_t handle, const HandleHolder& holder) noexcept;
    // How many holders that are not entities there are: what truncate()
    // takes back to.
    std::size_t others() const { return others_.size(); }
    // Forgets the other holders numbered count and above. Allocates nothing.
    void truncate(std::size_t count) noexcept;

    // How many handles are held.
    std::size_t size() const { return held_; }
    // Bytes the index holds, for benchmarks.
    std::size_t bytes() const;

private:
    // A handle's slot value: 0 nothing; an entity's id + 1; or other_bit
    // and the number of another holder.
    static constexpr std::uint32_t other_bit = 0x80000000u;
    struct Other {
        std::uint64_t handle;
        HandleHolder holder;
    };
    struct Sparse {
        std::uint64_t handle;  // 0: an empty slot
        std::uint32_t value;
    };

    static constexpr unsigned page_bits = 12;
    static constexpr std::size_t page_size = std::size_t{1} << page_bits;
    using Page = std::unique_ptr<std::uint32_t[]>;

    bool add_elsewhere(std::uint64_t handle, const HandleHolder& holder);
    std::uint32_t value_of(std::uint64_t handle) const;
    HandleHolder holder_of(std::uint32_t value) const;
    void put(std::uint64_t handle, std::uint32_t value);
    // Whether handle is below the end of the flat table.
    bool in_dense(std::uint64_t handle) const { return (handle >> page_bits) < pages_.size(); }
    // Its slot of the flat table, which has its page.
    std::uint32_t& dense_slot(std::uint64_t handle) {
        return pages_[static_cast<std::size_t>(handle >> page_bits)][handle & (page_size - 1)];
    }
    // Whether handle is worth a slot of the flat table, which grows to it.
    bool dense_enough(std::uint64_t handle) const;
    void grow_dense(std::uint64_t handle);
    // Makes the page of handle, within the flat table, when it has none.
    void make_page(std::uint64_t handle);
    void put_sparse(std::uint64_t handle, std::uint32_t value);
    std::size_t sparse_at(std::uint64_t handle) const;  // its slot, or the empty one it would take
    void erase_sparse(std::size_t slot) noexcept;

    std::vector<Page> pages_;  // the flat table by handle value; nullptr for a page no handle is in
    std::vector<Sparse> sparse_;        // open addressing, linear probing; size a power of two or 0
    std::size_t sparse_count_ = 0;
    std::vector<Other> others_;
    std::size_t held_ = 0;
};

}  // namespace hostsim
