// Safe replacement of output files: temporary file, examined writes, rename.
#include "export/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace exporting {

namespace {

std::string reason(int error) { return error > 0 ? std::strerror(error) : "the write failed"; }

// The folder part of path, with its last separator ("" for a bare name).
std::string folder_of(const std::string& path) {
#if defined(_WIN32)
    const auto cut = path.find_last_of("\\/:");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A name for a temporary file in the folder of target that no run of this
// or another process is likely to pick at the same moment.
std::string temporary_name(const std::string& target, unsigned attempt) {
#if defined(_WIN32)
    const unsigned long process = static_cast<unsigned long>(_getpid());
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return folder_of(target) + ".tavrin-" + std::to_string(process) + "-" + std::to_string(ticks % 1000000007ULL) +
           "-" + std::to_string(attempt) + ".tmp";
}

// Creates a new file at name, failing if it exists; -1 with errno set.
int create_exclusive(const std::string& name, int mode) {
#if defined(_WIN32)
    (void)mode;
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
#else
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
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

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    write_failed_ = false;
    write_errno_ = 0;
    target_ = path;
    if (path.empty()) {
        error = "no file name";
        return false;
    }

    // What the name stands for now, links followed.
    bool replace_by_rename = false;
    int mode = 0666;
#if !defined(_WIN32)
    bool keep_owner = false;
    uid_t owner = 0;
    gid_t group = 0;
#endif
#if defined(_WIN32)
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) == 0) {
        replace_by_rename = (status.st_mode & _S_IFMT) == _S_IFREG;
    } else if (errno == ENOENT) {
        replace_by_rename = true;
    } else {
        error = reason(errno);
        return false;
    }
#else
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            replace_by_rename = true;
            mode = static_cast<int>(status.st_mode & 07777);
            keep_owner = true;
            owner = status.st_uid;
            group = status.st_gid;
            // Through a link the file it names is replaced; the link stays.
            struct stat link;
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                char* resolved = ::realpath(path.c_str(), nullptr);
                if (resolved == nullptr) {
                    error = reason(errno);
                    return false;
                }
                target_ = resolved;
                std::free(resolved);
            }
        }
    } else if (errno == ENOENT) {
        // A dangling link is written through in place, as opening it would;
        // a name that does not exist yet gets a temporary file.
        struct stat link;
        replace_by_rename = !(::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode));
    } else {
        error = reason(errno);
        return false;
    }
#endif

    if (!replace_by_rename) {
        stream_ = std::fopen(path.c_str(), "w");
        if (stream_ == nullptr) {
            error = reason(errno);
            return false;
        }
        return true;
    }

    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = temporary_name(target_, attempt);
        const int descriptor = create_exclusive(name, mode);
        if (descriptor < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            error = reason(errno);
            return false;
        }
#if defined(_WIN32)
        stream_ = _fdopen(descriptor, "w");
#else
        // A replaced file keeps its permissions and, where this process may
        // give it, its owner; a new one gets the usual ones (the umask
        // applied when the file was created).
        if (keep_owner && ::fchown(descriptor, owner, group) != 0) {
            // Only a privileged process may give a file away: it stays ours.
        }
        if (keep_owner) ::fchmod(descriptor, static_cast<mode_t>(mode));
        stream_ = ::fdopen(descriptor, "w");
#endif
        if (stream_ == nullptr) {
            error = reason(errno);
#if defined(_WIN32)
            _close(descriptor);
#else
            ::close(descriptor);
#endif
            std::remove(name.c_str());
            return false;
        }
        temporary_ = name;
        return true;
    }
}

void OutputFile::write_failed() {
    if (!write_failed_) write_errno_ = errno != 0 ? errno : -1;
    write_failed_ = true;
}

bool OutputFile::print(const char* format, ...) {
    if (stream_ == nullptr || write_failed_) return false;
    va_list values;
    va_start(values, format);
    errno = 0;
    const int written = std::vfprintf(stream_, format, values);
    va_end(values);
    if (written < 0) {
        write_failed();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (stream_ == nullptr) {
        error = "the file is not open";
        return false;
    }
    errno = 0;
    if (!write_failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) write_failed();
#if !defined(_WIN32)
    // The bytes reach the disk before the name points at them, so that a
    // crash after the rename cannot leave an empty file in the old one's place.
    if (!write_failed_ && !temporary_.empty() && ::fsync(fileno(stream_)) != 0) write_failed();
#endif
    std::FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    if (std::fclose(stream) != 0 && !write_failed_) write_failed();
    if (write_failed_) {
        error = reason(write_errno_);
        abandon();
        return false;
    }
    if (!temporary_.empty()) {
        if (!replace_file(temporary_, target_)) {
            error = reason(errno);
            abandon();
            return false;
        }
        temporary_.clear();
    }
    return true;
}

}  // namespace exporting
