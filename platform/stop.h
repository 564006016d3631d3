// The record of a request to stop, kept where the file writer can see it:
// one lock-free word that a signal handler may write. Each product that
// catches signals records them here (the stand-in host's handlers do); a
// product that catches none never has a request, and its files are only
// ever abandoned by their own failures.
#pragma once

#include <string>

namespace platform {

// Records a stop request for signal; the first one stays. Async-signal-safe.
void record_stop(int signal);

// The signal of the first stop request, or 0 when none came.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// Forgets a stop request, for a host that goes on after one (tests).
void clear_stop();

// The name of signal ("SIGTERM"), or "signal N".
std::string signal_name(int signal);

}  // namespace platform
