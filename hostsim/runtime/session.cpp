// The running host: the link rendezvous with the module's thread,
// invocations with their leak check, and the drawing's variables.
#include "hostsim/runtime/session.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hostsim/system/format.h"
#include "hostsim/system/memory_reserve.h"
#include "hostsim/system/progress.h"
#include "hostsim/system/stop.h"
#include "hostsim/system/text.h"

namespace hostsim {

// Passes control back and forth between the host's thread and the module's under one mutex:
// whoever gives the turn away waits until it comes back. start() lets the module run up to its
// first module_link(); after that request() hands over a code and returns the status the next
// module_link() brings. invoke() builds on request(): it copies the arguments, resets the state of
// the invocation, makes the returned value into text and leaves the tidying to
// finish_invocation(). Variables are sought among the session's own switches and the current layer
// first, then in the drawing.
const char* call_name(Call call) {
    static const char* const names[] = {
        "sds_newrb",   "sds_buildlist", "sds_entget",  "sds_entgetx",   "sds_entnext",  "sds_entlast",
        "sds_entmod",  "sds_ssget",     "sds_sslength", "sds_ssname",   "sds_command",  "sds_getvar",
        "sds_setvar",  "sds_tblsearch", "sds_regapp",  "sds_defun",     "sds_getfiled", "sds_getstring",
        "sds_getkword", "sds_initget",  "sds_rtos",    "sds_getargs",   "sds_retint",   "sds_retlist"};
    // Only the number of names is checked here. The call's value indexes the table, so a name must
    // also stand in the place its call has in the enumeration.
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(Call::count), "a name per call");
    return names[static_cast<std::size_t>(call)];
}

namespace {

#if defined(_WIN32)
// MinGW's thread_local goes through emulated TLS, whose per-thread blocks
// the threads library tears down when a thread ends. The module's thread
// ends with ExitThread, and a process whose module thread had used such a
// block hung in its exit; the system's own TLS slot has no such teardown.
DWORD session_slot() {
    // Allocated once, at the first call from whichever thread; the slot number is shared, while
    // the value kept in it is each thread's own.
    static const DWORD slot = TlsAlloc();
    return slot;
}
#endif

}  // namespace

#if defined(_WIN32)
Session* current_session() { return static_cast<Session*>(TlsGetValue(session_slot())); }
void set_current_session(Session* session) { TlsSetValue(session_slot(), session); }
#else
__thread Session* detail::this_thread_session = nullptr;
void set_current_session(Session* session) { detail::this_thread_session = session; }
#endif

// The members are made in the order the class declares them, so options_ already holds the options
// when progress_, console_ and the rest read it. They must read options_ and not opts, which has
// been moved from.
Session::Session(Options opts)
    : options_(std::move(opts)),
      progress_(options_.show_progress
                    ? std::make_unique<LiveProgress>(options_.errors, progress_delay(), progress_interval())
                    : nullptr),
      console_(options_.input, options_.output, options_.errors, options_.echo_input, options_.keyboard),
      drawing_(template_drawing()) {
    console_.set_progress(progress_.get());
}

// The order matters: the module's thread is joined first, so that it can no longer use a cell, and
// only then are the returned value and the remaining cells taken back.
Session::~Session() {
    stop_module();
    release_returned();
    reclaim_cells();
}

// --- the link ------------------------------------------------------------

void Session::thread_main(void* self) {
    auto* session = static_cast<Session*>(self);
    // Set before the entry point runs, since the sds_ functions find their session through the
    // calling thread.
    set_current_session(session);
    session->entry_();
    // The entry point returned: the module has ended its run on its own.
    std::lock_guard<std::mutex> lock(session->mutex_);
    // Flag and turn change together under the lock, so a host waiting in start() or request()
    // wakes to find both, and does not take the old status_ for an answer.
    session->module_gone_ = true;
    session->turn_ = Turn::host;
    session->turn_changed_.notify_all();
}

