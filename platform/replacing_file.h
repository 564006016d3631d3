// Writing an output file so that a failed run never destroys what was
// there. It replaces the target as opening it for writing would, with these
// rules:
// - a folder, or an existing file that may not be written, is refused with
//   the reason opening it would give;
// - a regular file (or one that does not exist yet) is written as a
//   temporary file in the same folder and renamed over the target only once
//   every byte is written, flushed to the disk and the stream closed;
// - an existing file with several hard links, or one whose folder lets no
//   new file be made, is written in place (a rename would part the links or
//   cannot be done); so is anything else (a device, a pipe, a symbolic link
//   that leads nowhere), which is never renamed over.
// A replaced file keeps its permissions and, where this process may give
// it, its owner; through a symbolic link the file it names is replaced and
// the link stays. A stop request (platform/stop.h) abandons a temporary
// file at the next write() or at commit(), leaving the target as it was; a
// file written in place is finished, since stopping would leave it cut
// short. Temporary files are named ".NAME.tavrin-PID-N.tmp" beside NAME;
// open() removes those of NAME whose process no longer runs, left by a run
// that was killed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

class ReplacingFile {
public:
    // Text: line ends as the system writes them (CR LF on Windows); binary:
    // the bytes as given.
    enum class Mode { text, binary };

    // Where a failure came: opening the target, making the temporary file
    // beside it, writing (the writes, the flush and the close), or putting
    // the temporary file in the target's place.
    enum class Step { open, create, write, replace };
    struct Failure {
        Step step = Step::open;
        int number = 0;         // errno; 0 when the system did not say
        int signal = 0;         // the stop request that abandoned the file
        bool in_place = false;  // an existing file written in place, now incomplete
        // Why, in a few words: the system's text for number ("Permission
        // denied"), "stopped by SIGTERM, the file is as it was", "the write
        // failed"; a file written in place says that it is incomplete.
        std::string reason() const;
    };

    ReplacingFile() = default;
    // Abandons an uncommitted file: the stream is closed and the temporary
    // file removed, so the target is as it was before open.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Opens path for writing; a file that does not exist yet is made with
    // new_permissions (less the umask). False, with failure() saying why,
    // when no stream could be opened; nothing has been created then.
    bool open(const std::string& path, Mode mode, int new_permissions = 0666);

    // The open stream, valid between a successful open and commit. A writer
    // that writes to it itself calls write_failed when a write fails.
    std::FILE* stream() const { return stream_; }

    // Writes size bytes; false once a write has failed or a stop request
    // abandoned the file, after which nothing more reaches it.
    bool write(const char* data, std::size_t size);

    // Records that a write to stream() failed, with errno as it stands now.
    void write_failed();
    bool failed() const { return failed_; }

    // Flushes and closes the stream and, for a temporary file, renames it
    // over the target. False, with failure() saying why, when any write, the
    // close or the rename failed or a stop request came; the temporary file
    // is then removed and the target left as it was (a file written in place
    // keeps what reached it).
    bool commit();

    const Failure& failure() const { return failure_; }
    // The file replaced: the path opened, symbolic links resolved.
    const std::string& target() const { return target_; }

private:
    bool fail(Step step, int number);
    bool open_in_place(const std::string& path, Mode mode);
    bool stopped();
    void abandon();

    std::FILE* stream_ = nullptr;
    std::string target_;
    std::string temporary_;  // the file written; empty when writing in place
    Failure failure_;
    bool failed_ = false;
};

}  // namespace platform
