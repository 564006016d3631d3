// The one writer of output files under both products: how it replaces what
// is at its name, the temporary files of killed runs, and a stop request in
// the middle.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A large file is handed to the disk as it is written: it arrives whole,
// and one stopped on the way is abandoned as a small one is.
TEST(ReplacingFile, ALargeFileIsWrittenWholeOrNotAtAll) {
    TempFolder folder;
    const std::string target = (folder.path() / "site.dxf").string();
    std::string piece(std::size_t{3} << 20, ' ');
    for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>('a' + k % 23);
    for (const bool stopped : {true, false}) {
        write_file(target, "the earlier drawing");
        ReplacingFile file;
        ASSERT_TRUE(file.open(target, ReplacingFile::Mode::binary)) << file.failure().reason();
        std::string written;
        for (int k = 0; k < 7; ++k) {
            ASSERT_TRUE(file.write(piece.data() + k, piece.size() - k));
            written.append(piece, k);
        }
        if (stopped) {
            StopRequest stop(SIGTERM);
            EXPECT_FALSE(file.commit());
            EXPECT_EQ(read_file(target), "the earlier drawing");
        } else {
            ASSERT_TRUE(file.commit()) << file.failure().reason();
            EXPECT_TRUE(read_file(target) == written);
        }
        EXPECT_EQ(folder.file_count(), 1u) << "a temporary file was left";
    }
}

// A file written in place goes first to a temporary file: a stop request
// abandons it as it does a file to be renamed, and the target is untouched.
TEST(ReplacingFile, AFileWrittenInPlaceIsAbandonedWholeAtAStopRequest) {
    TempFolder folder;
    const std::string target = (folder.path() / "site.dxf").string();
    write_file(target, "the earlier drawing");
    std::filesystem::create_hard_link(target, folder.path() / "also.dxf");
    ReplacingFile file;
    ASSERT_TRUE(file.open(target, ReplacingFile::Mode::binary)) << file.failure().reason();
    const std::string text = "the new drawing";
    EXPECT_TRUE(file.write(text.data(), text.size()));
    StopRequest stop(SIGINT);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure().reason(), "stopped by SIGINT, the file is as it was");
    EXPECT_EQ(read_file(target), "the earlier drawing");
    EXPECT_EQ(folder.file_count(), 2u) << "a temporary file was left";
}

// Written in place, a file was cut short by a full disk or a file size
// limit, and its old content lost. The new content now meets the limit in
// a temporary file, or when the room for it is taken, before the target is
// touched: beside a target with a second name, and among the system's
// temporary files for one whose folder takes no new file.
TEST(ReplacingFile, AFileWrittenInPlaceThatDoesNotFitLeavesTheTargetAsItWas) {
    TempFolder root;
    const std::filesystem::path folder = root.path() / "place";
    const std::string target = (folder / "site.dxf").string();
    const std::string big(1 << 20, 'n');
    for (const bool locked_folder : {false, true}) {
        std::filesystem::create_directory(folder);
        write_file(target, "the earlier drawing");
        if (!locked_folder) std::filesystem::create_hard_link(target, folder / "also.dxf");
        // The writer runs as an ordinary user, whom a locked folder stops.
        ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.c_str(), testing_support::unprivileged, testing_support::unprivileged), 0);
            ASSERT_EQ(chown(target.c_str(), testing_support::unprivileged, testing_support::unprivileged), 0);
        }
        if (locked_folder) {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        const std::string error =
            testing_support::write_as_ordinary_user(write_with_replacing_file, target, big, 64 << 10);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        EXPECT_EQ(read_file(target), "the earlier drawing") << (locked_folder ? "locked folder" : "linked");
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.exists() ? 1 : 0;
        EXPECT_EQ(entries, locked_folder ? 1u : 2u) << "a temporary file was left";
        std::filesystem::remove_all(folder);
    }
}

// The same on a disk that is full: the folder takes no new file, so the
// new content waits among the system's temporary files, and the room for it
// on the target's disk is not there. A small file system of its own stands
// for the disk, where this process may make one.
TEST(ReplacingFile, AFileWrittenInPlaceOnAFullDiskLeavesTheTargetAsItWas) {
    TempFolder root;
    const std::filesystem::path disk = root.path() / "disk";
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no small file system can be made here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk.string()};
    const std::string target = (disk / "site.dxf").string();
    write_file(target, "the earlier drawing");
    // What is left of the disk, less than the new content.
    write_file((disk / "filler").string(), std::string(200 << 10, 'f'));
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(disk.c_str(), testing_support::unprivileged, testing_support::unprivileged), 0);
    ASSERT_EQ(chown(target.c_str(), testing_support::unprivileged, testing_support::unprivileged), 0);
    ASSERT_EQ(chmod(disk.c_str(), 0555), 0);
    const std::string error =
        testing_support::write_as_ordinary_user(write_with_replacing_file, target, std::string(100 << 10, 'n'));
    ASSERT_EQ(chmod(disk.c_str(), 0755), 0);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(read_file(target), "the earlier drawing");
}

}  // namespace