// Returns once the module has linked for the first time or has ended without doing so. An entry
// point given in the options is used as it is, and no module file is opened then.
bool Session::start(std::string& error) {
    if (options_.entry != nullptr) {
        entry_ = options_.entry;
    } else {
        if (options_.module_path.empty()) {
            error = "no module to load";
            return false;
        }
        if (!module_.open(options_.module_path, "SDS_EntryPoint", error)) return false;
        entry_ = reinterpret_cast<EntryPoint>(module_.symbol());
    }
    {
        // The turn is given away before the thread exists. Were it still the host's, the wait
        // below would be satisfied at once, before the module had linked.
        std::lock_guard<std::mutex> lock(mutex_);
        turn_ = Turn::module;
    }
    if (!thread_.start(&Session::thread_main, this)) {
        error = "cannot start the module's thread";
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    turn_changed_.wait(lock, [this] { return turn_ == Turn::host; });
    if (module_gone_) {
        error = "the module ended before it linked with the host";
        return false;
    }
    first_status_ = status_;
    return true;
}

// Runs on the module's thread. It leaves the status for the host, gives up the turn and sleeps
// until request() has stored a new code, which it returns; at shutdown it does not return at all.
int Session::module_link(int status) {
    std::unique_lock<std::mutex> lock(mutex_);
    status_ = status;
    started_ = true;
    turn_ = Turn::host;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return turn_ == Turn::module || shutting_down_; });
    if (shutting_down_) {
        module_gone_ = true;
        turn_changed_.notify_all();
        // Unlocked by hand, because exit_current() does not come back to leave this scope, and the
        // mutex must be free for the host.
        lock.unlock();
        // The module waits in its link loop and holds nothing: its run ends.
        ModuleThread::exit_current();
    }
    return request_;
}

// Wakes the host as the end of thread_main() does, for a module that ends from inside a call. The
// inner block releases the mutex before the thread goes.
void Session::module_exit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        module_gone_ = true;
        turn_ = Turn::host;
        turn_changed_.notify_all();
    }
    ModuleThread::exit_current();
}

// Gives the module one turn and returns the status it links back with. The result is -1 when no
// module has linked yet, or when it has ended, be it before the request or during it.
int Session::request(int code) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_ || module_gone_) return -1;
    request_ = code;
    turn_ = Turn::module;
    turn_changed_.notify_all();
    const auto host_turn = [this] { return turn_ == Turn::host; };
    if (progress_ && invoking_) {
        // While the module runs, this thread has nothing to do but show how
        // far it has come.
        while (!turn_changed_.wait_for(lock, progress_->interval(), host_turn)) {
            // Ticking without the lock lets the module hand the turn back meanwhile. That notice
            // cannot be missed: wait_for tests the turn again, under the lock, before it sleeps.
            lock.unlock();
            progress_->tick();
            lock.lock();
        }
    } else {
        turn_changed_.wait(lock, host_turn);
    }
    if (module_gone_) return -1;
    return status_;
}

// Wakes a module waiting in module_link() with shutting_down_ set, which makes its thread end
// itself there. Without a joinable thread there is nothing to do.
void Session::stop_module() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutting_down_ = true;
        turn_changed_.notify_all();
    }
    // Joined before the module is closed, as the thread may still be running the module's code
    // until then.
    thread_.join();
    module_.close();
}

bool Session::module_running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ && !module_gone_;
}

// --- invocations ---------------------------------------------------------

