// The grid of the strings being joined: for each cell of the plane, the
// strings whose last point lies in it, in the order they were filed.
//
// A point looks at the 25 cells around it, most of them empty, several
// times a shot, so a look-up is what the joining pays for most. The cells
// are kept in tiles of 8 by 8, and the tiles in one open-addressing table
// (a power of two of slots, a multiplicative hash, no division, no node per
// tile): the 25 cells around a point lie in at most four tiles, and the last
// two tiles found are remembered, so that most cells cost no hashing, and
// the cells of a tile share its cache lines. A cell's list is kept once
// made, empty or not, so that a cell filled, emptied and filled again costs
// no allocation; an empty list reads as a cell with nothing in it, so the
// order of the strings in each cell, which breaks ties between them, is
// what a cell made afresh would hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linework {

class StringGrid {
public:
    using List = std::vector<std::uint32_t>;

    // The list of the cell at column x and row y (each taken modulo 2^32),
    // or nullptr when nothing was ever filed in it; valid until the next
    // at().
    List* find(std::uint32_t x, std::uint32_t y) {
        const std::uint32_t tile = tile_of(x, y);
        if (tile == none) return nullptr;
        const std::uint32_t list = tiles_[tile].lists[within(x, y)];
        return list == none ? nullptr : &lists_[list];
    }

    // The list of that cell, made empty when it has none; valid until the
    // next at().
    List& at(std::uint32_t x, std::uint32_t y) {
        std::uint32_t tile = tile_of(x, y);
        if (tile == none) tile = make_tile(x >> 3, y >> 3);
        std::uint32_t& list = tiles_[tile].lists[within(x, y)];
        if (list == none) {
            list = static_cast<std::uint32_t>(lists_.size());
            lists_.emplace_back();
        }
        return lists_[list];
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    struct Tile {
        std::uint32_t lists[64];  // by cell within the tile, row by row: the place in lists_, or none
    };
    struct Slot {
        std::uint64_t key = 0;      // the tile's column << 32 | its row
        std::uint32_t tile = none;  // place in tiles_
    };
    // A tile found lately: its key and place.
    struct Recent {
        std::uint64_t key = ~std::uint64_t{0};  // no tile's: a tile's column and row have 29 bits
        std::uint32_t tile = none;
    };

    static std::size_t within(std::uint32_t x, std::uint32_t y) { return (x & 7u) << 3 | (y & 7u); }
    static std::uint64_t key_of(std::uint32_t column, std::uint32_t row) {
        return std::uint64_t{column} << 32 | row;
    }
    std::size_t slot_of(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> shift_);
    }

    // The place of the tile that holds cell x, y, or none.
    std::uint32_t tile_of(std::uint32_t x, std::uint32_t y) {
        const std::uint64_t key = key_of(x >> 3, y >> 3);
        if (recent_[0].key == key) return recent_[0].tile;
        if (recent_[1].key == key) {
            std::swap(recent_[0], recent_[1]);
            return recent_[0].tile;
        }
        std::uint32_t tile = none;
        if (!slots_.empty()) {
            for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
                const Slot& slot = slots_[at];
                if (slot.tile == none || slot.key == key) {
                    tile = slot.tile;
                    break;
                }
            }
        }
        recent_[1] = recent_[0];
        recent_[0] = {key, tile};
        return tile;
    }

    std::uint32_t make_tile(std::uint32_t column, std::uint32_t row) {
        if ((tiles_.size() + 1) * 2 > slots_.size()) grow();
        const std::uint64_t key = key_of(column, row);
        std::size_t at = slot_of(key);
        while (slots_[at].tile != none) at = (at + 1) & mask_;
        const auto tile = static_cast<std::uint32_t>(tiles_.size());
        tiles_.emplace_back();
        for (std::uint32_t& list : tiles_.back().lists) list = none;
        slots_[at] = {key, tile};
        recent_[0] = {key, tile};  // it was remembered as missing
        recent_[1] = {};
        return tile;
    }

    // Doubles the slots (16 at first), at most half of them used.
    void grow() {
        const std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
        std::vector<Slot> old(size);
        old.swap(slots_);
        mask_ = size - 1;
        shift_ = 64;
        for (std::size_t n = size; n > 1; n >>= 1) --shift_;
        for (const Slot& slot : old) {
            if (slot.tile == none) continue;
            std::size_t at = slot_of(slot.key);
            while (slots_[at].tile != none) at = (at + 1) & mask_;
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<Tile> tiles_;
    std::vector<List> lists_;  // one a cell, in the order the cells were made
    Recent recent_[2];
    std::size_t mask_ = 0;
    int shift_ = 64;
};

}  // namespace linework
