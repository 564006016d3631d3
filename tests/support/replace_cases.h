// How an output file replaces what is at its name, checked on the
// platform's writer and through the module's export files: each case sets
// up a folder and a target, writes the target through the writer under test
// in a child process (as an ordinary user when the tests run as root, whose
// rights would hide every permission check), and says what must follow.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "support/files.h"

namespace testing_support {

// Writes text to path as the writer under test does; "" when it succeeded,
// else its error.
using Writer = std::function<std::string(const std::string& path, const std::string& text)>;

struct ReplaceCase {
    const char* name;
    bool target_exists;
    mode_t target_mode;   // of an existing target
    mode_t folder_mode;   // of the target's folder while it is written
    bool second_link;     // the target has a second name, "other"
    bool written;         // the new text is at the target afterwards
    const char* error;    // "" or a part of the error the writer gives
    bool same_file;       // the target is the file it was (written in place)
    bool others_target = false;  // the target and its folder are another user's (root's)
};

// Test names and failures show a case by its name.
inline void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

// The rule: a target that may not be written is refused; where the folder
// takes no new file but the target may be written, or the target has
// several links, it is written in place; otherwise a file written beside it
// takes its place.
inline const ReplaceCase replace_cases[] = {
    {"ReadOnlyTargetIsRefused", true, 0444, 0755, false, false, "Permission denied", true},
    {"ReadOnlyTargetInLockedFolderIsRefused", true, 0444, 0555, false, false, "Permission denied", true},
    {"WritableTargetInLockedFolderIsWrittenInPlace", true, 0644, 0555, false, true, "", true},
    {"NewFileInLockedFolderIsRefused", false, 0, 0555, false, false, "Permission denied", false},
    {"HardLinkedTargetKeepsItsLinks", true, 0644, 0755, true, true, "", true},
    {"PlainTargetIsReplacedByAFileWrittenBeside", true, 0640, 0755, false, true, "", false},
    // A sticky folder open to all (the system's temporary folder) lets no
    // one rename over another user's file: it is written in place, as
    // "echo new > target" would write it. It was refused ("Operation not
    // permitted").
    {"OthersWritableTargetInStickyFolderIsWrittenInPlace", true, 0666, 01777, false, true, "", true, true},
};

// The user a child process writes as: nobody when root runs the tests.
constexpr uid_t unprivileged = 65534;

// Runs write in a child process, as an ordinary user, and with a file size
// limit of file_limit bytes when that is not 0; its error, or "" when it
// succeeded.
inline std::string write_as_ordinary_user(const Writer& write, const std::string& path, const std::string& text,
                                          rlim_t file_limit = 0) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (geteuid() == 0 && (setgid(unprivileged) != 0 || setuid(unprivileged) != 0)) _exit(2);
        const rlimit limit{file_limit, file_limit};
        // As the products do: the write meets the limit with EFBIG.
        if (file_limit > 0 && (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR)) _exit(4);
        const std::string error = write(path, text);
        const ssize_t sent = ::write(pipe_ends[1], error.data(), error.size());
        _exit(sent == static_cast<ssize_t>(error.size()) ? 0 : 3);
    }
    close(pipe_ends[1]);
    std::string error;
    char block[256];
    for (ssize_t got; (got = read(pipe_ends[0], block, sizeof block)) > 0;) error.append(block, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the writing process failed";
    return error;
}