int Session::invoke(int code, sds_resbuf* args, const std::string& name) {
    // The arguments are copied into items of the session's own, so the caller's list can be
    // released below; invoke() takes that list over. A short 5 becomes the value {5, 0, 0}, a null
    // string an empty text, and a cell of another type keeps its type alone.
    arguments_.clear();
    for (const sds_resbuf* cell = args; cell != nullptr; cell = cell->rbnext) {
        Item item;
        item.type = cell->restype;
        if (cell->restype == SDS_TYPE_STRING && cell->resval.rstring != nullptr) item.text = cell->resval.rstring;
        if (cell->restype == SDS_TYPE_REAL) item.value[0] = cell->resval.rreal;
        if (cell->restype == SDS_TYPE_LONG) item.value[0] = cell->resval.rlong;
        if (cell->restype == SDS_TYPE_SHORT) item.value[0] = cell->resval.rint;
        if (cell->restype == SDS_TYPE_POINT2D || cell->restype == SDS_TYPE_POINT3D) {
            for (int k = 0; k < 3; ++k) item.value[k] = cell->resval.rpoint[k];
        }
        arguments_.push_back(item);
    }
    if (args != nullptr) release(args);

    release_returned();
    function_code_ = code;
    // Set before request(), which shows progress only within an invocation, and before the module
    // can call broken_off() or gave_up(), which both depend on it.
    invoking_ = true;
    ran_out_ = false;
    broken_ = false;
    refused_ = 0;
    shortages_ = 0;
    if (progress_) progress_->begin(name);
    int status = request(SDS_REQUEST_INVOKE);
    if (progress_) progress_->end();
    invoking_ = false;
    // With one refused command the message ends "cancelled with Ctrl-C: 1 insert not made."; with
    // none it ends at "Ctrl-C.".
    if (broken_) {
        console_.message(name + " cancelled with Ctrl-C" +
                        (refused_ > 0 ? ": " + grouped(refused_) + (refused_ == 1 ? " insert" : " inserts") +
                                            " not made."
                                      : "."));
    } else {
        // A Ctrl-C that came as the invocation ended found nothing more to
        // cancel; it is not to cancel the next prompt instead.
        take_cancel();
    }
    if (status < 0) console_.complain("the module ended its run during " + name);
    if (ran_out_ && status == SDS_LINK_OK) {
        // A host call failed for want of memory, which the module may have
        // taken for an answer (no points, say): its value is not to be
        // trusted, and the invocation failed.
        status = SDS_LINK_FAILED;
        release_returned();
    }
    try {
        last_value_ = lisp_text(returned_);
    } catch (const std::bad_alloc&) {
        last_value_ = "nil";
        // invoking_ is false by now, so gave_up() is too, and this shortage is told at once even
        // if an earlier one was told during the run.
        out_of_memory("the value returned is too large to show, and reads as nil");
    }
    // The text has been made, so the list can go. It goes before finish_invocation() counts the
    // cells left over, since these are the host's and not the module's leak.
    release_returned();
    // Symbols that could not be placed fail the invocation, whatever the
    // module made of the inserts it asked for.
    if (!failed_symbols_.empty() && status == SDS_LINK_OK) status = SDS_LINK_FAILED;
    // Comes after the status is settled, because it empties failed_symbols_, which the test above
    // reads.
    finish_invocation(name);
    return status;
}

void Session::replace_drawing(std::unique_ptr<Drawing> replacement, const std::string& name) {
    drawing_ = std::move(replacement);
    history_.clear();
    drawing_name_ = name;
    // Read after the history is cleared, so that unsaved() finds the two states equal for the new
    // drawing.
    saved_state_ = history_.state();
}

bool Session::broken_off() {
    // Cheap enough for every call: one atomic load while no Ctrl-C came.
    if (!invoking_) return false;
    // Taking the cancel uses it up, so the next prompt does not see it again; broken_ remembers it
    // until another invocation begins.
    if (!broken_ && cancel_requested()) broken_ = take_cancel();
    return broken_;
}

// Tells the first shortage of an invocation and counts the later ones for finish_invocation().
// Outside an invocation gave_up() is false, so each one is told.
void Session::out_of_memory(const char* what) noexcept {
    if (gave_up()) {
        ++shortages_;
        return;
    }
    ran_out_ = true;
    // Released first, to give the message below room. Should building it fail all the same, the
    // fixed text in the handler needs no string made.
    release_memory_reserve();
    try {
        console_.message(std::string("Out of memory: ") + what + ".");
    } catch (...) {
        std::fputs("tavrin-host: out of memory\n", stderr);
    }
}

// Runs fn on the calling thread as though it were the module's: the sds_ functions find this
// session while it runs, and the thread's former session is put back afterwards. No request is
// made, so no module need be started.
void Session::within_invocation(const std::function<void()>& fn) {
    Session* before = current_session();
    set_current_session(this);
    invoking_ = true;
    broken_ = false;
    refused_ = 0;
    ran_out_ = false;
    shortages_ = 0;
    fn();
    invoking_ = false;
    set_current_session(before);
    release_returned();
    finish_invocation("a test invocation");
}

void Session::hand_back_integer(int value) {
    release_returned();
    returned_.is_integer = true;
    returned_.integer = value;
}

int Session::hand_back_list(sds_resbuf* list) {
    // Checked before the earlier value is released, so a refused list leaves that value standing.
    // A null list is accepted and hands back nothing.
    if (list != nullptr && !is_live(list)) {
        note_misuse("sds_retlist was given a list that the host did not hand out");
        return SDS_ERROR;
    }
    release_returned();
    returned_.list = list;
    return SDS_NORMAL;
}

void Session::note_misuse(const std::string& what) {
    ++misuses_;
    console_.complain(what);
}

void Session::register_function(const std::string& name, int code) { registered_[lower(name)] = code; }

