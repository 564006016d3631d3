// Writing an output file so that a failed run never destroys what was there.
// It replaces the target as opening it for writing would, with these rules:
// - an existing file that may not be written is refused with the reason
//   opening it would give;
// - a regular file (or one that does not exist yet) is written as a
//   temporary file in the same folder and renamed over the target only once
//   every byte is written and the stream closed;
// - an existing file with several hard links, or one whose folder lets no
//   new file be made, is written in place (a rename would part the links or
//   cannot be done); so is anything else (a device, a pipe), which is never
//   renamed over.
// Every write and the close are examined. Temporary files are named
// ".NAME.tavrin-PID-N.tmp" beside NAME; open removes those of NAME whose
// process no longer runs, left by a run that was killed.
#pragma once

#include <cstdio>
#include <string>

namespace exporting {

class OutputFile {
public:
    OutputFile() = default;
    // Abandons an uncommitted file: the stream is closed and the temporary
    // file removed, so the target is as it was before open.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path for writing as a text stream. Symbolic links are followed:
    // the file they name is replaced, the link stays. False, with the reason
    // in error, when no stream could be opened; nothing has been created.
    bool open(const std::string& path, std::string& error);

    // The open stream; valid between a successful open and commit.
    std::FILE* stream() const { return stream_; }

    // Records that a write to stream() failed, with errno as it stands now.
    // commit then reports the failure instead of replacing the target.
    void write_failed();

    // Writes formatted text; false (and the failure recorded) when the write
    // fails. Pass outside texts as "%s" arguments.
    bool print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // Flushes and closes the stream and, for a temporary file, renames it
    // over the target. False, with the reason in error, when any write, the
    // close or the rename failed; the temporary file is then removed and the
    // target left as it was (a device written in place keeps what reached it).
    bool commit(std::string& error);

private:
    void abandon();
    bool open_in_place(const std::string& path, std::string& error);

    std::FILE* stream_ = nullptr;
    std::string target_;     // the file to replace, links resolved
    std::string temporary_;  // the file written; empty when writing in place
    int write_errno_ = 0;    // errno of the first failed write, or -1 if unknown
    bool write_failed_ = false;
    bool in_place_file_ = false;  // an existing regular file written in place
};

}  // namespace exporting
