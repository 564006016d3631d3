// File status, links and rights, on POSIX and on Windows.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(_WIN32)

FileStatus file_status(const std::string& path) {
    FileStatus status;
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0) {
        // A path that does not exist is no error: the status goes back as constructed, and only
        // other failures leave their errno in it.
        if (errno != ENOENT) status.error = errno;
        return status;
    }
    const auto type = info.st_mode & _S_IFMT;
    status.kind = type == _S_IFREG ? FileStatus::Kind::regular
                  : type == _S_IFDIR ? FileStatus::Kind::folder
                                     : FileStatus::Kind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.links = static_cast<unsigned long>(info.st_nlink);
    return status;
}

bool is_symbolic_link(const std::string&) { return false; }

// Here not_regular is never set to true; a null return means that fopen itself failed.
std::FILE* open_to_read(const std::string& path, const char* mode, bool& not_regular) {
    not_regular = false;
    return std::fopen(path.c_str(), mode);
}

// Nothing is resolved or checked here, so a missing path comes back unchanged, where the POSIX
// version returns an empty string.
std::string real_path(const std::string& path) { return path; }

bool may_write(const std::string& path) { return _access(path.c_str(), 2) == 0; }

#else

FileStatus file_status(const std::string& path) {
    FileStatus status;
    struct stat info;
    // stat follows symbolic links, so a link whose target is gone gives ENOENT and reads as a
    // missing file; is_symbolic_link still tells that one is there.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) status.error = errno;
        return status;
    }
    status.kind = S_ISREG(info.st_mode)   ? FileStatus::Kind::regular
                  : S_ISDIR(info.st_mode) ? FileStatus::Kind::folder
                                          : FileStatus::Kind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.links = static_cast<unsigned long>(info.st_nlink);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    status.permissions = static_cast<int>(info.st_mode & 07777);
    status.owner = static_cast<long long>(info.st_uid);
    status.group = static_cast<long long>(info.st_gid);
    return status;
}

std::FILE* open_to_read(const std::string& path, const char* mode, bool& not_regular) {
    not_regular = false;
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before its type could
    // be checked.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    // The check is made on the open descriptor, so it concerns the very file that will be read,
    // even if the path is replaced meanwhile. Folders pass too.
    if (::fstat(descriptor, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        not_regular = true;
        ::close(descriptor);
        // Set after close, which may change errno itself.
        errno = ENODEV;
        return nullptr;
    }
    // The stream reads as it always does: the reads of a regular file never
    // wait as a pipe's would.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, mode);
    // Once fdopen succeeds the stream owns the descriptor and fclose releases it; only on failure
    // must it be closed here.
    if (file == nullptr) ::close(descriptor);
    return file;
}

bool is_symbolic_link(const std::string& path) {
    struct stat link;
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

std::string real_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result, hence the free below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// For root this is true of every file but those on a read-only file system.
bool may_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

#endif

}  // namespace platform
