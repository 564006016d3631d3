// What the products ask of the file system beyond the C library: what a
// path names now, where a symbolic link leads, whether a file may be
// written, and a file handle that closes itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

// What a path names now, symbolic links followed.
struct FileStatus {
    enum class Kind { missing, regular, folder, other };
    Kind kind = Kind::missing;
    int error = 0;            // errno when the path could not be looked at (not ENOENT)
    std::uint64_t size = 0;   // of a regular file
    unsigned long links = 1;  // the file's names
    int permissions = 0666;   // its mode bits (07777)
    long long owner = -1;     // user and group; -1 where the system has none
    long long group = -1;

    bool exists() const { return kind != Kind::missing; }
};
FileStatus file_status(const std::string& path);

// Whether path itself is a symbolic link (one that leads nowhere included).
bool is_symbolic_link(const std::string& path);

// The path of the file path names, every symbolic link resolved; empty,
// with errno set, when it cannot be resolved. path where the system has no
// links.
std::string real_path(const std::string& path);

// Whether this process may open path for writing, with the rights opening
// checks (the effective user's); errno says why not.
bool may_write(const std::string& path);

// Opens path for reading with mode ("r" or "rb"), never waiting: a named
// pipe with no writer would hold the open (and the thread past every
// signal), and a device such as /dev/zero would never end. A regular file
// or a folder (whose reads then fail as a folder's do) is opened; anything
// else is refused at once, with not_regular set. nullptr with errno set
// when the file cannot be opened or is refused. For the files read to
// their end: point files, the description library, symbol drawings.
std::FILE* open_to_read(const std::string& path, const char* mode, bool& not_regular);

// Closes a file once, when its owner lets it go: for files only read,
// whose close loses nothing. A file written is closed by its writer, which
// checks the close.
struct FileClose {
    void operator()(std::FILE* file) const noexcept {
        if (file != nullptr) std::fclose(file);
    }
};
using InputFile = std::unique_ptr<std::FILE, FileClose>;

}  // namespace platform
