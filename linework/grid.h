// The grid of the strings being joined: for each cell of the plane, the
// strings whose last point lies in it, in the order they were filed, a
// string taken out leaving the cell's last in its place.
//
// A point looks at the 25 cells around it, most of them empty, several
// times a shot, so a look-up is what the joining pays for most. The cells
// are kept in tiles of 8 by 8, each with a bit a cell that says whether it
// holds any string, and the tiles in one open-addressing table (a power of
// two of slots, a multiplicative hash, no division, no node per tile): the
// 25 cells around a point lie in at most four tiles, the last two tiles
// found are remembered, and an empty cell costs a bit. A cell's list is
// kept once made, so that a cell filled, emptied and filled again costs no
// allocation; an emptied list holds what a cell made afresh would, so the
// order of the strings in each cell, which breaks ties between them, is
// that of a map of cells that dropped its empty ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace linework {

class StringGrid {
public:
    using List = std::vector<std::uint32_t>;

    // Files string last in the cell at column x and row y (each taken
    // modulo 2^32).
    void add(std::uint32_t x, std::uint32_t y, std::uint32_t string) {
        std::uint32_t tile = tile_of(x, y);
        if (tile == none) tile = make_tile(x >> 3, y >> 3);
        Tile& made = tiles_[tile];
        const std::size_t cell = within(x, y);
        if (made.lists[cell] == none) {
            made.lists[cell] = static_cast<std::uint32_t>(lists_.size());
            lists_.emplace_back();
        }
        lists_[made.lists[cell]].push_back(string);
        made.filled |= std::uint64_t{1} << cell;
    }

    // Takes string out of that cell, its last string taking its place;
    // nothing when the cell does not hold it.
    void remove(std::uint32_t x, std::uint32_t y, std::uint32_t string) {
        const std::uint32_t tile = tile_of(x, y);
        if (tile == none) return;
        Tile& held = tiles_[tile];
        const std::size_t cell = within(x, y);
        if ((held.filled >> cell & 1u) == 0) return;
        List& here = lists_[held.lists[cell]];
        for (std::uint32_t& member : here) {
            if (member != string) continue;
            member = here.back();
            here.pop_back();
            break;
        }
        if (here.empty()) held.filled &= ~(std::uint64_t{1} << cell);
    }

    // Calls visit(list) for the list of each cell that holds a string,
    // among the 5 by 5 cells centred on column x, row y: column by column
    // from x - 2, and up each column from y - 2 (numbers taken modulo 2^32).
    // visit may take strings out of the list it is given, and add none.
    template <typename Visit>
    void around(std::int64_t x, std::int64_t y, Visit&& visit) {
        for (std::int64_t column = x - 2; column <= x + 2; ++column) {
            const auto cx = static_cast<std::uint32_t>(column);
            for (int row = 0; row < 5;) {
                const auto cy = static_cast<std::uint32_t>(y - 2 + row);
                const int count = std::min(5 - row, 8 - static_cast<int>(cy & 7u));
                row += count;
                const std::uint32_t tile = tile_of(cx, cy);
                if (tile == none) continue;
                const std::size_t first = within(cx, cy);
                std::uint64_t cells = (tiles_[tile].filled >> first) & ((std::uint64_t{1} << count) - 1);
                for (; cells != 0; cells &= cells - 1) {
                    const std::size_t cell = first + static_cast<std::size_t>(__builtin_ctzll(cells));
                    Tile& held = tiles_[tile];
                    List& here = lists_[held.lists[cell]];
                    visit(here);
                    if (here.empty()) held.filled &= ~(std::uint64_t{1} << cell);
                }
            }
        }
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    struct Tile {
        std::uint64_t filled = 0;  // bit k: cell k holds a string
        std::uint32_t lists[64];   // by cell, column by column, 8 rows each: the place in lists_, or none
    };
    struct Slot {
        std::uint64_t key = 0;      // the tile's column << 32 | its row
        std::uint32_t tile = none;  // place in tiles_
    };
    // A tile looked for lately: its key and place (none: no such tile).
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
        // It was remembered as missing.
        recent_[0] = {key, tile};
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
    std::vector<List> lists_;  // one a cell that ever held a string
    Recent recent_[2];
    std::size_t mask_ = 0;
    int shift_ = 64;
};

}  // namespace linework
