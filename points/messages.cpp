// Formatting of the module's messages: the text is made whole here and
// handed to the host as one string, so that no argument is read by the
// host's formatter and no length limit applies.
#include "points/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/sds.h"

namespace points {

namespace {

// "\n" and the formatted text.
std::string message_text(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text("\n");
    if (length <= 0) return text;
    text.resize(1 + static_cast<std::size_t>(length));
    // vsnprintf writes the terminating NUL too: the string's own one is there
    // for it.
    std::vsnprintf(&text[1], static_cast<std::size_t>(length) + 1, format, args);
    return text;
}

}  // namespace

void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = message_text(format, args);
    va_end(args);
    sds_printf("%s", text.c_str());
}

void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = message_text(format, args);
    va_end(args);
    sds_fail(text.c_str());
}

}  // namespace points
