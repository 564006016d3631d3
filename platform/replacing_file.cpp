// Safe replacement of output files: temporary file, examined writes, rename.
#include "platform/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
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
#include <sys/file.h>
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

// A temporary file younger than this may be one whose writer has made it
// and not yet locked it: it is never taken for a stale one.
constexpr std::time_t youngest_stale_seconds = 10;

#if defined(_WIN32)

unsigned long process_id() { return static_cast<unsigned long>(_getpid()); }

// Calls take with the name of every entry of folder ("" for the current one)
// that is a file, not a folder.
template <typename Take>
void each_file(const std::string& folder, Take take) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder.empty() ? std::string(".\\*") : folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
            take(std::string(found.cFileName));
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// A writer keeps its temporary file open, and a file open in another
// process cannot be deleted: the delete fails for a live one.
void remove_if_unheld(const std::string& path) {
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0 || std::time(nullptr) - info.st_mtime < youngest_stale_seconds) return;
    DeleteFileA(path.c_str());
}

// The writer's hold is its open file.
void hold(int) {}

#else

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

template <typename Take>
void each_file(const std::string& folder, Take take) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) take(std::string(entry->d_name));
    ::closedir(listing);
}

// Removes the temporary file at path when it is a regular file (never a
// folder, nor through a link) that no writer holds a lock on: a writer
// locks its temporary file as it makes it, and the lock lasts as long as
// the writer, in whatever process and on whatever machine it runs.
void remove_if_unheld(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        std::time(nullptr) - info.st_mtime >= youngest_stale_seconds && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was locked, not one made in its place since.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == info.st_ino && now.st_dev == info.st_dev)
            ::unlink(path.c_str());
    }
    ::close(descriptor);
}

// The writer's hold on its temporary file, for as long as the file is open.
void hold(int descriptor) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    }
}

#endif

// The process number in a temporary file's name "PREFIX<pid>-<n>.tmp", or 0
// when the name is not one of those. It keeps the names of two processes
// apart; whether a writer lives is told by its lock.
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

// Removes the temporary files of target that no writer holds (left by a
// run that was killed); those held may still become their target. This
// process's own are its live writers' (a lock emulated on a network share
// may not keep two writers of one process apart).
void remove_stale_temporaries(const std::string& target) {
    const std::string folder = folder_of(target);
    const std::string prefix = temporary_prefix(target);
    const unsigned long self = process_id();
    std::vector<std::string> candidates;
    each_file(folder, [&](const std::string& entry) {
        const unsigned long owner = owner_of(entry, prefix);
        if (owner != 0 && owner != self) candidates.push_back(entry);
    });
    for (const std::string& entry : candidates) remove_if_unheld(folder + entry);
}

// A name for a new temporary file of target, beside it, that no other
// writer of this or another running process has.
std::string temporary_name(const std::string& target) {
    static std::atomic<unsigned> serial{0};
    return folder_of(target) + temporary_prefix(target) + std::to_string(process_id()) + "-" +
           std::to_string(++serial) + ".tmp";
}

// Creates a new file at name with the given permissions, failing if it
// exists; -1 with errno set. Open to read as well, for a file written in
// place, which is copied from it.
int create_exclusive(const std::string& name, int permissions, ReplacingFile::Mode mode) {
#if defined(_WIN32)
    (void)permissions;
    const int kind = mode == ReplacingFile::Mode::text ? _O_TEXT : _O_BINARY;
    return _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | kind, _S_IREAD | _S_IWRITE);
#else
    (void)mode;
    return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions));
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

