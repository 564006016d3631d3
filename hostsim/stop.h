// Requests to stop the run that arrive as signals. The handlers only record
// which signal came; the host looks at the record at its safe points (before
// each line it reads, while it writes a file) and winds the run down there:
// an unfinished output file is removed, its target left as it was, and the
// program ends with 128 plus the signal's number.
#pragma once

#include <string>

namespace hostsim {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE
// and SIGXFSZ, so that a closed standard output or a file size limit makes
// the write fail with its error (EPIPE, EFBIG) instead of ending the process.
// Where a platform lacks a signal, it is left out.
void catch_stop_signals();

// Records a stop request for signal, as the handlers do. Async-signal-safe.
void request_stop(int signal);

// The signal of the first stop request, or 0 when none came.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// Forgets a stop request, for a host that goes on after one (tests).
void clear_stop();

// The name of signal ("SIGTERM"), or "signal N".
std::string signal_name(int signal);

// The exit status of a run stopped by signal: 128 plus its number.
int stop_exit_status(int signal);

}  // namespace hostsim
