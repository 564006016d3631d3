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
#include "hostsim/runtime/options.h"

namespace hostsim {

class Session;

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
    const Drawing& drawing() const;
    // The drawing to work on from now, read from the file name (empty: a new
    // drawing), with no command to undo and no change unsaved.
    void set_drawing(std::unique_ptr<Drawing> drawing, const std::string& name = "");
    void set_symbol_loader(SymbolLoader loader);
    // What writes the drawing as output (SAVE and --save, --svg, HTML and
    // --html); without one, that file cannot be written.
    void set_writer(Output output, DrawingWriter writer);
    // Writes the drawing as output to path with that writer; false with the
    // reason in error.
    bool write_drawing(Output output, const std::string& path, std::string& error) const;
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

}  // namespace hostsim
