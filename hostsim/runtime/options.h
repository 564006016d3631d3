// What a running host is given and what it reports in a few words: the
// options it starts with, the loader of symbol drawings and the writers of
// a drawing's files, the lines that failed, and the host calls a test can
// make fail.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

using EntryPoint = void (*)();

class Keyboard;

// Host calls that a test can make fail on purpose.
enum class Call {
    newrb, buildlist, entget, entgetx, entnext, entlast, entmod, ssget, sslength, ssname,
    command, getvar, setvar, tblsearch, regapp, defun, getfiled, getstring, getkword, initget,
    rtos, getargs, retint, retlist, count
};
const char* call_name(Call call);

// Loads a symbol drawing file and defines block `name` in drawing from its
// model space. False with a message in error when it cannot; true with
// error empty, or holding what was mended in the file, one note a line.
using SymbolLoader = std::function<bool(Drawing& drawing, const std::string& path, const std::string& name,
                                        std::string& error)>;

// The files a drawing is written as: the drawing itself (SAVE, --save), its
// picture (--svg) and its viewer page (HTML, --html).
enum class Output { drawing, picture, page, count };
// Writes drawing to path as one of those; false with a message in error
// when it cannot.
using DrawingWriter = std::function<bool(const Drawing& drawing, const std::string& path, std::string& error)>;

struct Options {
    EntryPoint entry = nullptr;  // a module linked into the process, or
    std::string module_path;     // a loadable module to open
    std::istream* input = nullptr;   // answers and commands; none: every prompt is cancelled
    std::ostream* output = nullptr;  // the command area; none: discarded
    std::ostream* errors = nullptr;  // the host's own complaints; none: discarded
    bool echo_input = true;          // echo each line read after its prompt, as a script does
    // A person at a terminal (hostsim/terminal/line_editor.h): lines come from it, not
    // from input, and Enter alone at "Command:" repeats the last command.
    Keyboard* keyboard = nullptr;
    // Show the live progress of a module function that runs over a second
    // on errors, which is then a terminal.
    bool show_progress = false;
    std::string app_name = "tavrin";
    // The file the drawing is written to when the run ends (--save), if
    // any: with one, QUIT at the keyboard has no changes to ask about.
    std::string save_at_end;
};

// The lines of a run at "Command:" that failed: a module's function that
// ended with an error result (or ended the module's run), a host command
// that failed, a line the host could not run. A cancelled prompt is no
// failure of itself.
struct Failures {
    long count = 0;
    std::string first;     // the first failed line, as typed
    long first_line = 0;   // its number in the input; 0 when not read from it
};

}  // namespace hostsim