// Sets up c in folder (which the ordinary user may enter), writes the target
// and checks the outcome.
inline void check_replace_case(const ReplaceCase& c, const std::string& root, const Writer& write) {
    const std::string folder = root + "/place";
    const std::string target = folder + "/target.asc";
    const std::string other = folder + "/other";
    const std::string old_text = "the old content\n";
    const std::string new_text = "the new content\n";
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ino_t old_inode = 0;
    if (c.target_exists) {
        write_file(target, old_text);
        if (c.second_link) {
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        }
        ASSERT_EQ(chmod(target.c_str(), c.target_mode), 0);
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        old_inode = status.st_ino;
    }
    if (c.others_target && geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
    if (geteuid() == 0 && !c.others_target) {
        ASSERT_EQ(chown(folder.c_str(), unprivileged, unprivileged), 0);
        if (c.target_exists) {
            ASSERT_EQ(chown(target.c_str(), unprivileged, unprivileged), 0);
        }
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);

    const std::string error = write_as_ordinary_user(write, target, new_text);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    if (*c.error == '\0') {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    const std::string expected = c.written ? new_text : c.target_exists ? old_text : "";
    EXPECT_EQ(read_file(target), expected);
    if (c.second_link) {
        EXPECT_EQ(read_file(other), expected) << "the second name parted from the first";
    }
    if (c.target_exists) {
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_ino == old_inode, c.same_file);
        EXPECT_EQ(status.st_mode & 07777, c.target_mode) << "the permissions changed";
    }
    // Nothing else is left in the folder: no temporary file.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, (c.target_exists ? 1u : 0u) + (c.second_link ? 1u : 0u));
}

// A privileged process that replaces another user's file leaves it theirs,
// as writing it in place would: a file given to the privileged user would
// shut its owner out of it. Meaningful only when the tests run as root.
inline void check_owner_kept(const std::string& root, const Writer& write) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can replace another user's file";
    const std::string target = root + "/target.asc";
    write_file(target, "the old content\n");
    ASSERT_EQ(chown(target.c_str(), unprivileged, unprivileged), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(write(target, "the new content\n"), "");
    EXPECT_EQ(read_file(target), "the new content\n");
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, unprivileged) << "the file changed owner";
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(unprivileged)) << "the file changed group";
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A process number that ran and no longer does.
inline pid_t ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Sets the time a file was last written a minute back, as that of a file
// left a while ago.
inline void age(const std::string& path) {
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    std::filesystem::last_write_time(path, then);
}

// Writes "target.asc" in a folder that holds temporary files of earlier
// writes, and checks that only those of the target that no writer holds
// are removed, whatever process number they carry: a host in another
// container or on another machine sharing the folder runs under numbers
// that mean nothing here (one was deleted under a live writer, which then
// failed with "cannot replace"). Nothing but a regular file is removed.
inline void check_stale_temporaries_removed(const std::string& folder, const Writer& write) {
    const std::string ended = std::to_string(ended_process());
    const std::string running = std::to_string(getppid());
    const std::string prefix = folder + "/.target.asc.tavrin-";
    const std::string stale[] = {
        prefix + ended + "-1.tmp",    // left by a killed run
        prefix + running + "-2.tmp",  // a number that runs here, but no writer holds the file
    };
    const std::string held = prefix + ended + "-3.tmp";  // a live writer's, under a number free here
    const std::string young = prefix + ended + "-4.tmp";  // made a moment ago, perhaps not locked yet
    const std::string folder_named_so = prefix + ended + "-5.tmp";
    const std::string link_named_so = prefix + ended + "-6.tmp";
    const std::string kept[] = {
        held, young, folder_named_so, link_named_so, folder + "/linked",
        folder + "/.other.asc.tavrin-" + ended + "-1.tmp",   // another target's
        prefix + ended + "-x.tmp",                            // not a name the writers give
        folder + "/target.asc.tavrin-" + ended + "-1.tmp",
    };
    for (const std::string& name : stale) write_file(name, "left by a killed run");
    for (const std::string& name : {held, young, folder + "/linked"}) write_file(name, "keep");
    for (std::size_t k = 5; k < std::size(kept); ++k) write_file(kept[k], "keep");
    ASSERT_EQ(mkdir(folder_named_so.c_str(), 0755), 0);
    ASSERT_EQ(symlink((folder + "/linked").c_str(), link_named_so.c_str()), 0);
    for (const std::string& name : stale) age(name);
    for (const std::string& name : {held, folder_named_so}) age(name);
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(write(folder + "/target.asc", "new\n"), "");
    close(holder);
    EXPECT_EQ(read_file(folder + "/target.asc"), "new\n");
    for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(name))) << name;
    EXPECT_EQ(read_file(folder + "/linked"), "keep");
}

}  // namespace testing_support
