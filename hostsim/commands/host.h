// The stand-in host as a library: it loads the module, runs it on a thread
// of its own behind the sds_ interface, and answers its prompts from a
// script or the keyboard. tavrin-host and the tests drive it through Host.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sds.h"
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

// Writes drawing to path; false with a message in error when it cannot.
using DrawingSaver = std::function<bool(const Drawing& drawing, const std::string& path, std::string& error)>;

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

class Session;

// The lines of a run at "Command:" that failed: a module's function that
// ended with an error result (or ended the module's run), a host command
// that failed, a line the host could not run. A cancelled prompt is no
// failure of itself.
struct Failures {
    long count = 0;
    std::string first;     // the first failed line, as typed
    long first_line = 0;   // its number in the input; 0 when not read from it
};

class Host {
public:
    explicit Host(Options options);
    ~Host();  // ends the module's run and waits for its thread
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the module, starts its thread and waits for its first sds_link.
    // False, with the reason in error, when the module cannot be loaded.
    bool start(std::string& error);
    // The link status of the module's first sds_link call.
    int first_link_status() const;
    // Sends request code (100 load, 102 invoke, any other) and returns the
    // next link status; -1 when the module no longer runs.
    int request(int code);
    int load();
    // Invokes function code with an optional argument list (taken over) and
    // returns the link status. The value handed back is in last_value().
    int invoke(int function_code, sds_resbuf* args = nullptr);
    // Function code registered under name, if any.
    std::optional<int> function_code(const std::string& name) const;
    const std::map<std::string, int>& registered() const;

    // Runs fn as if it were a handler of an invocation: host calls made on
    // this thread are served, selection sets freed and cells checked after.
    void within_invocation(const std::function<void()>& fn);

    // Runs one line typed at "Command:". False when it was QUIT.
    bool run_line(const std::string& line);
    // Reads and runs lines until QUIT or the end of the input.
    void run();
    // The lines run so far that failed.
    const Failures& failures() const;

    // The printed form of the value the last invocation handed back: an
    // integer, a real, "text", a list in parentheses, or nil.
    std::string last_value() const;
    bool module_running() const;

    Drawing& drawing();
    // The drawing to work on from now, read from the file name (empty: a new
    // drawing), with no command to undo and no change unsaved.
    void set_drawing(std::unique_ptr<Drawing> drawing, const std::string& name = "");
    void set_symbol_loader(SymbolLoader loader);
    void set_drawing_saver(DrawingSaver saver);
    // Makes directory stand for drive C, for the whole process: the host
    // and the module read the one setting (platform/drive_c.h). Nothing on
    // Windows, where c:\ paths name drive C itself: false there.
    bool set_drive_c(const std::string& directory);
    // Maps a path passed to INSERT the way the host and the module open
    // files on drive C.
    std::string map_path(const std::string& path) const;

    // Cell accounting: cells handed out and not released, cells found left
    // over after an invocation, and calls that misused cells.
    long cells_outstanding() const;
    long leaks() const;
    long misuses() const;
    // Number of calls of one kind so far.
    long calls(Call call) const;
    // The nth call of that kind from now (1 = the next) fails as the host
    // reports a failure of that call; 0 stops failing. A call that answers
    // with a result code then answers status (a selection that fails for
    // another reason than finding nothing, a cancel).
    void fail_call(Call call, long nth, int status = SDS_ERROR);
    // While on, every host call the module makes is written down in order:
    // its name as call_name gives it, and for sds_getvar and sds_setvar the
    // variable's after a blank ("sds_getvar CMDECHO").
    void record_calls(bool on);
    const std::vector<std::string>& recorded_calls() const;

    Session& session();

private:
    std::unique_ptr<Session> session_;
};

// The text a real would be printed as: shortest that reads back to the same
// double, always with a decimal point.
std::string real_text(double value);

}  // namespace hostsim