// Looks the name up as given. Names are stored in lower case, so the caller must pass it in lower
// case.
std::optional<int> Session::registered_code(const std::string& name) const {
    const auto found = registered_.find(name);
    if (found == registered_.end()) return std::nullopt;
    return found->second;
}

void Session::note_failed_line(std::string_view line, long number) {
    // Every failed line is counted, but only the first leaves its text and number: the count is 0
    // for that one alone.
    if (failures_.count++ > 0) return;
    failures_.first = std::string(line);
    failures_.first_line = number;
}

void Session::set_writer(Output output, DrawingWriter writer) {
    writers_[static_cast<std::size_t>(output)] = std::move(writer);
}

bool Session::write_drawing(Output output, const std::string& path, std::string& error) const {
    const DrawingWriter& write = writers_[static_cast<std::size_t>(output)];
    if (!write) {
        error = "this host cannot write drawings";
        return false;
    }
    // Memory that runs out fails this file alone, with its own message:
    // the writer's file is abandoned as the exception leaves it, and the
    // reserve gives the message room.
    try {
        return write(*drawing_, path, error);
    } catch (const std::bad_alloc&) {
        release_memory_reserve();
    }
    try {
        error = "cannot write " + path + ": out of memory";
    } catch (const std::bad_alloc&) {
        // Even the message may find no memory. The error is then empty though the write failed, so
        // callers must go by the result and not by the text.
        error.clear();
    }
    return false;
}

// Reports what the invocation left behind, then clears what must not reach the next one. The
// reports come first, as they read the very lists and counts that are cleared.
void Session::finish_invocation(const std::string& what) {
    if (shortages_ > 0) {
        try {
            console_.message("Out of memory " + std::to_string(shortages_) + " more time" +
                             (shortages_ == 1 ? "" : "s") + " during " + what +
                             ", each a host call that was not carried out.");
        } catch (...) {
            std::fputs("tavrin-host: out of memory\n", stderr);
        }
        shortages_ = 0;
    }
    for (const FailedSymbol& failed : failed_symbols_) {
        console_.message("Block \"" + failed.block + "\" could not be defined from " + failed.file + " (" + failed.why +
                         "): " + std::to_string(failed.inserts) + (failed.inserts == 1 ? " insert" : " inserts") +
                         " of it not made.");
    }
    failed_symbols_.clear();
    // Cleared along with the vector, since it holds places in it.
    failed_symbol_index_.clear();
    attributes_defaulted_ = false;
    // Selection sets end here. next_set_ is not reset, so a set name the module kept does not come
    // to mean a later set.
    sets_.clear();
    initget_flags_ = 0;
    initget_keywords_.clear();
    const auto left = static_cast<long>(cells_.report_unreported());
    if (left > 0) {
        leaks_ += left;
        console_.complain(what + " left " + std::to_string(left) + " result buffer cell" + (left == 1 ? "" : "s") +
                          " unreleased");
    }
}

// --- variables -----------------------------------------------------------

std::int16_t* Session::switch_named(const std::string& key) {
    // The key must be in upper case already. The pointer leads to the session's own switch, so the
    // same lookup serves reading and setting; null means the name is no switch.
    if (key == "CMDECHO") return &cmdecho_;
    if (key == "ATTREQ") return &attreq_;
    return nullptr;
}

std::optional<std::string> Session::variable_text(const std::string& name) const {
    const std::string key = upper(name);
    if (const std::int16_t* on = switch_named(key)) return std::to_string(*on);
    if (key == "CLAYER") {
        const std::string* stored = drawing_->layer_name(clayer_);
        // The drawing's own spelling of the layer name is shown when it has the layer, else the
        // name the session keeps.
        return quoted(stored != nullptr ? *stored : clayer_);
    }
    const auto found = drawing_->variables().find(key);
    if (found == drawing_->variables().end()) return std::nullopt;
    const Variable& variable = found->second;
    if (variable.kind == Kind::real) return real_text(variable.real);
    if (variable.kind == Kind::int16) return std::to_string(variable.integer);
    return quoted(variable.text);
}

