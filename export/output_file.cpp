// Exports and reports written through the platform's replacing file.
#include "export/output_file.h"

#include <cerrno>
#include <cstdarg>

namespace exporting {

bool OutputFile::open(const std::string& path, std::string& error) {
    // Refused here, before file_ is touched, so the reason is set by hand and not taken from
    // failure().
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    if (file_.open(path, platform::ReplacingFile::Mode::text)) return true;
    error = file_.failure().reason();
    return false;
}

bool OutputFile::print(const char* format, ...) {
    // Once a write has failed, print and write send nothing more, so a later errno cannot replace
    // the first reason.
    if (file_.stream() == nullptr || file_.failed()) return false;
    va_list values;
    va_start(values, format);
    // write_failed records errno as it stands; a value left by an earlier call would otherwise
    // pass for the reason.
    errno = 0;
    const int written = std::vfprintf(file_.stream(), format, values);
    va_end(values);
    if (written < 0) {
        file_.write_failed();
        return false;
    }
    return true;
}

bool OutputFile::write(std::string_view text) {
    if (file_.stream() == nullptr || file_.failed()) return false;
    errno = 0;
    // A short count is a failure; empty text gives 0 of 0 and succeeds.
    if (std::fwrite(text.data(), 1, text.size(), file_.stream()) != text.size()) {
        file_.write_failed();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    // Buffered text may fail only here, even after each write returned true.
    if (file_.commit()) return true;
    error = file_.failure().reason();
    return false;
}

}  // namespace exporting
