// Stop requests from signals: the handlers record them in the platform's
// lock-free word, which the file writer reads too.
#include "hostsim/system/stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hostsim {

namespace {

std::atomic<bool> interrupt_cancels{false};
std::atomic<bool> cancel_request{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a cancel request must be writable from a signal handler");

// The self-pipe that wakes a reader waiting on the keyboard: whichever
// thread takes the signal, the one blocked in poll sees the pipe readable.
// Both ends are non-blocking, so a full pipe never holds up a handler.
int wakeup_read = -1;
[[maybe_unused]] int wakeup_write = -1;

void wake_reader() {
#if !defined(_WIN32)
    if (wakeup_write >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = write(wakeup_write, &byte, 1);
    }
#endif
}

extern "C" void on_stop_signal(int signal) {
    // The wake-up write may set errno; the code the signal interrupted may be
    // about to read errno of its own failed call.
    const int saved_errno = errno;
#if defined(_WIN32)
    // The C runtime puts the default action back before it calls a handler:
    // without this a second Ctrl-C would end the process while it winds down.
    std::signal(signal, on_stop_signal);
#endif
    if (signal == SIGINT && interrupt_cancels.load()) {
        request_cancel();
    } else {
        request_stop(signal);
    }
    errno = saved_errno;
}

}  // namespace

void request_stop(int signal) {
    platform::record_stop(signal);
    wake_reader();
}

void set_interrupt_cancels(bool on) { interrupt_cancels.store(on); }

void request_cancel() {
    cancel_request.store(true);
    wake_reader();
}

bool cancel_requested() { return cancel_request.load(); }

bool take_cancel() { return cancel_request.exchange(false); }

int stop_wakeup_descriptor() { return wakeup_read; }

void drain_stop_wakeup() {
#if !defined(_WIN32)
    char bytes[64];
    while (wakeup_read >= 0 && read(wakeup_read, bytes, sizeof bytes) > 0) {
    }
#endif
}

int stop_exit_status(int signal) { return 128 + signal; }

#if defined(_WIN32)

// The C runtime's signals: SIGINT from Ctrl-C, SIGTERM from raise(), SIGBREAK
// from Ctrl-Break or a closed console. Nothing there stands for SIGPIPE or
// SIGXFSZ: writes fail with their error already.
void catch_stop_signals() {
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGBREAK, on_stop_signal);
}

#else

void catch_stop_signals() {
    int ends[2];
    if (wakeup_read < 0 && pipe(ends) == 0) {
        for (int end : ends) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        wakeup_read = ends[0];
        wakeup_write = ends[1];
    }

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of a script from a pipe that waits for its next
    // line returns at once, so the run stops without waiting for it.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &ignore, nullptr);
}

#endif

}  // namespace hostsim