// Writes type and value into the caller's cell. A text is a new copy from new_text(), so the cell
// does not depend on the variable afterwards. An unknown name gives SDS_ERROR and leaves the cell
// as it was.
int Session::get_variable(const std::string& name, sds_resbuf* cell) {
    if (cell == nullptr) return SDS_REJECT;
    const std::string key = upper(name);
    if (const std::int16_t* on = switch_named(key)) {
        cell->restype = SDS_TYPE_SHORT;
        cell->resval.rint = *on;
        return SDS_NORMAL;
    }
    if (key == "CLAYER") {
        cell->restype = SDS_TYPE_STRING;
        cell->resval.rstring = new_text(current_layer());
        return SDS_NORMAL;
    }
    const auto found = drawing_->variables().find(key);
    if (found == drawing_->variables().end()) return SDS_ERROR;
    const Variable& variable = found->second;
    if (variable.kind == Kind::real) {
        cell->restype = SDS_TYPE_REAL;
        cell->resval.rreal = variable.real;
    } else if (variable.kind == Kind::int16) {
        cell->restype = SDS_TYPE_SHORT;
        cell->resval.rint = variable.integer;
    } else {
        cell->restype = SDS_TYPE_STRING;
        cell->resval.rstring = new_text(variable.text);
    }
    return SDS_NORMAL;
}

namespace {
// Widens the three number types to one double, so that the setters accept any of them; value is
// left alone when the cell holds no number.
bool number_of(const sds_resbuf* cell, double& value) {
    switch (cell->restype) {
        case SDS_TYPE_SHORT: value = cell->resval.rint; return true;
        case SDS_TYPE_LONG: value = cell->resval.rlong; return true;
        case SDS_TYPE_REAL: value = cell->resval.rreal; return true;
        default: return false;
    }
}
}  // namespace

// SDS_ERROR means that no variable has this name, SDS_REJECT that the value does not suit it;
// set_variable_text() picks its message by that difference. Each check comes before the
// assignment, so a refused value changes nothing.
int Session::set_variable(const std::string& name, const sds_resbuf* cell) {
    if (cell == nullptr) return SDS_REJECT;
    const std::string key = upper(name);
    double value = 0;
    if (std::int16_t* on = switch_named(key)) {
        // Tested as a double, before the cast: 0.5 is refused here and not cut down to 0.
        if (!number_of(cell, value) || (value != 0 && value != 1)) return SDS_REJECT;
        *on = static_cast<std::int16_t>(value);
        return SDS_NORMAL;
    }
    if (key == "CLAYER") {
        // A layer the drawing has: LAYER makes new ones.
        if (cell->restype != SDS_TYPE_STRING || cell->resval.rstring == nullptr) return SDS_REJECT;
        return set_current_layer(cell->resval.rstring) ? SDS_NORMAL : SDS_REJECT;
    }
    auto found = drawing_->variables().find(key);
    if (found == drawing_->variables().end()) return SDS_ERROR;
    Variable& variable = found->second;
    if (variable.kind == Kind::text) {
        if (cell->restype != SDS_TYPE_STRING || cell->resval.rstring == nullptr) return SDS_REJECT;
        variable.text = cell->resval.rstring;
        return SDS_NORMAL;
    }
    if (!number_of(cell, value)) return SDS_REJECT;
    if (key == "LTSCALE" && !ltscale_allowed(value)) return SDS_REJECT;
    if (variable.kind == Kind::real) {
        variable.real = value;
    } else {
        // A value with a fraction does not survive the cast and back: 2.5 becomes 2, which
        // differs, and is refused.
        if (value != static_cast<double>(static_cast<std::int16_t>(value))) return SDS_REJECT;
        variable.integer = static_cast<std::int16_t>(value);
    }
    return SDS_NORMAL;
}

bool Session::set_variable_text(const std::string& name, const std::string& text, std::string& error) {
    // This cell lives on the stack and is not one of the session's, so it must not be released.
    // Its string is only lent: set_variable() takes the cell as const and copies the text.
    sds_resbuf cell{};
    double value = 0;
    // A layer's name is a text, whatever it looks like.
    const bool is_number = upper(name) != "CLAYER" && parse_real(text, value);
    if (is_number) {
        // Any number is passed as a real, even for an integer variable: "3" arrives as 3.0, which
        // set_variable() stores as the integer 3.
        cell.restype = SDS_TYPE_REAL;
        cell.resval.rreal = value;
    } else {
        cell.restype = SDS_TYPE_STRING;
        cell.resval.rstring = const_cast<char*>(text.c_str());
    }
    const int result = set_variable(name, &cell);
    if (result == SDS_NORMAL) return true;
    error = result == SDS_ERROR ? "Unknown variable name." : "Invalid value for " + upper(name) + ": " + text;
    return false;
}

}  // namespace hostsim
