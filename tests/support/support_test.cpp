// The tests' own helpers: a scratch folder that leaves nothing behind, and a
// cell check that does fail on a leak.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/files.h"
#include "support/host_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

TEST(TempFolder, IsRemovedWithItsFilesWhenTheTestEndsOrThrows) {
    // Declared outside the block so the path can still be checked after the folder's destructor
    // has run.
    fs::path kept;
    {
        const TempFolder folder;
        kept = folder.path();
        folder.write("a/b/c.txt", "text");
        EXPECT_EQ(testing_support::read_file(folder / "a/b/c.txt"), "text");
        EXPECT_EQ(folder.entries(), "a");
    }
    EXPECT_FALSE(fs::exists(kept));
    try {
        const TempFolder folder;
        kept = folder.path();
        folder.write("d.txt", "");
        // Unwinding destroys folder before the handler is entered; the empty handler lets the test
        // go on to the final check.
        throw std::runtime_error("a test that ends early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, ClearEmptiesTheFolderAndKeepsIt) {
    const TempFolder folder;
    folder.write("x/y.txt", "1");
    folder.write("z.txt", "2");
    // Only top-level names are listed, joined by a space: x stands for x/y.txt.
    EXPECT_EQ(folder.entries(), "x z.txt");
    folder.clear();
    EXPECT_TRUE(fs::is_directory(folder.path()));
    EXPECT_EQ(folder.file_count(), 0u);
}

TEST(TempFolder, AFolderThatCannotBeMadeThrows) {
    EXPECT_THROW(TempFolder("no/such/folder"), std::runtime_error);
}

// The failures check reports, caught rather than failing this test.
std::string failures_of(const hostsim::Host& host) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter catching(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The reporter intercepts failures only while it lives, so the block ends before the
        // caller's own expectations run, and those count as usual.
        testing_support::expect_cells_clean(host);
    }
    std::string messages;
    // With no failures the loop adds nothing, so "" means the check passed.
    for (int k = 0; k < failures.size(); ++k) messages += failures.GetTestPartResult(k).message();
    return messages;
}

TEST(HostSetup, TheCellCheckPassesACleanHostAndFailsOnALeakedCell) {
    testing_support::HostStreams streams;
    hostsim::Host host(streams.options());
    testing_support::start_and_load(host);
    // Passing here first shows that the failures below come from the dropped cell, not from
    // starting or loading.
    EXPECT_EQ(failures_of(host), "");
    // The returned buffer is discarded and never released, which makes the leak.
    host.within_invocation([] { sds_newrb(SDS_TYPE_REAL); });
    const std::string failures = failures_of(host);
    // GoogleTest quotes the source text of a failed expression, so these strings must match how
    // expect_cells_clean spells its checks.
    EXPECT_NE(failures.find("host.leaks()"), std::string::npos) << failures;
    EXPECT_NE(failures.find("host.cells_outstanding()"), std::string::npos) << failures;
}

}  // namespace
