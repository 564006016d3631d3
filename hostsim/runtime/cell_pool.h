// The host's cells and their ledger in one: cells are handed out of slabs,
// each with a word that says whether it is out and room for a short text
// beside it, so that handing a cell out and taking it back costs no
// allocation and no lookup in a table of its own. Whether a pointer is a
// cell that is out is found from the slab its address lies in, so that
// memory the host never handed out is never read.
//
// Built with AddressSanitizer, a cell taken back is poisoned and waits
// behind many others before it is handed out again, so that a module's use
// of a released cell is reported where it happens rather than read from a
// cell handed out anew.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "host/sds.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_CELLS_QUARANTINED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_CELLS_QUARANTINED 1
#endif
#endif

#ifdef TAVRIN_CELLS_QUARANTINED
#include <sanitizer/asan_interface.h>
#endif

namespace hostsim {

class CellPool {
public:
    // A text of fewer bytes than this is kept beside its cell.
    static constexpr std::size_t text_room = 16;

    CellPool() = default;
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    // A cell, out from now on and not cleared; nullptr when there is no
    // memory for one.
    sds_resbuf* take() {
        Slot* slot = nullptr;
        if (reusable()) {
#ifdef TAVRIN_CELLS_QUARANTINED
            slot = free_[free_head_++];
            if (free_head_ >= quarantine) {
                free_.erase(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(free_head_));
                free_head_ = 0;
            }
            ASAN_UNPOISON_MEMORY_REGION(&slot->cell, sizeof(Slot) - offsetof(Slot, cell));
#else
            slot = free_.back();
            free_.pop_back();
#endif
        } else {
            if (slabs_.empty() || used_ == slab_slots) {
                if (!add_slab()) return nullptr;
            }
            slot = &slabs_.back()[used_++];
        }
        slot->state = handed_out;
        ++out_;
        return &slot->cell;
    }

    // Whether cell is one this pool handed out and has not taken back.
    // Any pointer may be asked about: only a cell's own memory is read.
    bool is_out(const sds_resbuf* cell) const {
        const Slot* slot = slot_of(cell);
        return slot != nullptr && slot->state != taken_back;
    }

    // Takes back cell when it is out, after calling before with it (which
    // may read and change the cell, not the pool); false, with nothing
    // called or done, when it is not out.
    template <typename Before>
    bool give_if_out(sds_resbuf* cell, const Before& before) {
        Slot* slot = slot_of(cell);
        if (slot == nullptr || slot->state == taken_back) return false;
        before(cell);
        give(slot);
        return true;
    }

    // Takes back a cell that is out (is_out), to be handed out again.
    void give(sds_resbuf* cell) { give(slot_of(cell)); }

private:
    struct Slot;

    void give(Slot* slot) {
        reported_ -= slot->state == reported ? 1 : 0;
        slot->state = taken_back;
        --out_;
        free_.push_back(slot);  // the free list has room for every cell
#ifdef TAVRIN_CELLS_QUARANTINED
        ASAN_POISON_MEMORY_REGION(&slot->cell, sizeof(Slot) - offsetof(Slot, cell));
#endif
    }

public:
    // The room for a short text beside cell, which this pool handed out.
    static char* text_of(sds_resbuf* cell) { return reinterpret_cast<char*>(cell) + text_offset; }
    static const char* text_of(const sds_resbuf* cell) { return reinterpret_cast<const char*>(cell) + text_offset; }

    // How many cells are out.
    std::size_t out() const { return out_; }

    // Marks every cell that is out and not marked yet as reported, and says
    // how many it marked: the cells an invocation left over, each told once.
    std::size_t report_unreported() {
        if (out_ == reported_) return 0;
        std::size_t marked = 0;
        for_each_slot([&](Slot& slot) {
            if (slot.state == handed_out) {
                slot.state = reported;
                ++marked;
            }
        });
        reported_ += marked;
        return marked;
    }

