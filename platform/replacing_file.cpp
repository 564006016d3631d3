// Safe replacement of output files: temporary file, examined writes, rename.
#include "platform/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/stop.h"

namespace platform {

namespace {

// The folder part of path, with its last separator ("" for a bare name).
std::string folder_of(const std::string& path) {
#if defined(_WIN32)
    const auto cut = path.find_last_of("\\/:");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// What comes before the process number in the names of the temporary files
// of target: ".NAME.tavrin-". A long NAME is cut so that the whole name
// stays within what a folder entry can hold.
std::string temporary_prefix(const std::string& target) {
    std::string name = target.substr(folder_of(target).size());
    if (name.size() > 200) name.resize(200);
    return "." + name + ".tavrin-";
}

#if defined(_WIN32)

unsigned long process_id() { return static_cast<unsigned long>(_getpid()); }

bool process_running(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Calls take with the name of every entry of folder ("" for the current one).
template <typename Take>
void each_entry(const std::string& folder, Take take) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder.empty() ? std::string(".\\*") : folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        take(std::string(found.cFileName));
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

#else

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

// A process that exists, whoever owns it, runs; only "no such process" says
// it does not.
bool process_running(unsigned long id) {
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0 || static_cast<unsigned long>(pid) != id) return true;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

template <typename Take>
void each_entry(const std::string& folder, Take take) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) take(std::string(entry->d_name));
    ::closedir(listing);
}

#endif

// The process number in a temporary file's name "PREFIX<pid>-<n>.tmp", or 0
// when the name is not one of those.
unsigned long owner_of(const std::string& entry, const std::string& prefix) {
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = entry.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10) return 0;
    if (rest.size() < dash + 6 || rest.compare(rest.size() - 4, 4, ".tmp") != 0) return 0;
    unsigned long owner = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return 0;
        owner = owner * 10 + static_cast<unsigned long>(rest[i] - '0');
    }
    for (std::size_t i = dash + 1; i + 4 < rest.size(); ++i)
        if (rest[i] < '0' || rest[i] > '9') return 0;
    return owner;
}

// Removes the temporary files of target left by processes that no longer
// run (killed while they wrote it); those of running processes may still
// become their target and are left alone.
void remove_stale_temporaries(const std::string& target) {
    const std::string folder = folder_of(target);
    const std::string prefix = temporary_prefix(target);
    const unsigned long self = process_id();
    std::vector<std::string> stale;
    each_entry(folder, [&](const std::string& entry) {
        const unsigned long owner = owner_of(entry, prefix);
        if (owner != 0 && owner != self && !process_running(owner)) stale.push_back(entry);
    });
    for (const std::string& entry : stale) std::remove((folder + entry).c_str());
}

// A name for a new temporary file of target, beside it, that no other
// writer of this or another running process has.
std::string temporary_name(const std::string& target) {
    static std::atomic<unsigned> serial{0};
    return folder_of(target) + temporary_prefix(target) + std::to_string(process_id()) + "-" +
           std::to_string(++serial) + ".tmp";
}

// Creates a new file at name with the given permissions, failing if it
// exists; -1 with errno set.
int create_exclusive(const std::string& name, int permissions, ReplacingFile::Mode mode) {
#if defined(_WIN32)
    (void)permissions;
    const int kind = mode == ReplacingFile::Mode::text ? _O_TEXT : _O_BINARY;
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | kind, _S_IREAD | _S_IWRITE);
#else
    (void)mode;
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions));
#endif
}

std::FILE* stream_on(int descriptor, ReplacingFile::Mode mode) {
    const char* const how = mode == ReplacingFile::Mode::text ? "w" : "wb";
#if defined(_WIN32)
    return _fdopen(descriptor, how);
#else
    return ::fdopen(descriptor, how);
#endif
}

void close_descriptor(int descriptor) {
#if defined(_WIN32)
    _close(descriptor);
#else
    ::close(descriptor);
#endif
}

// The temporary file takes the old one's owner where this process may give
// it (only a privileged one may give a file away: else it stays ours), then
// its permissions, which the change of owner may have cleared. Neither is
// fatal.
void keep_owner_and_permissions([[maybe_unused]] int descriptor, [[maybe_unused]] const FileStatus& old) {
#if !defined(_WIN32)
    if (::fchown(descriptor, static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group)) != 0) {
    }
    if (::fchmod(descriptor, static_cast<mode_t>(old.permissions)) != 0) {
    }
#endif
}

