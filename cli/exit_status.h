// The exit statuses of tavrin-host, what each means, and the order in which
// they win when a run meets more than one. The usage text and the README
// list them from here.
#pragma once

namespace cli {

enum ExitStatus : int {
    exit_ok = 0,
    exit_bad_argument = 2,
    exit_bad_drawing = 3,
    exit_module = 4,
    exit_misuse = 5,
    exit_failed_lines = 6,
    exit_not_saved = 7,
};

struct ExitStatusMeaning {
    int status;
    const char* meaning;
};

// Every status with its meaning, in order of status; 128 plus a signal's
// number is the status of a run stopped by that signal.
inline constexpr ExitStatusMeaning exit_statuses[] = {
    {exit_ok, "every line of the script ran and succeeded, and the drawing and picture asked for were written"},
    {exit_bad_argument, "bad argument: an unknown option, a missing value, a script that cannot be opened, "
                        "a --drive-c that names no folder"},
    {exit_bad_drawing, "bad drawing: the drawing to open was refused, and nothing ran"},
    {exit_module, "the module would not load"},
    {exit_misuse, "the module leaked or misused host cells"},
    {exit_failed_lines, "the run went to its end, but a module command or LISP call ended with an error result, "
                        "or a host command failed; standard error names how many and the first"},
    {exit_not_saved, "the drawing (--save), the picture (--svg) or the viewer page (--html) could not be written "
                     "at the end of the run"},
};

}  // namespace cli
