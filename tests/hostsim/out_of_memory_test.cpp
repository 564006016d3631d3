// Memory running out at every allocation in turn of a host call, a load and
// a save: each fails with "out of memory", no exception gets out, and the
// drawing and the files are as they were. The allocations are made to fail
// by this test program's own operator new, which sanitizer builds keep for
// themselves: there the tests are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "host/list.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/svg.h"
#include "support/files.h"
#include "support/host_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRIN_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRIN_OWN_ALLOCATOR 0
#endif
#endif
#ifndef TAVRIN_OWN_ALLOCATOR
#define TAVRIN_OWN_ALLOCATOR 1
#endif

namespace {

// Allocations to let through before one fails; below 0, no limit. With
// keep_failing, every one after it fails too.
std::atomic<long> allocations_left{-1};
std::atomic<bool> keep_failing{false};
std::atomic<long> allocations_failed{0};

}  // namespace

#if TAVRIN_OWN_ALLOCATOR
// Memory from malloc given back with free: the pairing is the program's
// own, which g++ cannot see once these are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (allocations_left.load(std::memory_order_relaxed) >= 0) {
        if (allocations_left.fetch_sub(1) <= 0) {
            allocations_left.store(keep_failing ? 0 : -1);
            ++allocations_failed;
            throw std::bad_alloc();
        }
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Runs work with its nth allocation failing, and with for_good every one
// after it too; true when one failed. A bad_alloc that work lets out is
// let out.
template <typename Work>
bool failing_at(long n, bool for_good, const Work& work) {
    allocations_failed = 0;
    keep_failing = for_good;
    allocations_left = n;
    try {
        work();
    } catch (...) {
        allocations_left = -1;
        throw;
    }
    allocations_left = -1;
    return allocations_failed > 0;
}

#define SKIP_WITHOUT_OWN_ALLOCATOR()                                                       \
    if (!TAVRIN_OWN_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail"

const char* const leaf_symbol =
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\nGREEN\n 70\n0\n  0\nENDTAB\n"
    "  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n"
    "  0\nBLOCK\n  8\n0\n  2\nLEAF\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
    "  0\nLINE\n  8\nGREEN\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n0.5\n 21\n0.5\n 31\n0.0\n  0\nENDBLK\n  8\n0\n"
    "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
    "  0\nCIRCLE\n  8\nGREEN\n 10\n1.0\n 20\n2.0\n 30\n0.0\n 40\n0.75\n"
    "  0\nINSERT\n  8\n0\n  2\nLEAF\n 10\n1.0\n 20\n2.75\n 30\n0.0\n  0\nENDSEC\n  0\nEOF\n";

class OutOfMemory : public testing_support::HostTest {
protected:
    void SetUp() override {
        start();
        host->set_symbol_loader(&hostsim::load_symbol);
        host->set_drive_c(folder.path().string());
        folder.write("TREE.dxf", leaf_symbol);
    }

    // Inserts block with its nth allocation failing; true when one failed.
    bool insert_failing_at(long n, const char* block, int& result) {
        bool failed = false;
        host->within_invocation([&] {
            const double at[2] = {10, 20};
            failed = failing_at(n, false, [&] {
                // The point node's attributes are answered; the symbol has none.
                result = std::string(block) == "KVNODE"
                             ? sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, block, SDS_TYPE_POINT2D, at,
                                           SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, "7",
                                           SDS_TYPE_STRING, "1.00", SDS_TYPE_STRING, "A", SDS_TYPE_END)
                             : sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, block, SDS_TYPE_POINT2D, at,
                                           SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END);
            });
        });
        return failed;
    }

    testing_support::TempFolder folder{"tavrin-memory"};
};