// Copies all of from (a stream written and flushed) over the file at path,
// which exists, from its start: the room for it is taken first, so that a
// full disk or a file size limit fails the copy before the file is touched
// (with touched false); a failure after that leaves touched true. errno
// says why.
bool copy_over(std::FILE* from, const std::string& path, bool& touched) {
    touched = false;
    std::fflush(from);
#if defined(_WIN32)
    const int source = _fileno(from);
    const __int64 size = _lseeki64(source, 0, SEEK_END);
    const int target = _open(path.c_str(), _O_WRONLY | _O_BINARY);
    if (size < 0 || target < 0) {
        if (target >= 0) _close(target);
        return false;
    }
    const __int64 old_size = _lseeki64(target, 0, SEEK_END);
    if (size > old_size && _chsize_s(target, size) != 0) {
        const int number = errno;
        _chsize_s(target, old_size);
        _close(target);
        errno = number;
        return false;
    }
    touched = true;
    _lseeki64(source, 0, SEEK_SET);
    _lseeki64(target, 0, SEEK_SET);
    std::vector<char> block(std::size_t{1} << 16);
    bool copied = true;
    for (int got; copied && (got = _read(source, block.data(), static_cast<unsigned>(block.size()))) != 0;)
        copied = got > 0 && _write(target, block.data(), static_cast<unsigned>(got)) == got;
    copied = copied && _chsize_s(target, size) == 0 && _commit(target) == 0;
    const int number = errno;
    copied = _close(target) == 0 && copied;
    errno = number;
    return copied;
#else
    const int source = ::fileno(from);
    struct stat staged {};
    // Read as well, where this user may, for a C library that takes the
    // room by writing where the file system cannot.
    int target = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (target < 0 && errno == EACCES) target = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (::fstat(source, &staged) != 0 || target < 0) {
        if (target >= 0) ::close(target);
        return false;
    }
    struct stat old {};
    const off_t size = staged.st_size;
    const off_t old_size = ::fstat(target, &old) == 0 ? old.st_size : 0;
    // posix_fallocate takes the blocks without changing what the file holds
    // (where the file system cannot, the C library writes the missing ones).
    // A file system that cannot say (EINVAL, EOPNOTSUPP) is written without.
    const int reserved = size > 0 ? ::posix_fallocate(target, 0, size) : 0;
    if (reserved == ENOSPC || reserved == EFBIG || reserved == EDQUOT) {
        if (::ftruncate(target, old_size) != 0) {
        }
        ::close(target);
        errno = reserved;
        return false;
    }
    touched = true;
    std::vector<char> block(std::size_t{1} << 16);
    bool copied = true;
    for (off_t at = 0; copied && at < size;) {
        const ssize_t got = ::pread(source, block.data(), block.size(), at);
        copied = got > 0 && ::pwrite(target, block.data(), static_cast<std::size_t>(got), at) == got;
        at += got > 0 ? got : 0;
    }
    copied = copied && ::ftruncate(target, size) == 0 && ::fsync(target) == 0;
    const int number = errno;
    copied = ::close(target) == 0 && copied;
    errno = number;
    return copied;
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
    staged_ = in_place_ = false;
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

// For a file written in place whose folder takes no temporary file: one
// among the system's temporary files, which has no name to leave behind.
// Where there is none, the target is written at once, as before.
bool ReplacingFile::open_staged(Mode mode) {
    in_place_ = true;
    std::FILE* staged = std::tmpfile();
    if (staged == nullptr) {
        failure_.in_place = true;
        return open_in_place(target_, mode);
    }
#if defined(_WIN32)
    // The copy takes the bytes as the stream wrote them, line ends made.
    if (mode == Mode::text) _setmode(_fileno(staged), _O_TEXT);
#else
    (void)mode;
#endif
    stream_ = staged;
    staged_ = true;
    return true;
}

bool ReplacingFile::open(const std::string& path, Mode mode, int new_permissions) {
    abandon();
    failure_ = Failure{};
    failed_ = false;
    written_ = written_back_ = 0;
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
    // A rename would part a file with several names from the others: it is
    // written in place, from a temporary file beside it.
    const bool linked = status.exists() && status.links > 1;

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
                return open_staged(mode);
            }
            return fail(Step::create, number);
        }
        // Moved, not copied: from here on nothing may throw before the
        // file is in temporary_, which abandon() removes.
        temporary_ = std::move(name);
        hold(descriptor);
        staged_ = true;
        in_place_ = linked;
        if (status.exists() && !linked) keep_owner_and_permissions(descriptor, status);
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
    if (!staged_ || !stop_requested()) return false;
    if (!failed_) failure_.signal = stop_signal();
    fail(Step::write, 0);
    return true;
}

bool ReplacingFile::write(const char* data, std::size_t size) {
    if (stream_ == nullptr || failed_ || stopped()) return false;
    if (size == 0) return true;
    errno = 0;
    if (std::fwrite(data, 1, size, stream_) != size) {
        write_failed();
        return false;
    }
    written_ += size;
    if (written_ - written_back_ >= writeback_step) start_writeback();
    return true;
}

void ReplacingFile::start_writeback() {
#if defined(__linux__)
    // Only a temporary file is synced at commit; a target written in place
    // or a device is left to the system.
    if (temporary_.empty() || in_place_) return;
    // The pages written so far start on their way to the disk while the
    // rest is made, so that the sync at commit waits for the last of them
    // only. A hint: what fails here, the sync at commit reports. From a
    // little before the last start, for what the stream's buffer held then.
    ::sync_file_range(fileno(stream_), static_cast<off_t>(written_back_), 0, SYNC_FILE_RANGE_WRITE);
    constexpr std::uint64_t buffered = std::uint64_t{64} << 10;
    written_back_ = written_ > buffered ? written_ - buffered : 0;
#endif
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
    if (!failed_ && !temporary_.empty() && !in_place_ && ::fsync(fileno(stream_)) != 0) write_failed();
#endif
    // The last moment to stop: the target is still as it was.
    if (!failed_) stopped();
    if (!failed_ && !in_place_ && !temporary_.empty()) {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        errno = 0;
        if (std::fclose(stream) != 0) write_failed();
        if (!failed_ && replace_file(temporary_, target_)) {
            temporary_.clear();
            staged_ = false;
            return true;
        }
        // A sticky folder (the system's temporary folder) lets no one but
        // its owner rename over another user's file, which this user may
        // still write: it is written in place, as the plain write would be.
        const int number = errno;
        if (failed_ || !(number == EPERM || number == EACCES) || !file_status(target_).exists() ||
            !may_write(target_)) {
            if (!failed_) fail(Step::replace, number);
            abandon();
            return false;
        }
        stream_ = std::fopen(temporary_.c_str(), "rb");
        if (stream_ == nullptr) {
            fail(Step::replace, number);
            abandon();
            return false;
        }
        in_place_ = true;
    }
    if (!failed_ && in_place_) {
        bool touched = false;
        if (!copy_over(stream_, target_, touched)) {
            failure_.in_place = touched;
            fail(Step::write, errno);
        }
    }
    if (failed_) {
        abandon();
        return false;
    }
    std::FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    if (std::fclose(stream) != 0 && !in_place_) {
        write_failed();
        abandon();
        return false;
    }
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
    staged_ = in_place_ = false;
    return true;
}

}  // namespace platform
