// Complete-or-absent output files.
#include "hostsim/system/file_writer.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "hostsim/system/platform.h"
#include "hostsim/system/stop.h"

namespace hostsim {

namespace {

std::string reason(int number) { return number != 0 ? std::strerror(number) : "write failed"; }

// The folder part of path with its last separator, and the name after it.
std::string folder_of(const std::string& path) {
    const auto cut = path.find_last_of(
#if defined(_WIN32)
        "\\/:"
#else
        "/"
#endif
    );
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string name_of(const std::string& path) { return path.substr(folder_of(path).size()); }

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
// run (killed during a save); those of running processes may still become
// their target and are left alone.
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

// Creates a new file that did not exist, for writing in binary.
std::FILE* create_new(const std::string& path) {
#if defined(_WIN32)
    const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
#endif
}

}  // namespace

FileWriter::~FileWriter() { discard(); }

bool FileWriter::open_in_place(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FileWriter::open(const std::string& path, std::string& error) {
    discard();
    failed_ = false;
    in_place_file_ = false;
    stopped_by_ = 0;
    error_number_ = 0;
    buffer_.clear();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    target_ = path;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        error = path + " is a folder";
        return false;
    }
    // A device or a pipe: there is nothing to keep whole, and renaming a
    // file over it would replace the device node. A dangling symbolic link
    // is written through, making the file it names, as opening it would.
    if (exists && !S_ISREG(info.st_mode)) return open_in_place(path, error);
#if !defined(_WIN32)
    struct stat link {};
    if (!exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return open_in_place(path, error);
    if (exists) {
        // Replace the file a symbolic link points at, not the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
#endif
    if (exists && !may_write(target_)) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    remove_stale_temporaries(target_);
    if (exists && info.st_nlink > 1) {
        // Renaming a new file over one of its names would part it from the
        // others.
        in_place_file_ = true;
        return open_in_place(path, error);
    }
    static std::atomic<unsigned> serial{0};
    const std::string prefix = folder_of(target_) + temporary_prefix(target_) + std::to_string(process_id()) + "-";
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temporary_ = prefix + std::to_string(++serial) + ".tmp";
        file_ = create_new(temporary_);
        if (file_ == nullptr && errno != EEXIST) break;
    }
    if (file_ == nullptr) {
        const int number = errno;
        temporary_.clear();
        if (exists && (number == EACCES || number == EPERM)) {
            // The folder takes no new file but the file itself may be
            // written: write it as the plain replacing write would.
            in_place_file_ = true;
            return open_in_place(path, error);
        }
        error = "cannot create a file beside " + path + ": " + std::strerror(number);
        return false;
    }
#if !defined(_WIN32)
    if (exists) {
        // The new file takes the old one's owner where this process may give
        // it (a privileged one: else it stays ours), then its permissions,
        // which the change of owner may have cleared. Neither is fatal.
        if (::fchown(fileno(file_), info.st_uid, info.st_gid) != 0) {
        }
        if (::fchmod(fileno(file_), info.st_mode & 07777) != 0) {
        }
    }
#endif
    return true;
}

void FileWriter::put(std::string_view text) {
    if (file_ == nullptr || failed_ || text.empty()) return;
    if (!temporary_.empty() && stop_requested()) {
        failed_ = true;
        stopped_by_ = stop_signal();
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failed_ = true;
        error_number_ = errno;
    }
}

void FileWriter::flush() {
    if (buffer_.empty()) return;
    put(buffer_);
    buffer_.clear();
}

bool FileWriter::commit(std::string& error) {
    if (file_ == nullptr) {
        error = "the file is not open";
        return false;
    }
    flush();
    if (!failed_ && std::fflush(file_) != 0) {
        failed_ = true;
        error_number_ = errno;
    }
#if !defined(_WIN32)
    if (!failed_ && !temporary_.empty() && ::fsync(fileno(file_)) != 0) {
        failed_ = true;
        error_number_ = errno;
    }
#endif
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (!failed_ && closed != 0) {
        failed_ = true;
        error_number_ = errno;
    }
    // The last moment to stop: the target is still as it was.
    if (!failed_ && !temporary_.empty() && stop_requested()) {
        failed_ = true;
        stopped_by_ = stop_signal();
    }
    if (failed_) {
        if (stopped_by_ != 0) {
            error = "cannot write " + target_ + ": stopped by " + signal_name(stopped_by_) + ", the file is as it was";
        } else {
            error = "cannot write " + target_ + ": " + reason(error_number_);
            if (in_place_file_) error += " (written in place, the file is incomplete)";
        }
        discard();
        return false;
    }
    if (temporary_.empty()) return true;
#if defined(_WIN32)
    const bool moved = MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    const int number = moved ? 0 : EACCES;
#else
    const bool moved = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    const int number = moved ? 0 : errno;
#endif
    if (!moved) {
        error = "cannot replace " + target_ + ": " + reason(number);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void FileWriter::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
    buffer_.clear();
}

}  // namespace hostsim
