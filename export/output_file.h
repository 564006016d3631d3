// Writing an export or report so that a failed run never destroys what was
// there: the platform's replacing file (platform/replacing_file.h) as a text
// stream, with every write examined.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/replacing_file.h"

namespace exporting {

class OutputFile {
public:
    // Opens path for writing as a text stream. False, with the reason in
    // error, when no stream could be opened; nothing has been created.
    bool open(const std::string& path, std::string& error);

    // The open stream; valid between a successful open and commit.
    std::FILE* stream() const { return file_.stream(); }

    // Records that a write to stream() failed, with errno as it stands now.
    // commit then reports the failure instead of replacing the target.
    void write_failed() { file_.write_failed(); }

    // Writes formatted text; false (and the failure recorded) when the write
    // fails. Pass outside texts as "%s" arguments.
    bool print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // Writes text as it is; false (and the failure recorded) when the write
    // fails.
    bool write(std::string_view text);

    // Flushes and closes the stream and puts the file in place. False, with
    // the reason in error, when any write, the close or the rename failed;
    // the target is then left as it was (a device written in place keeps
    // what reached it). An uncommitted file is abandoned when the
    // OutputFile goes.
    bool commit(std::string& error);

private:
    platform::ReplacingFile file_;
};

}  // namespace exporting