// A point node's insert with its attributes, and a symbol defined from its
// drawing with a block and a layer of its own: wherever memory runs out,
// nothing of either is left in the drawing. With CMDECHO 0 a point node's
// answers are read straight from the list, and once its entities' shapes
// are learnt they are appended in one go.
TEST_F(OutOfMemory, AnInsertThatRunsOutLeavesTheDrawingAsItWas) {
    SKIP_WITHOUT_OWN_ALLOCATOR();
    for (const char* block : {"KVNODE", "c:\\TREE", "KVNODE listed"}) {
        if (std::string(block) == "KVNODE listed") {
            host->run_line("SETVAR CMDECHO 0");
            block = "KVNODE";
        }
        long failures = 0;
        const bool tree_defined = host->drawing().find_block("TREE") != nullptr;
        for (long n = 0;; ++n) {
            const std::string before = hostsim::dxf_text(host->drawing());
            const std::size_t layers = host->drawing().layers().size();
            int result = 0;
            if (!insert_failing_at(n, block, result)) {
                EXPECT_EQ(result, SDS_NORMAL) << block << output();
                break;
            }
            ++failures;
            EXPECT_EQ(result, SDS_ERROR) << block << " failing from allocation " << n;
            ASSERT_EQ(hostsim::dxf_text(host->drawing()), before) << block << " failing from allocation " << n;
            EXPECT_EQ(host->drawing().layers().size(), layers);
            EXPECT_EQ(host->drawing().find_block("TREE") != nullptr, tree_defined);
        }
        EXPECT_GT(failures, 10) << block;
        EXPECT_NE(output().find("Out of memory: the host call was not carried out."), std::string::npos);
    }
    EXPECT_NE(host->drawing().find_block("LEAF"), nullptr);
}

// (getnum) reads the point nodes through host calls: wherever memory runs
// out on the way, in the host or in the module, it answers no number
// rather than a wrong one.
TEST_F(OutOfMemory, AnInvocationThatRunsOutAnswersNothingRatherThanAWrongValue) {
    SKIP_WITHOUT_OWN_ALLOCATOR();
    for (const char* number : {"7", "8", "12"}) place_node(number, 1, 2, 3);
    const auto code = host->function_code("getnum");
    ASSERT_TRUE(code.has_value());
    long failures = 0;
    for (long n = 0;; ++n) {
        int status = 0;
        if (!failing_at(n, false, [&] { status = host->invoke(*code); })) {
            EXPECT_EQ(status, SDS_LINK_OK);
            EXPECT_EQ(host->last_value(), "13");
            break;
        }
        ++failures;
        if (host->last_value() != "13") {
            EXPECT_EQ(host->last_value(), "nil") << "failing at allocation " << n;
            EXPECT_NE(status, SDS_LINK_OK);
        }
    }
    EXPECT_GT(failures, 3);
}

// (getcrd) on a million points in too little memory wrote a message for
// every point and took minutes, each call trying for memory anew. Once
// memory has run out in an invocation, its value is not to be trusted: the
// calls after it that need cells fail at once, and the shortages are said
// once, with their count at the end.
TEST_F(OutOfMemory, AnInvocationThatRunsOutSaysSoOnceAndGivesUpAtOnce) {
    SKIP_WITHOUT_OWN_ALLOCATOR();
    for (const char* number : {"7", "8", "12"}) place_node(number, 1, 2, 3);
    host->within_invocation([&] {
        sds_name node;
        ASSERT_EQ(sds_entnext(nullptr, node), SDS_NORMAL);
        sds_resbuf* lost = nullptr;
        failing_at(0, false, [&] { lost = sds_entget(node); });
        EXPECT_EQ(lost, nullptr);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(sds_entget(node), nullptr) << "memory is there again, but the invocation has failed";
            EXPECT_EQ(sds_newrb(SDS_TYPE_STRING), nullptr);
        }
    });
    EXPECT_EQ(count_of(output(), "Out of memory"), 2u) << output();
    // The first shortage is told with what could not be had: a cell, or
    // whatever else the call needed.
    EXPECT_NE(output().find("Out of memory: "), std::string::npos) << output();
    EXPECT_NE(output().find("Out of memory 10 more times during a test invocation"), std::string::npos) << output();
    // The next invocation begins afresh.
    host->within_invocation([&] {
        sds_name node;
        ASSERT_EQ(sds_entnext(nullptr, node), SDS_NORMAL);
        host::List data(sds_entget(node));
        EXPECT_NE(data.get(), nullptr);
    });
}

