// Writing the host's output files so that they are complete or not there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/replacing_file.h"

namespace hostsim {

// A DXF file, an SVG picture or a viewer page written through the
// platform's replacing file (platform/replacing_file.h: complete or not
// there, the old file whole until the new one is, a stop request abandons
// it), in binary, through a buffer, with the host's messages.
class FileWriter {
public:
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
    bool failed() const { return file_.failed(); }
    // Flushes, closes and puts the file in place. False with the reason in
    // error when any write, the close or the rename failed; the target is
    // then as it was before open().
    bool commit(std::string& error);

private:
    static constexpr std::size_t chunk = std::size_t{1} << 20;
    static constexpr std::size_t direct = std::size_t{1} << 16;
    void flush();
    void put(std::string_view text) { file_.write(text.data(), text.size()); }

    platform::ReplacingFile file_;
    std::string buffer_;
};

}  // namespace hostsim
