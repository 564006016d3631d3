// Complete-or-absent output files and terminal progress.
#include "hostsim/file_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hostsim {

namespace {

// Writes output beside its destination under a temporary name, then renames it into place once the
// data has been written and closed. The order is open, put or flush, then commit; write errors are
// remembered along the way and reported by commit. Discard is the common way out, used by the
// destructor, by a new open and by failed commits. Devices and pipes are written directly. A
// separate progress line on stderr redraws itself with carriage returns.
std::string reason(int number) { return number != 0 ? std::strerror(number) : "write failed"; }

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int process_id() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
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

// A writer destroyed without a successful commit leaves no temporary file behind, and an existing
// regular target keeps its old contents.
FileWriter::~FileWriter() { discard(); }

// On failure the reason goes into error and file_ stays null, so put does nothing and commit
// refuses.
bool FileWriter::open(const std::string& path, std::string& error) {
    discard();
    failed_ = false;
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
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe: there is nothing to keep whole, and renaming a
        // file over it would replace the device node.
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
#if !defined(_WIN32)
    if (exists) {
        // Replace the file a symbolic link points at, not the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            // The temporary name is built from the resolved path, so it lands in the real file's
            // folder and the later rename stays within one directory.
            target_ = real;
            std::free(real);
        }
    }
#endif
    static int serial = 0;
    // Exclusive creation fails with EEXIST when the name is taken, and the next serial number is
    // tried, up to 100 times. Another error, such as a missing folder, would recur, so it ends the
    // loop at once.
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temporary_ = target_ + ".tmp" + std::to_string(process_id()) + "-" + std::to_string(++serial);
        file_ = create_new(temporary_);
        if (file_ == nullptr && errno != EEXIST) break;
    }
    if (file_ == nullptr) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
#if !defined(_WIN32)
    if (exists) {
        // Carries the old file's mode bits over, since the rename replaces the old file along with
        // its permissions.
        if (::fchmod(fileno(file_), info.st_mode & 07777) != 0) {
            // Not fatal: the new file keeps the default permissions.
        }
    }
#endif
    return true;
}

// The first failure sticks: later text is dropped and the original errno is kept for commit to
// report.
void FileWriter::put(std::string_view text) {
    if (file_ == nullptr || failed_ || text.empty()) return;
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

// Each step runs only if the earlier ones succeeded, so error_number_ keeps the first cause. The
// file is closed even after a failure.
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
    // Data is forced to disk before the rename, so a crash should not leave the final name on a
    // file whose contents never arrived. Directly written devices and pipes skip this.
    if (!failed_ && !temporary_.empty() && ::fsync(fileno(file_)) != 0) {
        failed_ = true;
        error_number_ = errno;
    }
#endif
    const int closed = std::fclose(file_);
    // Cleared whether or not fclose succeeded, because the stream is gone either way and discard
    // must not close it again.
    file_ = nullptr;
    if (!failed_ && closed != 0) {
        failed_ = true;
        error_number_ = errno;
    }
    if (failed_) {
        error = "cannot write " + target_ + ": " + reason(error_number_);
        discard();
        return false;
    }
    if (temporary_.empty()) return true;
#if defined(_WIN32)
    const bool moved = MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    const int number = moved ? 0 : EACCES;
#else
    const bool moved = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    // Saved before the message is built, since string work may change errno.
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

// Closes before removing, as Windows normally refuses to delete an open file. Calling it
// repeatedly is harmless, and with an empty temporary_ nothing is deleted.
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

Progress::Progress(std::string what, std::uint64_t total)
    : what_(std::move(what)), total_(total), enabled_(is_terminal(stderr)),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
    // Ends a half-drawn line so later terminal output starts on its own row; finish clears shown_
    // to prevent a second newline.
    if (shown_) std::fprintf(stderr, "\n");
}

void Progress::finish() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%s: 100%%\n", what_.c_str());
    shown_ = false;
}

void Progress::show(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    // Jobs that end within a second draw nothing; after that, redraws are at least 200 ms apart.
    if (now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    const unsigned percent = total_ > 0 ? static_cast<unsigned>(done * 100 / total_) : 0;
    // Capped for counts that overshoot: 250 done of 200 gives 125, shown as 100%. A zero total
    // shows 0%.
    std::fprintf(stderr, "\r%s: %u%%", what_.c_str(), percent > 100 ? 100u : percent);
    std::fflush(stderr);
}

}  // namespace hostsim