// A load that runs out refuses the drawing; a save that runs out once is
// made again on one thread alone; one for which memory does not come back
// leaves the old file as it was and no temporary file, even when not even
// its message can be made.
TEST(OutOfMemoryFiles, ALoadOrSaveThatRunsOutSaysSoAndLeavesTheFilesAsTheyWere) {
    SKIP_WITHOUT_OWN_ALLOCATOR();
    testing_support::TempFolder folder("tavrin-memory");
    folder.write("leaf.dxf", leaf_symbol);
    const std::string leaf = folder / "leaf.dxf";
    const std::string old = folder / "old.dxf";
    std::string error;
    const auto drawing = hostsim::load_dxf(leaf, error);
    ASSERT_TRUE(drawing) << error;
    long failures = 0;
    for (long n = 0;; ++n) {
        std::unique_ptr<hostsim::Drawing> loaded;
        if (!failing_at(n, false, [&] { loaded = hostsim::load_dxf(leaf, error); })) break;
        ++failures;
        EXPECT_FALSE(loaded) << "failing at allocation " << n;
        EXPECT_EQ(error, leaf + ": out of memory; the drawing is too large to open with the memory at hand");
    }
    EXPECT_GT(failures, 10);

    const std::string whole = hostsim::dxf_text(*drawing);
    for (const bool for_good : {false, true}) {
        failures = 0;
        for (long n = 0;; ++n) {
            folder.write("old.dxf", "old\n");
            bool saved = false;
            bool let_out = false;
            bool failed = false;
            try {
                failed = failing_at(n, for_good, [&] { saved = hostsim::save_dxf(*drawing, old, error); });
            } catch (const std::bad_alloc&) {
                failed = let_out = true;
            }
            if (!failed) break;
            ++failures;
            EXPECT_EQ(folder.entries(), "leaf.dxf old.dxf") << "no temporary file is left";
            if (!for_good) {
                EXPECT_TRUE(saved) << error;
                EXPECT_EQ(testing_support::read_file(folder / "old.dxf"), whole);
            } else {
                EXPECT_FALSE(saved);
                EXPECT_EQ(testing_support::read_file(folder / "old.dxf"), "old\n");
                if (!let_out) {
                    EXPECT_EQ(error, "cannot write " + folder / "old.dxf" + ": out of memory");
                }
            }
        }
        EXPECT_GT(failures, 5);
    }
}

// A viewer page that ran out of memory at the end of a run let the
// exception out, and the run said the drawing had not been saved when it
// had. Each picture fails on its own, with its own message.
TEST_F(OutOfMemory, APictureThatRunsOutFailsAloneWithItsMessage) {
    SKIP_WITHOUT_OWN_ALLOCATOR();
    for (const char* number : {"7", "8"}) place_node(number, 1, 2, 3);
    testing_support::TempFolder folder("tavrin-memory");
    const std::string old = folder / "old.out";
    host->set_writer(hostsim::Output::picture, &hostsim::save_svg);
    host->set_writer(hostsim::Output::page, &hostsim::save_html);
    for (const hostsim::Output output : {hostsim::Output::picture, hostsim::Output::page}) {
        long failures = 0;
        for (long n = 0;; ++n) {
            folder.write("old.out", "old\n");
            bool written = true;
            std::string error;
            if (!failing_at(n, true, [&] { written = host->write_drawing(output, old, error); })) break;
            ++failures;
            EXPECT_FALSE(written) << "failing at allocation " << n;
            EXPECT_EQ(testing_support::read_file(folder / "old.out"), "old\n");
            EXPECT_EQ(folder.entries(), "old.out") << "no temporary file is left";
            // Where even the message could not be had, it is left empty.
            if (!error.empty()) {
                EXPECT_EQ(error, "cannot write " + old + ": out of memory") << n;
            }
        }
        EXPECT_GT(failures, 5);
    }
}

}  // namespace
