// Binds the module to the host that loaded it: every sds_ function it calls
// is found by name in the loading process before any of them is called.
#pragma once

namespace host {

// True when every host function the module calls is bound. False after the
// names of the missing ones were reported (standard error, and the
// debugger's output on Windows); the module must then call none of them.
// Safe to call more than once, from any thread: the work is done once.
bool bind_to_host();

}  // namespace host
