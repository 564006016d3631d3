// The set of cells the host has handed out and not yet taken back: an
// open-addressing hash set of pointers (linear probing, deletion by
// backward shift), so that counting a cell in and out costs no allocation
// of its own. A million live cells take 16 MB of slots at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/sds.h"

namespace hostsim {

class CellSet {
public:
    // Adds cell; false when it is in the set already.
    bool insert(sds_resbuf* cell) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t at = home(cell);
        while (slots_[at] != nullptr) {
            if (slots_[at] == cell) return false;
            at = (at + 1) & mask_;
        }
        slots_[at] = cell;
        ++count_;
        return true;
    }

    bool contains(const sds_resbuf* cell) const { return find(cell) != npos; }

    // Removes cell; false when it was not in the set.
    bool erase(const sds_resbuf* cell) {
        std::size_t hole = find(cell);
        if (hole == npos) return false;
        // Shift back the entries after the hole that belong at or before it,
        // so that every entry stays reachable from its home slot.
        std::size_t at = hole;
        for (;;) {
            at = (at + 1) & mask_;
            sds_resbuf* moved = slots_[at];
            if (moved == nullptr) break;
            const std::size_t want = home(moved);
            if (((at - want) & mask_) >= ((at - hole) & mask_)) {
                slots_[hole] = moved;
                hole = at;
            }
        }
        slots_[hole] = nullptr;
        --count_;
        return true;
    }

    std::size_t size() const { return count_; }

    void clear() {
        slots_.clear();
        mask_ = 0;
        count_ = 0;
    }

    // Iterates the cells in no particular order; the set must not change meanwhile.
    class iterator {
    public:
        iterator(const std::vector<sds_resbuf*>& slots, std::size_t at) : slots_(&slots), at_(at) { skip(); }
        sds_resbuf* operator*() const { return (*slots_)[at_]; }
        iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

    private:
        void skip() {
            while (at_ < slots_->size() && (*slots_)[at_] == nullptr) ++at_;
        }
        const std::vector<sds_resbuf*>* slots_;
        std::size_t at_;
    };
    iterator begin() const { return iterator(slots_, 0); }
    iterator end() const { return iterator(slots_, slots_.size()); }

private:
    static constexpr std::size_t npos = ~std::size_t{0};

    std::size_t home(const sds_resbuf* cell) const {
        // Fibonacci hashing of the address; allocations are 16-byte aligned.
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cell)) >> 4;
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }

    std::size_t find(const sds_resbuf* cell) const {
        if (slots_.empty() || cell == nullptr) return npos;
        std::size_t at = home(cell);
        while (slots_[at] != nullptr) {
            if (slots_[at] == cell) return at;
            at = (at + 1) & mask_;
        }
        return npos;
    }

    // The larger table is had before the old one is given up, so that a
    // set that cannot grow keeps every cell it holds.
    void grow() {
        std::vector<sds_resbuf*> old(slots_.empty() ? 1024 : slots_.size() * 2, nullptr);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (sds_resbuf* cell : old) {
            if (cell != nullptr) insert(cell);
        }
    }

    std::vector<sds_resbuf*> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace hostsim
