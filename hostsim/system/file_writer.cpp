// The host's output files, with the host's messages.
#include "hostsim/system/file_writer.h"

#include <cerrno>

namespace hostsim {

bool FileWriter::open(const std::string& path, std::string& error) {
    // Drops text left from an earlier output that was never committed, which would otherwise begin
    // the new file.
    buffer_.clear();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    if (file_.open(path, platform::ReplacingFile::Mode::binary)) return true;
    const platform::ReplacingFile::Failure& failure = file_.failure();
    // Tested before the step, so a folder gets this message whichever step failed.
    if (failure.number == EISDIR) {
        error = path + " is a folder";
    } else if (failure.step == platform::ReplacingFile::Step::create) {
        error = "cannot create a file beside " + path + ": " + failure.reason();
    } else {
        error = "cannot open " + path + ": " + failure.reason();
    }
    return false;
}

// write() calls this before putting a large text directly, so the bytes keep their order.
void FileWriter::flush() {
    if (buffer_.empty()) return;
    put(buffer_);
    buffer_.clear();
}

bool FileWriter::commit(std::string& error) {
    // Text still below a chunk reaches the file here; flush() returns nothing, so a failed write
    // shows only in file_.commit().
    flush();
    if (file_.commit()) return true;
    const platform::ReplacingFile::Failure& failure = file_.failure();
    error = (failure.step == platform::ReplacingFile::Step::replace ? "cannot replace " : "cannot write ") +
            file_.target() + ": " + failure.reason();
    return false;
}

}  // namespace hostsim
