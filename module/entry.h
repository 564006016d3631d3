// The module's one export and the pieces of its link with the host.
#pragma once

#include "host/sds.h"

#if defined(_WIN32)
#define TAVRIN_EXPORT __declspec(dllexport)
#else
#define TAVRIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Called once by the host on a thread of its own; runs the link loop and
// does not return while the module is loaded. Returns at once, having
// called no host function, when the host lacks one the module calls.
TAVRIN_EXPORT void SDS_EntryPoint(void);
}

namespace tavrin {

// A handler of one registered function: given the invocation's argument
// list (borrowed, never read by this module's handlers), returns a result
// code.
using Handler = int (*)(const sds_resbuf* args);

struct Command {
    const char* name;  // registered name, lower case
    Handler handler;
};

// The rows, indexed by function code, and how many there are: the table
// counts itself (module/link.cpp).
extern const Command command_table[];
extern const int command_count;

// Registers every row of command_table with its function code. SDS_NORMAL,
// or SDS_ERROR at the first row the host refuses.
int register_functions();

// Runs the handler of the invoked function code and releases the argument
// list. SDS_ERROR for a code outside the table.
int dispatch_function();

// The link loop: never returns; the host ends the module's run.
[[noreturn]] void link_loop(int argc, char* argv[]);

}  // namespace tavrin
