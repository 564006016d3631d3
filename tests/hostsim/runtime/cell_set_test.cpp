// The cell ledger's set: membership after interleaved inserts and erases
// (where deletion by backward shift can lose an entry), growth, iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "hostsim/runtime/cell_set.h"

namespace {

using hostsim::CellSet;

// Distinct fake cell addresses, 16 bytes apart like allocations; never
// dereferenced by the set.
sds_resbuf* fake(std::uintptr_t k) { return reinterpret_cast<sds_resbuf*>(std::uintptr_t{0x10000} + k * 16); }

// Two steps in three insert and the rest erase, over 5000 possible addresses, so both calls often
// meet a cell already present or already gone. Their return values are held against the reference
// at each step, which shows a wrong answer where it first arises.
TEST(CellSet, AgreesWithAReferenceSetThroughInsertsErasesAndGrowth) {
    CellSet cells;
    std::set<sds_resbuf*> reference;
    std::uint64_t state = 12345;
    for (int step = 0; step < 200000; ++step) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        sds_resbuf* cell = fake((state >> 33) % 5000);
        if ((state >> 20) % 3 != 0) {
            ASSERT_EQ(cells.insert(cell), reference.insert(cell).second) << "step " << step;
        } else {
            ASSERT_EQ(cells.erase(cell), reference.erase(cell) == 1) << "step " << step;
        }
        ASSERT_EQ(cells.size(), reference.size());
    }
    // Asking for the whole range of addresses finds both an entry that was lost and one that
    // should be absent.
    for (std::uintptr_t k = 0; k < 5000; ++k) {
        EXPECT_EQ(cells.contains(fake(k)), reference.count(fake(k)) == 1) << k;
    }
    std::vector<sds_resbuf*> listed;
    for (sds_resbuf* cell : cells) listed.push_back(cell);
    // The set promises no order here, while the reference runs by address. Sorting makes them
    // comparable, and an entry listed twice would still show.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, std::vector<sds_resbuf*>(reference.begin(), reference.end()));
}

TEST(CellSet, RefusesNullAndUnknownCellsAndEmptiesOnClear) {
    CellSet cells;
    EXPECT_FALSE(cells.contains(nullptr));
    EXPECT_FALSE(cells.erase(fake(1)));
    // The addresses inserted are 0 to 2999, so fake(3000) below is the first one absent.
    for (std::uintptr_t k = 0; k < 3000; ++k) cells.insert(fake(k));
    EXPECT_FALSE(cells.contains(fake(3000)));
    EXPECT_FALSE(cells.erase(nullptr));
    cells.clear();
    EXPECT_EQ(cells.size(), 0u);
    EXPECT_FALSE(cells.contains(fake(7)));
    EXPECT_FALSE(cells.begin() != cells.end());
    // A true result shows that clear left no trace of the earlier entry, and that the set can be
    // filled again.
    EXPECT_TRUE(cells.insert(fake(7)));
    EXPECT_TRUE(cells.contains(fake(7)));
}

}  // namespace
