// Writing the host's output files so that they are complete or not there.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hostsim {

// Output to one file, replacing what was there as a plain write would but
// losing nothing when the write fails:
// - a target that exists and may not be written is refused, as opening it
//   for writing would be;
// - a regular file (or a new one) is written to a temporary file in the
//   same folder and renamed over the target by commit(), so that an earlier
//   file stays whole until the new one is;
// - an existing file with several hard links, or one in a folder that lets
//   no temporary file be made, is written in place, every write checked (a
//   rename would cut the links, or cannot be done);
// - a device or pipe (/dev/stdout, a FIFO) is written in place.
// Destroyed without a successful commit(), the temporary file is removed. A
// stop request (hostsim/system/stop.h) abandons a temporary file at the next write
// or at commit(), leaving the target as it was; a file written in place is
// finished, since stopping would leave it cut short.
// Temporary files are named ".NAME.tavrin-PID-N.tmp" beside NAME; open()
// removes those of NAME whose process no longer runs.
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens the output for path. False with the reason in error.
    bool open(const std::string& path, std::string& error);
    // Appends text; a large text goes to the file as it is, not through
    // the buffer.
    void write(std::string_view text) {
        if (text.size() < direct) {
            buffer_.append(text);
            return;
        }
        flush();
        put(text);
    }
    // Hands the buffer to the file once it holds more than a chunk.
    void flush_if_full() {
        if (buffer_.size() >= chunk) flush();
    }
    // Whether a write has failed or a stop request abandoned the file:
    // nothing more reaches it, and commit() will fail.
    bool failed() const { return failed_; }
    // Flushes, closes and puts the file in place. False with the reason in
    // error when any write, the close or the rename failed; the target is
    // then as it was before open().
    bool commit(std::string& error);

private:
    static constexpr std::size_t chunk = std::size_t{1} << 20;
    static constexpr std::size_t direct = std::size_t{1} << 16;
    void flush();
    void put(std::string_view text);
    void discard();
    bool open_in_place(const std::string& path, std::string& error);

    std::FILE* file_ = nullptr;
    std::string target_;     // the file asked for (its real path)
    std::string temporary_;  // empty when written in place
    std::string buffer_;
    int error_number_ = 0;   // first errno of a failed write
    int stopped_by_ = 0;     // the signal that abandoned the temporary file
    bool failed_ = false;
    bool in_place_file_ = false;  // an existing regular file written in place
};

}  // namespace hostsim
