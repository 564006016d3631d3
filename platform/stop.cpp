// The stop request: one lock-free word.
#include "platform/stop.h"

#include <atomic>
#include <csignal>

namespace platform {

namespace {

// Written by a signal handler on whichever thread takes the signal, read
// by every other: it has to be lock-free to be safe there.
std::atomic<int> stop_request{0};
static_assert(std::atomic<int>::is_always_lock_free, "a stop request must be writable from a signal handler");

}  // namespace

void record_stop(int signal) {
    int none = 0;
    // The first signal decides the exit status; later ones change nothing.
    stop_request.compare_exchange_strong(none, signal);
}

int stop_signal() { return stop_request.load(); }

void clear_stop() { stop_request.store(0); }

std::string signal_name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#if defined(_WIN32)
    case SIGBREAK:
        return "SIGBREAK";
#else
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}

}  // namespace platform
