// The cells and their ledger: which pointers are cells that are out, across
// slabs and reuse, pointers the pool never handed out refused unread, and
// the left-over cells of an invocation told once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "hostsim/runtime/cell_pool.h"

namespace {

using hostsim::CellPool;

// The steps come from a generator with a fixed start, so a failure names a step that can be
// reached again. Three records shadow the pool: out gives a random cell to release, out_set finds
// a cell handed out twice, and given holds the cells last seen going back.
TEST(CellPool, KnowsWhichCellsAreOutThroughTakesAndGivesOverManySlabs) {
    CellPool pool;
    std::vector<sds_resbuf*> out;
    std::set<sds_resbuf*> out_set;
    std::set<sds_resbuf*> given;
    std::uint64_t state = 12345;
    // Takes twice as often as gives until some 20,000 are out (five slabs),
    // then gives twice as often, so that cells of every slab are handed out
    // again.
    for (int step = 0; step < 120000; ++step) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const bool filling = step < 60000;
        // An empty pool forces a take, since there is nothing to give. Otherwise two steps in
        // three take while filling, a net gain of about one cell in three steps: 60,000 steps
        // leave about 20,000 out, and the second half brings the count down again.
        const bool take = out.empty() || (filling ? (state >> 40) % 3 != 0 : (state >> 40) % 3 == 0);
        if (take) {
            sds_resbuf* cell = pool.take();
            ASSERT_NE(cell, nullptr);
            ASSERT_TRUE(out_set.insert(cell).second) << "a cell handed out twice, step " << step;
            // The pool may hand out an address it took back before, so the cell must leave given
            // here or the last loop would expect a cell that is out to be refused.
            given.erase(cell);
            out.push_back(cell);
        } else {
            const std::size_t k = (state >> 33) % out.size();
            ASSERT_TRUE(pool.is_out(out[k])) << "step " << step;
            pool.give(out[k]);
            out_set.erase(out[k]);
            given.insert(out[k]);
            // The last entry fills the gap, which removes a cell in constant time. It must come
            // after the lines that still read out[k].
            out[k] = out.back();
            out.pop_back();
        }
        ASSERT_EQ(pool.out(), out.size()) << "step " << step;
    }
    for (sds_resbuf* cell : out) EXPECT_TRUE(pool.is_out(cell));
    for (sds_resbuf* cell : given) EXPECT_FALSE(pool.is_out(cell));
}

TEST(CellPool, RefusesEveryPointerItDidNotHandOutWithoutReadingIt) {
    CellPool pool;
    EXPECT_FALSE(pool.is_out(nullptr)) << "before any slab";
    sds_resbuf* first = pool.take();
    sds_resbuf* second = pool.take();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    sds_resbuf on_stack{};
    void* elsewhere = std::malloc(sizeof(sds_resbuf));
    const auto bytes = [](const void* at, std::ptrdiff_t by) {
        return reinterpret_cast<const sds_resbuf*>(static_cast<const char*>(at) + by);
    };
    // The distance is measured from two takes instead of taken from sizeof, so the cases below
    // land on real slots even if the pool keeps more than the cell in each.
    const std::ptrdiff_t stride = reinterpret_cast<char*>(second) - reinterpret_cast<char*>(first);
    ASSERT_GT(stride, 0) << "the second cell follows the first in a new slab";
    struct Case {
        const char* what;
        const sds_resbuf* pointer;
    } cases[] = {
        {"nullptr", nullptr},
        {"a cell on the stack", &on_stack},
        {"memory of the C heap", static_cast<const sds_resbuf*>(elsewhere)},
        {"one byte into a cell", bytes(first, 1)},
        {"the cell's type code", bytes(first, sizeof(void*))},
        {"the text room beside a cell", reinterpret_cast<const sds_resbuf*>(CellPool::text_of(first))},
        {"a slot not handed out yet", bytes(second, stride)},
        {"before the slab", bytes(first, -stride)},
        {"far beyond the slab", bytes(first, stride * 100000)},
    };
    for (const Case& c : cases) EXPECT_FALSE(pool.is_out(c.pointer)) << c.what;
    EXPECT_TRUE(pool.is_out(first));
    pool.give(first);
    EXPECT_FALSE(pool.is_out(first)) << "taken back";
    EXPECT_TRUE(pool.is_out(second));
    std::free(elsewhere);
}

TEST(CellPool, TellsEachLeftOverCellOnceAndTakesAllBackAtTheEnd) {
    CellPool pool;
    std::vector<sds_resbuf*> cells;
    for (int k = 0; k < 3; ++k) cells.push_back(pool.take());
    EXPECT_EQ(pool.report_unreported(), 3u);
    EXPECT_EQ(pool.report_unreported(), 0u) << "told once";
    EXPECT_TRUE(pool.is_out(cells[0])) << "a reported cell is still out, and may be released";
    // The next take may return this same address. It must count as a new cell that has not been
    // told, hence the 1 below, while three remain out: 3 - 1 + 1.
    pool.give(cells[0]);
    cells.push_back(pool.take());
    EXPECT_EQ(pool.report_unreported(), 1u);
    EXPECT_EQ(pool.out(), 3u);
    std::set<sds_resbuf*> seen;
    pool.take_all_back([&](sds_resbuf* cell) { EXPECT_TRUE(seen.insert(cell).second); });
    // The first entry was given back, so the cells expected are the two left of the first three
    // and the later take.
    EXPECT_EQ(seen, std::set<sds_resbuf*>(cells.begin() + 1, cells.end()));
    EXPECT_EQ(pool.out(), 0u);
    for (sds_resbuf* cell : cells) EXPECT_FALSE(pool.is_out(cell));
    EXPECT_EQ(pool.report_unreported(), 0u);
}

}  // namespace
