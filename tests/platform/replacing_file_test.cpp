// The one writer of output files under both products: how it replaces what
// is at its name, the temporary files of killed runs, and a stop request in
// the middle.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/replacing_file.h"
#include "platform/stop.h"
#include "support/files.h"
#include "support/replace_cases.h"

namespace {

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

using platform::ReplacingFile;

std::string write_with_replacing_file(const std::string& path, const std::string& text) {
    ReplacingFile file;
    if (!file.open(path, ReplacingFile::Mode::binary)) return file.failure().reason();
    file.write(text.data(), text.size());
    return file.commit() ? "" : file.failure().reason();
}

class Replaces : public ::testing::TestWithParam<testing_support::ReplaceCase> {};

TEST_P(Replaces, AsTheRuleSays) {
    TempFolder folder;
    testing_support::check_replace_case(GetParam(), folder.path().string(), write_with_replacing_file);
}

INSTANTIATE_TEST_SUITE_P(Cases, Replaces, ::testing::ValuesIn(testing_support::replace_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplacingFile, RemovesTheTemporaryFilesOfItsTargetLeftByEndedProcesses) {
    TempFolder folder;
    testing_support::check_stale_temporaries_removed(folder.path().string(), write_with_replacing_file);
}

TEST(ReplacingFile, AFileOfAnotherUserStaysTheirs) {
    TempFolder folder;
    testing_support::check_owner_kept(folder.path().string(), write_with_replacing_file);
}

// A stop request clears itself at the end of the test that made it.
struct StopRequest {
    explicit StopRequest(int signal) { platform::record_stop(signal); }
    ~StopRequest() { platform::clear_stop(); }
};

TEST(ReplacingFile, AStopRequestAbandonsTheTemporaryFileAndLeavesTheTargetAsItWas) {
    TempFolder folder;
    const std::string target = (folder.path() / "site.dxf").string();
    write_file(target, "the earlier drawing");
    const std::string a(100000, 'a'), b(100000, 'b');
    for (const bool before_commit : {false, true}) {
        ReplacingFile file;
        ASSERT_TRUE(file.open(target, ReplacingFile::Mode::binary)) << file.failure().reason();
        file.write(a.data(), a.size());
        StopRequest stop(SIGTERM);
        if (!before_commit) {
            EXPECT_FALSE(file.write(b.data(), b.size()));
        }
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.failure().reason(), "stopped by SIGTERM, the file is as it was");
        EXPECT_EQ(read_file(target), "the earlier drawing");
        EXPECT_EQ(folder.file_count(), 1u) << "a temporary file was left";
    }
}

TEST(ReplacingFile, AFileWrittenInPlaceIsFinishedDespiteAStopRequest) {
    // Stopping would leave it cut short: finishing it leaves it whole.
    TempFolder folder;
    const std::string target = (folder.path() / "site.dxf").string();
    write_file(target, "the earlier drawing");
    std::filesystem::create_hard_link(target, folder.path() / "also.dxf");
    ReplacingFile file;
    ASSERT_TRUE(file.open(target, ReplacingFile::Mode::binary)) << file.failure().reason();
    StopRequest stop(SIGINT);
    const std::string text = "the new drawing";
    EXPECT_TRUE(file.write(text.data(), text.size()));
    EXPECT_TRUE(file.commit()) << file.failure().reason();
    EXPECT_EQ(read_file(target), "the new drawing");
}

}  // namespace