    // Calls each with every cell that is out, then takes them all back.
    void take_all_back(const std::function<void(sds_resbuf*)>& each) {
        for_each_slot([&](Slot& slot) {
            if (slot.state == taken_back) return;
            each(&slot.cell);
            give(&slot);
        });
    }

private:
    static constexpr std::uint32_t taken_back = 0;
    static constexpr std::uint32_t handed_out = 0x4F555421;     // handed out
    static constexpr std::uint32_t reported = 0x544F4C44;  // handed out, and told as left over

    struct alignas(64) Slot {
        std::uint32_t state = taken_back;  // set as its slab is had, the rest when it is handed out
        std::uint32_t unused;
        sds_resbuf cell;
        char text[text_room];
    };
    static_assert(sizeof(Slot) == 64, "a cell with its ledger word and its text fills one cache line");
    static constexpr std::size_t cell_offset = offsetof(Slot, cell);
    static constexpr std::size_t text_offset = offsetof(Slot, text) - offsetof(Slot, cell);
    static constexpr std::size_t slab_slots = 4096;
    static constexpr std::size_t slab_bytes = slab_slots * sizeof(Slot);
#ifdef TAVRIN_CELLS_QUARANTINED
    static constexpr std::size_t quarantine = 1 << 16;  // cells taken back before one is handed out again
#endif

    bool reusable() const {
#ifdef TAVRIN_CELLS_QUARANTINED
        return free_.size() - free_head_ > quarantine;
#else
        return !free_.empty();
#endif
    }

    // The slot whose cell is cell, or nullptr when cell lies in no slab or
    // not at the start of a slot's cell.
    Slot* slot_of(const sds_resbuf* cell) const {
        if (slabs_.empty()) return nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(cell);
        if (address - last_start_ >= slab_bytes) {
            const auto after = std::upper_bound(starts_.begin(), starts_.end(), address);
            if (after == starts_.begin()) return nullptr;
            const std::uintptr_t start = *std::prev(after);
            if (address - start >= slab_bytes) return nullptr;
            last_start_ = start;
        }
        const std::uintptr_t offset = address - last_start_;
        if (offset % sizeof(Slot) != cell_offset) return nullptr;
        // A slot of the newest slab not handed out yet reads as taken back.
        return reinterpret_cast<Slot*>(last_start_ + offset - cell_offset);
    }

    template <typename Each>
    void for_each_slot(const Each& each) {
        for (std::size_t k = 0; k < slabs_.size(); ++k) {
            const std::size_t count = k + 1 == slabs_.size() ? used_ : slab_slots;
            Slot* slots = slabs_[k].get();
            for (std::size_t i = 0; i < count; ++i) each(slots[i]);
        }
    }

    // A new slab, with room taken first in every list that names it, so
    // that it is all had or the pool is as it was.
    bool add_slab() {
        std::unique_ptr<Slot[]> slab(new (std::nothrow) Slot[slab_slots]);
        if (!slab) return false;
        try {
#ifdef TAVRIN_CELLS_QUARANTINED
            free_.reserve((slabs_.size() + 1) * slab_slots + quarantine);
#else
            free_.reserve((slabs_.size() + 1) * slab_slots);
#endif
            starts_.reserve(slabs_.size() + 1);
            slabs_.reserve(slabs_.size() + 1);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(slab.get());
        starts_.insert(std::upper_bound(starts_.begin(), starts_.end(), start), start);
        slabs_.push_back(std::move(slab));
        used_ = 0;
        last_start_ = start;
        return true;
    }

    std::vector<std::unique_ptr<Slot[]>> slabs_;  // in the order they were had
    std::vector<std::uintptr_t> starts_;          // the slabs' addresses, ascending
    mutable std::uintptr_t last_start_ = 0;        // the slab the last cell asked about lies in
    std::size_t used_ = 0;                         // slots handed out of the newest slab
    std::vector<Slot*> free_;                      // slots taken back
#ifdef TAVRIN_CELLS_QUARANTINED
    std::size_t free_head_ = 0;                    // where the oldest of them is
#endif
    std::size_t out_ = 0;
    std::size_t reported_ = 0;
};

}  // namespace hostsim
