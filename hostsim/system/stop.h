// Requests to stop the run that arrive as signals. The handlers only record
// which signal came; the host looks at the record at its safe points (before
// each line it reads, while it writes a file) and winds the run down there:
// an unfinished output file is removed, its target left as it was, and the
// program ends with 128 plus the signal's number.
//
// A person at the keyboard uses Ctrl-C to cancel, not to stop: while the
// host reads from a terminal, SIGINT is recorded as a cancel request, which
// the prompt being read (or the next one) takes as the line ^C.
#pragma once

#include <string>

#include "platform/stop.h"

namespace hostsim {

using platform::clear_stop;
using platform::signal_name;
using platform::stop_requested;
using platform::stop_signal;

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE
// and SIGXFSZ, so that a closed standard output or a file size limit makes
// the write fail with its error (EPIPE, EFBIG) instead of ending the process.
// Where a platform lacks a signal, it is left out.
void catch_stop_signals();

// Records a stop request for signal, as the handlers do, and wakes a
// reader at the keyboard. Async-signal-safe. stop_signal() tells it, and
// clear_stop() forgets it (platform/stop.h).
void request_stop(int signal);

// While on, SIGINT asks to cancel the pending prompt instead of stopping.
void set_interrupt_cancels(bool on);
// Records a cancel request, as SIGINT does while interrupts cancel.
// Async-signal-safe.
void request_cancel();
// Whether a cancel request is waiting; take_cancel also forgets it.
bool cancel_requested();
bool take_cancel();

// A descriptor that becomes readable whenever a stop or cancel request
// comes, for a reader that waits on the keyboard and must wake up for one;
// -1 where there is none (Windows, or before catch_stop_signals). A reader
// calls drain_stop_wakeup when it has woken.
int stop_wakeup_descriptor();
void drain_stop_wakeup();

// The exit status of a run stopped by signal: 128 plus its number.
int stop_exit_status(int signal);

}  // namespace hostsim
