// The module's messages to the user, in one convention: each starts on a
// line of its own, with a line end before its text and none after it, so
// that the next message, or the host's prompt, starts its own line. The
// texts the host interface fixes otherwise (the link loop's, getcrd's
// allocation failure, the imports' closing "Done!") are printed as they
// stand, where they are.
#pragma once

#include <cstdio>  // MinGW: defines the printf flavour of the format check

#if defined(__MINGW32__)
#define TAVRIN_PRINTF(format_at, first_at) __attribute__((format(__MINGW_PRINTF_FORMAT, format_at, first_at)))
#else
#define TAVRIN_PRINTF(format_at, first_at) __attribute__((format(printf, format_at, first_at)))
#endif

namespace points {

// How many messages of one kind a run names one by one; past that it counts
// them and gives their total at the end, so that a file of a million bad
// lines or words does not print a million messages.
constexpr long messages_named = 20;

// Prints "\n" and the text of format and its arguments (printf rules, held
// whole whatever its length) with sds_printf.
void say(const char* format, ...) TAVRIN_PRINTF(1, 2);

// The same through sds_fail: the message of a function that fails.
void fail(const char* format, ...) TAVRIN_PRINTF(1, 2);

}  // namespace points
