// The host's output files: how a save replaces what is at its name, the
// temporary files of killed runs, and a stop request in the middle.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "hostsim/system/file_writer.h"
#include "hostsim/system/stop.h"
#include "support/files.h"
#include "support/replace_cases.h"

namespace {

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// Saves text at path and returns the error, or an empty string when the save succeeded. It is
// handed to the shared checks as the way to save; write gives no result here, so whatever goes
// wrong after open has to come out of commit.
std::string save_with_file_writer(const std::string& path, const std::string& text) {
    hostsim::FileWriter file;
    std::string error;
    if (!file.open(path, error)) return error;
    file.write(text);
    return file.commit(error) ? "" : error;
}

class SaveReplaces : public ::testing::TestWithParam<testing_support::ReplaceCase> {};

TEST_P(SaveReplaces, AsTheRuleSays) {
    TempFolder folder;
    testing_support::check_replace_case(GetParam(), folder.path().string(), save_with_file_writer);
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SaveReplaces, ::testing::ValuesIn(testing_support::replace_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileWriter, ASaveRemovesTheTemporaryFilesOfItsTargetLeftByEndedProcesses) {
    TempFolder folder;
    testing_support::check_stale_temporaries_removed(folder.path().string(), save_with_file_writer);
}

TEST(FileWriter, ASaveOverAnotherUsersFileLeavesItTheirs) {
    TempFolder folder;
    testing_support::check_owner_kept(folder.path().string(), save_with_file_writer);
}

// A stop request clears itself at the end of the test that made it.
struct StopRequest {
    // The request outlives the call that makes it, so the destructor clears it even when a failed
    // ASSERT leaves the test early; otherwise later saves in this program would be stopped too.
    explicit StopRequest(int signal) { hostsim::request_stop(signal); }
    ~StopRequest() { hostsim::clear_stop(); }
};

TEST(FileWriter, AStopRequestAbandonsTheTemporaryFileAndLeavesTheTargetAsItWas) {
    TempFolder folder;
    const std::string target = (folder.path() / "site.dxf").string();
    write_file(target, "the earlier drawing");
    // The first round writes once more after the request; in the second nothing comes between the
    // request and commit, so commit has to notice it by itself.
    for (const bool before_commit : {false, true}) {
        hostsim::FileWriter file;
        std::string error;
        ASSERT_TRUE(file.open(target, error)) << error;
        file.write(std::string(100000, 'a'));
        StopRequest stop(SIGTERM);
        if (!before_commit) file.write(std::string(100000, 'b'));
        EXPECT_FALSE(file.commit(error));
        EXPECT_EQ(error, "cannot write " + target + ": stopped by SIGTERM, the file is as it was");
        EXPECT_EQ(read_file(target), "the earlier drawing");
        // The writer is still in scope here, so the temporary file must be gone once commit has
        // failed, not only when the writer is destroyed.
        EXPECT_EQ(folder.file_count(), 1u) << "a temporary file was left";
    }
}

TEST(FileWriter, AFileWrittenInPlaceIsFinishedDespiteAStopRequest) {
    // Stopping would leave it cut short: finishing it leaves it whole.
    TempFolder folder;
    const std::string target = (folder.path() / "site.dxf").string();
    write_file(target, "the earlier drawing");
    // A second name for the same file: putting a new file at the target would part the two names,
    // so this save is written in place.
    std::filesystem::create_hard_link(target, folder.path() / "also.dxf");
    hostsim::FileWriter file;
    std::string error;
    ASSERT_TRUE(file.open(target, error)) << error;
    // Made after open and before the first write, so both write and commit run with the request
    // standing.
    StopRequest stop(SIGINT);
    file.write("the new drawing");
    EXPECT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(read_file(target), "the new drawing");
}

}  // namespace