bool replace_file(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    errno = EACCES;
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

std::string ReplacingFile::Failure::reason() const {
    if (signal != 0) return "stopped by " + signal_name(signal) + ", the file is as it was";
    std::string text = number > 0 ? std::strerror(number) : "the write failed";
    if (in_place && step == Step::write) text += " (written in place, the file is incomplete)";
    return text;
}

ReplacingFile::~ReplacingFile() { abandon(); }

void ReplacingFile::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplacingFile::fail(Step step, int number) {
    if (!failed_) {
        failure_.step = step;
        failure_.number = number;
    }
    failed_ = true;
    return false;
}

bool ReplacingFile::open_in_place(const std::string& path, Mode mode) {
    stream_ = std::fopen(path.c_str(), mode == Mode::text ? "w" : "wb");
    return stream_ != nullptr || fail(Step::open, errno);
}

bool ReplacingFile::open(const std::string& path, Mode mode, int new_permissions) {
    abandon();
    failure_ = Failure{};
    failed_ = false;
    target_ = path;
    if (path.empty()) return fail(Step::open, ENOENT);

    // What the name stands for now, links followed.
    const FileStatus status = file_status(path);
    if (status.error != 0) return fail(Step::open, status.error);
    if (status.kind == FileStatus::Kind::folder) return fail(Step::open, EISDIR);
    // A device or a pipe: there is nothing to keep whole, and renaming a
    // file over it would replace the device node. A dangling symbolic link
    // is written through, making the file it names, as opening it would.
    if (status.kind == FileStatus::Kind::other) return open_in_place(path, mode);
    if (!status.exists() && is_symbolic_link(path)) return open_in_place(path, mode);
    if (status.exists() && is_symbolic_link(path)) {
        // Through a link the file it names is replaced; the link stays.
        target_ = real_path(path);
        if (target_.empty()) {
            target_ = path;
            return fail(Step::open, errno);
        }
    }
    // An existing file that may not be written is refused, as opening it
    // would be; renaming over it would replace it all the same.
    if (status.exists() && !may_write(target_)) return fail(Step::open, errno);
    remove_stale_temporaries(target_);
    // A rename would part a file with several names from the others.
    if (status.exists() && status.links > 1) {
        failure_.in_place = true;
        return open_in_place(path, mode);
    }

    // The temporary file has the old one's permissions from the start, so
    // that what it holds is never open to more than the old file was.
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = temporary_name(target_);
        const int descriptor = create_exclusive(name, status.exists() ? status.permissions : new_permissions, mode);
        if (descriptor < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            const int number = errno;
            if (status.exists() && (number == EACCES || number == EPERM)) {
                // The folder takes no new file but the file may be written:
                // write it as the plain replacing write would.
                failure_.in_place = true;
                return open_in_place(path, mode);
            }
            return fail(Step::create, number);
        }
        // Moved, not copied: from here on nothing may throw before the
        // file is in temporary_, which abandon() removes.
        temporary_ = std::move(name);
        if (status.exists()) keep_owner_and_permissions(descriptor, status);
        stream_ = stream_on(descriptor, mode);
        if (stream_ == nullptr) {
            const int number = errno;
            close_descriptor(descriptor);
            abandon();
            return fail(Step::create, number);
        }
        return true;
    }
}

bool ReplacingFile::stopped() {
    if (temporary_.empty() || !stop_requested()) return false;
    if (!failed_) failure_.signal = stop_signal();
    fail(Step::write, 0);
    return true;
}

bool ReplacingFile::write(const char* data, std::size_t size) {
    if (stream_ == nullptr || failed_ || stopped()) return false;
    if (size == 0) return true;
    errno = 0;
    if (std::fwrite(data, 1, size, stream_) == size) return true;
    write_failed();
    return false;
}

void ReplacingFile::write_failed() { fail(Step::write, errno); }

bool ReplacingFile::commit() {
    if (stream_ == nullptr) {
        if (!failed_) fail(Step::write, EBADF);
        abandon();
        return false;
    }
    errno = 0;
    if (!failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) write_failed();
#if !defined(_WIN32)
    // The bytes reach the disk before the name points at them, so that a
    // crash after the rename cannot leave an empty file in the old one's place.
    if (!failed_ && !temporary_.empty() && ::fsync(fileno(stream_)) != 0) write_failed();
#endif
    std::FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    if (std::fclose(stream) != 0 && !failed_) write_failed();
    // The last moment to stop: the target is still as it was.
    if (!failed_) stopped();
    if (failed_) {
        abandon();
        return false;
    }
    if (!temporary_.empty()) {
        if (!replace_file(temporary_, target_)) {
            fail(Step::replace, errno);
            abandon();
            return false;
        }
        temporary_.clear();
    }
    return true;
}

}  // namespace platform
