// Safe replacement of output files: temporary file, examined writes, rename.
#include "export/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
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

#include <cstdlib>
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

// The name of target after its folder.
std::string name_of(const std::string& target) { return target.substr(folder_of(target).size()); }

// What comes before the process number in the names of the temporary files
// of target: ".NAME.tavrin-". A long NAME is cut so that the whole name
// stays within what a folder entry can hold.
std::string temporary_prefix(const std::string& target) {
    std::string name = name_of(target);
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

// Whether this process may open path for writing; errno says why not.
bool may_write(const std::string& path) { return _access(path.c_str(), 2) == 0; }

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

// With the effective user's rights, as opening for writing checks them; for
// root that is true of every file but those on a read-only file system.
bool may_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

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
// run (ended during an export); those of running processes may still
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
// OutputFile of this or another running process has.
std::string temporary_name(const std::string& target) {
    static std::atomic<unsigned> serial{0};
    return folder_of(target) + temporary_prefix(target) + std::to_string(process_id()) + "-" +
           std::to_string(++serial) + ".tmp";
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

bool OutputFile::open_in_place(const std::string& path, std::string& error) {
    stream_ = std::fopen(path.c_str(), "w");
    if (stream_ == nullptr) {
        error = reason(errno);
        return false;
    }
    return true;
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    in_place_file_ = false;
    write_failed_ = false;
    write_errno_ = 0;
    target_ = path;
    if (path.empty()) {
        error = "no file name";
        return false;
    }

    // What the name stands for now, links followed.
    bool replace_by_rename = false;
    bool exists = false;
    int mode = 0666;
    bool several_links = false;
#if !defined(_WIN32)
    bool keep_owner = false;
    uid_t owner = 0;
    gid_t group = 0;
#endif
#if defined(_WIN32)
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) == 0) {
        exists = true;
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
        exists = true;
        if (S_ISREG(status.st_mode)) {
            replace_by_rename = true;
            mode = static_cast<int>(status.st_mode & 07777);
            keep_owner = true;
            several_links = status.st_nlink > 1;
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

    if (!replace_by_rename) return open_in_place(path, error);

    // An existing file that may not be written is refused, as opening it
    // would be; renaming over it would replace it all the same.
    if (exists && !may_write(target_)) {
        error = reason(errno);
        return false;
    }
    remove_stale_temporaries(target_);
    // A rename would part a file with several names from the others.
    if (exists && several_links) {
        in_place_file_ = true;
        return open_in_place(path, error);
    }

    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = temporary_name(target_);
        const int descriptor = create_exclusive(name, mode);
        if (descriptor < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            const int number = errno;
            if (exists && (number == EACCES || number == EPERM)) {
                // The folder takes no new file but the file may be written:
                // write it as the plain replacing write would.
                in_place_file_ = true;
                return open_in_place(path, error);
            }
            error = reason(number);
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
        if (in_place_file_) error += " (written in place, the file is incomplete)";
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
