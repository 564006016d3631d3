// Writing an output file so that a failed run never destroys what was
// there. It replaces the target as opening it for writing would, with these
// rules:
// - a folder, or an existing file that may not be written, is refused with
//   the reason opening it would give;
// - a regular file (or one that does not exist yet) is written as a
//   temporary file in the same folder and renamed over the target only once
//   every byte is written, flushed to the disk and the stream closed;
// - an existing file with several hard links, one whose folder lets no new
//   file be made, and one that the folder does not let this user rename
//   over (another user's file in a sticky folder such as /tmp) are written
//   in place, as a plain write would (a rename would part the links, or
//   cannot be done). What is written goes first to a temporary file, beside
//   the target where the folder takes one and else among the system's
//   temporary files; at commit() the room for all of it is taken on the
//   target's disk, and only then is the target overwritten, so that a full
//   disk or a file size limit is met while the target is as it was;
// - anything else (a device, a pipe, a symbolic link that leads nowhere) is
//   written to at once, and never renamed over.
// A replaced file keeps its permissions and, where this process may give
// it, its owner; through a symbolic link the file it names is replaced and
// the link stays. A stop request (platform/stop.h) abandons the temporary
// file at the next write() or at commit(), leaving the target as it was; a
// device or pipe written to at once is finished. Temporary files are named
// ".NAME.tavrin-PID-N.tmp" beside NAME, and their writer holds a lock on
// each while it lives; open() removes those of NAME that no writer holds
// (left by a run that was killed), whatever process number they carry:
// hosts that share a folder need not share process numbers.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // over the target, or copies it into the target for a file written in
    // place. False, with failure() saying why, when any write, the close,
    // the rename or the room for the copy failed or a stop request came; the
    // temporary file is then removed and the target left as it was (only a
    // copy that fails once it has begun, or a device written to at once,
    // leaves the target incomplete).
    bool commit();

    const Failure& failure() const { return failure_; }
    // The file replaced: the path opened, symbolic links resolved.
    const std::string& target() const { return target_; }

private:
    bool fail(Step step, int number);
    bool open_in_place(const std::string& path, Mode mode);
    bool open_staged(Mode mode);
    bool copy_into_target();
    bool stopped();
    void abandon();
    // Starts the system writing the bytes written so far to the disk.
    void start_writeback();
    // Bytes written between starts of the writeback.
    static constexpr std::uint64_t writeback_step = std::uint64_t{8} << 20;

    std::FILE* stream_ = nullptr;
    std::string target_;
    std::string temporary_;  // the named file written beside the target, if any
    bool staged_ = false;    // the stream is a temporary file, the target untouched till commit
    bool in_place_ = false;  // commit() copies the temporary file into the target
    Failure failure_;
    bool failed_ = false;
    std::uint64_t written_ = 0;       // bytes written since open
    std::uint64_t written_back_ = 0;  // where the next writeback starts
};

}  // namespace platform
