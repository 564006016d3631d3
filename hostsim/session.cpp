// The running host: the link rendezvous with the module's thread,
// invocations with their leak check, and the command line.
#include "hostsim/session.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace hostsim {

namespace {

#if defined(_WIN32)
// MinGW's thread_local goes through emulated TLS, whose per-thread blocks
// the threads library tears down when a thread ends. The module's thread
// ends with ExitThread, and a process whose module thread had used such a
// block hung in its exit; the system's own TLS slot has no such teardown.
DWORD session_slot() {
    // The static is initialised once, and that first call allocates the slot. Host and module
    // threads then share one slot index, while each keeps its own pointer under it.
    static const DWORD slot = TlsAlloc();
    return slot;
}
#else
thread_local Session* this_thread_session = nullptr;
#endif

// Folds ASCII letters alone and ignores the locale, so a registered name is looked up the same way
// on every system.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // A text of blanks gives an empty string. Without this test, substr would get npos as its
    // start and throw.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Splits a LISP call "(name arg ...)" into its name and atoms; strings keep
// their quotes so that they can be told from symbols and numbers.
bool parse_call(const std::string& line, std::vector<std::string>& words, std::string& error) {
    // The words are appended as they are read, so the caller passes an empty vector. For example,
    // (foo 12 "a b") gives foo, 12 and "a b" with its quotes still on. On a false return, error
    // holds the reason and words may hold the part read so far.
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skip_blanks();
    if (i >= line.size() || line[i] != '(') {
        error = "a call begins with (";
        return false;
    }
    ++i;
    for (;;) {
        skip_blanks();
        if (i >= line.size()) {
            error = "missing )";
            return false;
        }
        if (line[i] == ')') {
            ++i;
            skip_blanks();
            if (i != line.size()) {
                error = "text after )";
                return false;
            }
            // The comma expression stores the message and yields false, so "()" is refused here. A
            // true result therefore promises at least one word, and run_lisp relies on that when
            // it takes words[0].
            return !words.empty() || (error = "empty call", false);
        }
        if (line[i] == '(') {
            error = "nested lists are not read here";
            return false;
        }
        std::string word;
        if (line[i] == '"') {
            word += '"';
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i++];
            }
            if (i >= line.size()) {
                error = "unterminated string";
                return false;
            }
            ++i;
            word += '"';
        } else {
            // Here line[i] is neither a blank nor a parenthesis, so at least one character is
            // consumed and the outer loop moves on. A quote inside such a word is an ordinary
            // character.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ')' && line[i] != '(') {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
}

// The order of the tests decides the type: quoted text first, then a whole number, then a real,
// and what is left becomes a string. So "12" in quotes stays text, 12 is a long, and a bare symbol
// such as abc arrives as the string abc.
Item item_from_atom(const std::string& atom) {
    Item item;
    if (atom.size() >= 2 && atom.front() == '"') {
        item.type = SDS_TYPE_STRING;
        item.text = atom.substr(1, atom.size() - 2);
        return item;
    }
    char* end = nullptr;
    const long integer = std::strtol(atom.c_str(), &end, 10);
    // The whole atom must have been used up: for 1.5, strtol stops at the point and the atom goes
    // on to parse_real. The test for an empty atom is needed because strtol would leave end on the
    // terminator there too.
    if (!atom.empty() && *end == '\0' && integer >= INT32_MIN && integer <= INT32_MAX) {
        item.type = SDS_TYPE_LONG;
        item.value[0] = static_cast<double>(integer);
        return item;
    }
    double real = 0;
    if (parse_real(atom, real)) {
        item.type = SDS_TYPE_REAL;
        item.value[0] = real;
        return item;
    }
    item.type = SDS_TYPE_STRING;
    item.text = atom;
    return item;
}

// The reverse of the unescaping in parse_call: a"b is written as "a\"b", which reads back as the
// same text.
std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

}  // namespace

#if defined(_WIN32)
// TlsGetValue gives null in a thread that has stored nothing, the same answer as the initial null
// of the thread_local variable in the other branch.
Session* current_session() { return static_cast<Session*>(TlsGetValue(session_slot())); }
void set_current_session(Session* session) { TlsSetValue(session_slot(), session); }
#else
Session* current_session() { return this_thread_session; }
void set_current_session(Session* session) { this_thread_session = session; }
#endif

// The console is built from the member options, not from opts, which has been moved from by then.
// This needs options to be declared before console in the class, since members are initialised in
// the order of declaration.
Session::Session(Options opts)
    : options(std::move(opts)),
      console(options.input, options.output, options.errors, options.echo_input),
      drawing(template_drawing()) {}

Session::~Session() {
    // The module's thread is stopped and joined first, so that it cannot be using cells while they
    // are released below.
    stop_module();
    release_returned();
    reclaim_cells();
}

// --- the link ------------------------------------------------------------

void Session::thread_main(void* self) {
    auto* session = static_cast<Session*>(self);
    // This must come before the entry point runs: current_session looks in per-thread storage, and
    // this thread's slot is empty until now.
    set_current_session(session);
    session->entry_();
    // The entry point returned: the module has ended its run on its own.
    std::lock_guard<std::mutex> lock(session->mutex_);
    // The flag and the turn change under one lock, so the host, waiting in start or request, wakes
    // to find both set. Without this hand-over it would wait for a turn that nobody gives back.
    session->module_gone_ = true;
    session->turn_ = Turn::host;
    session->turn_changed_.notify_all();
}

bool Session::start(std::string& error) {
    // An entry point given in the options is used directly and no module file is opened. Otherwise
    // the file is loaded and its SDS_EntryPoint symbol is called.
    if (options.entry != nullptr) {
        entry_ = options.entry;
    } else {
        if (options.module_path.empty()) {
            error = "no module to load";
            return false;
        }
        if (!module_.open(options.module_path, "SDS_EntryPoint", error)) return false;
        entry_ = reinterpret_cast<EntryPoint>(module_.symbol());
    }
    {
        // The turn is set before the thread exists. Set afterwards, it could overwrite the
        // module's first hand-over, and the wait below would never end.
        std::lock_guard<std::mutex> lock(mutex_);
        turn_ = Turn::module;
    }
    if (!thread_.start(&Session::thread_main, this)) {
        error = "cannot start the module's thread";
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits until the module either makes its first link call or ends its run. Both give the turn
    // to the host, so module_gone_ tells them apart.
    turn_changed_.wait(lock, [this] { return turn_ == Turn::host; });
    if (module_gone_) {
        error = "the module ended before it linked with the host";
        return false;
    }
    // Each later link call overwrites status_, so the status of the first one is kept apart.
    first_status_ = status_;
    return true;
}

// Runs on the module's thread. It hands in the status of the work just done, gives the turn to the
// host, and sleeps until request gives it back. The return value is the code of the next request,
// so one call ends one request and begins the next.
int Session::module_link(int status) {
    std::unique_lock<std::mutex> lock(mutex_);
    status_ = status;
    started_ = true;
    turn_ = Turn::host;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return turn_ == Turn::module || shutting_down_; });
    // Shutdown is tested apart from the turn, because stop_module wakes this wait without making a
    // request.
    if (shutting_down_) {
        module_gone_ = true;
        turn_changed_.notify_all();
        // The mutex is given back by hand: a thread that ends with ExitThread does not run the
        // destructor of this lock, and the mutex would stay held.
        lock.unlock();
        // The module waits in its link loop and holds nothing: its run ends.
        ModuleThread::exit_current();
    }
    return request_;
}

// Ends the module's run from within its own thread. The inner block gives up the mutex before the
// thread ends, so that the host can wake and see module_gone_.
void Session::module_exit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        module_gone_ = true;
        turn_ = Turn::host;
        turn_changed_.notify_all();
    }
    ModuleThread::exit_current();
}

// The host's half of the link: it passes the code, gives the turn away and blocks until the module
// links again or ends. Only one side runs at a time, which is why the host and module can share
// the session's other fields without locking them.
int Session::request(int code) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With no module waiting in module_link, nobody would return the turn, so the call fails at
    // once with -1 instead of waiting.
    if (!started_ || module_gone_) return -1;
    request_ = code;
    turn_ = Turn::module;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return turn_ == Turn::host; });
    // The host may have been woken by the module's end and not by a link call. In that case
    // status_ is still that of an earlier request.
    if (module_gone_) return -1;
    return status_;
}

void Session::stop_module() {
    // Makes the call harmless when no thread was started or when it has already been joined, as
    // when the destructor follows an explicit stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutting_down_ = true;
        turn_changed_.notify_all();
    }
    // The join is outside the locked block because the module's thread needs the mutex to leave
    // its wait. It comes before the close because the module's code must stay loaded until its
    // thread has finished running in it.
    thread_.join();
    module_.close();
}

bool Session::module_running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ && !module_gone_;
}

// --- invocations ---------------------------------------------------------

int Session::invoke(int code, sds_resbuf* args, const std::string& name) {
    // The argument cells are copied into items, which the module's calls can then read from the
    // session. This function takes over args: it releases the list before the module runs, so the
    // caller must not touch it again.
    arguments.clear();
    for (const sds_resbuf* cell = args; cell != nullptr; cell = cell->rbnext) {
        Item item;
        item.type = cell->restype;
        // A string cell with a null pointer becomes an item with empty text.
        if (cell->restype == SDS_TYPE_STRING && cell->resval.rstring != nullptr) item.text = cell->resval.rstring;
        if (cell->restype == SDS_TYPE_REAL) item.value[0] = cell->resval.rreal;
        if (cell->restype == SDS_TYPE_LONG) item.value[0] = cell->resval.rlong;
        if (cell->restype == SDS_TYPE_SHORT) item.value[0] = cell->resval.rint;
        if (cell->restype == SDS_TYPE_POINT2D || cell->restype == SDS_TYPE_POINT3D) {
            for (int k = 0; k < 3; ++k) item.value[k] = cell->resval.rpoint[k];
        }
        arguments.push_back(item);
    }
    if (args != nullptr) release(args);

    // Clears what is still held from an earlier result, so that returned describes this call alone
    // when it is read below.
    release_returned();
    function_code = code;
    invoking_ = true;
    // Blocks until the module's thread has done the work and linked again, or has ended.
    const int status = request(SDS_REQUEST_INVOKE);
    invoking_ = false;
    if (status < 0) console.complain("the module ended its run during " + name);
    // The result text goes from weakest to strongest: nil, then an integer if one was returned,
    // then a list, which replaces both.
    last_value = "nil";
    if (returned.is_integer) last_value = std::to_string(returned.integer);
    if (returned.list != nullptr) {
        std::ostringstream text;
        text << '(';
        bool first = true;
        for (const sds_resbuf* cell = returned.list; cell != nullptr; cell = cell->rbnext) {
            if (cell->restype == SDS_TYPE_LIST_END) {
                text << ')';
                continue;
            }
            // A blank goes before each element except the first of its list, and an opening
            // parenthesis starts that count anew. The cells 1, begin, 2, end, 3 give (1 (2) 3),
            // with the outermost pair written by this function.
            if (!first) text << ' ';
            first = false;
            switch (cell->restype) {
                case SDS_TYPE_POINT3D:
                    text << '(' << real_text(cell->resval.rpoint[0]) << ' ' << real_text(cell->resval.rpoint[1])
                         << ' ' << real_text(cell->resval.rpoint[2]) << ')';
                    break;
                case SDS_TYPE_POINT2D:
                    text << '(' << real_text(cell->resval.rpoint[0]) << ' ' << real_text(cell->resval.rpoint[1])
                         << ')';
                    break;
                case SDS_TYPE_REAL: text << real_text(cell->resval.rreal); break;
                case SDS_TYPE_SHORT: text << cell->resval.rint; break;
                case SDS_TYPE_LONG: text << cell->resval.rlong; break;
                case SDS_TYPE_STRING:
                    text << quoted(cell->resval.rstring != nullptr ? cell->resval.rstring : "");
                    break;
                case SDS_TYPE_LIST_BEGIN:
                    text << '(';
                    first = true;
                    break;
                default: text << "<type " << cell->restype << '>'; break;
            }
        }
        text << ')';
        last_value = text.str();
    }
    // The list has been turned into text by now. It is released before the leak check, so that a
    // result the host has finished with is not held against the module.
    release_returned();
    finish_invocation(name);
    return status;
}

// Runs fn on the calling thread as if it were a module's function, without the link. The thread's
// former session is put back afterwards, and the same cleanup and leak check follow as after
// invoke.
void Session::within_invocation(const std::function<void()>& fn) {
    Session* before = current_session();
    set_current_session(this);
    invoking_ = true;
    fn();
    invoking_ = false;
    set_current_session(before);
    release_returned();
    finish_invocation("a test invocation");
}

void Session::finish_invocation(const std::string& what) {
    // Selection sets and the initget settings last for one invocation, so nothing set by one
    // command changes the prompts of the next.
    sets_.clear();
    initget_flags = 0;
    initget_keywords.clear();
    long left = 0;
    for (sds_resbuf* cell : live_) {
        // The insert succeeds the first time a cell is seen, so a leaked cell is counted once and
        // not again after each later command. If one command leaves three cells and the next
        // leaves one more, the complaints say 3 and then 1.
        if (reported_.insert(cell).second) ++left;
    }
    if (left > 0) {
        leaks += left;
        console.complain(what + " left " + std::to_string(left) + " result buffer cell" + (left == 1 ? "" : "s") +
                         " unreleased");
    }
}

// --- the command line ----------------------------------------------------

void Session::run() {
    // A cancelled prompt just asks again. The loop ends with the input or when run_line returns
    // false, which comes from QUIT and EXIT.
    for (;;) {
        const Answer answer = console.ask("Command: ");
        if (answer.kind == Answer::Kind::end) return;
        if (answer.kind == Answer::Kind::cancel) continue;
        if (!run_line(answer.text)) return;
    }
}

bool Session::run_line(const std::string& raw) {
    const std::string line = trim(raw);
    // Blank lines and lines that begin with a semicolon are skipped, so a script can carry
    // comments.
    if (line.empty() || line[0] == ';') return true;
    if (line[0] == '(') return run_lisp(line);
    return run_host_command(line);
}

bool Session::run_lisp(const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    if (!parse_call(line, words, error)) {
        console.new_line();
        console.print("; error: " + error + "\n");
        return true;
    }
    const std::string name = lower(words[0]);
    if (name == "setvar" || name == "getvar") {
        // The variable's name must be a quoted string, and the word count is exact: (setvar
        // "LTSCALE" 2) has three words and (getvar "LTSCALE") has two.
        if (words.size() < 2 || words[1].size() < 2 || words[1][0] != '"' ||
            (name == "setvar" && words.size() != 3) || (name == "getvar" && words.size() != 2)) {
            console.new_line();
            console.print("; error: bad arguments to " + name + "\n");
            return true;
        }
        const std::string variable = words[1].substr(1, words[1].size() - 2);
        if (name == "setvar") {
            std::string value = words[2];
            // The quotes come off here, so "2" and 2 reach set_variable_text as the same text.
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            if (!set_variable_text(variable, value, error)) {
                console.new_line();
                console.print("; error: " + error + "\n");
                return true;
            }
        }
        // Both calls end here, so setvar prints the value as it is now stored, not as it was
        // typed.
        const auto value = variable_text(variable);
        console.new_line();
        console.print((value ? *value : "nil") + "\n");
        return true;
    }
    // Functions are registered under lower-case names, so the typed name is folded before the
    // search.
    const auto found = registered.find(name);
    if (found == registered.end()) {
        console.new_line();
        console.print("; error: no function definition: " + upper(name) + "\n");
        return true;
    }
    // Builds the argument list in the order typed: the first cell becomes args and each later one
    // is hooked to the tail. With no arguments args stays null, which invoke accepts.
    sds_resbuf* args = nullptr;
    sds_resbuf* tail = nullptr;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const Item item = item_from_atom(words[k]);
        sds_resbuf* cell = new_cell(item.type);
        if (item.type == SDS_TYPE_STRING) cell->resval.rstring = new_text(item.text);
        if (item.type == SDS_TYPE_LONG) cell->resval.rlong = static_cast<std::int32_t>(item.value[0]);
        if (item.type == SDS_TYPE_REAL) cell->resval.rreal = item.value[0];
        (tail == nullptr ? args : tail->rbnext) = cell;
        tail = cell;
    }
    invoke(found->second, args, "(" + name + ")");
    console.new_line();
    console.print(last_value + "\n");
    return true;
}

bool Session::run_host_command(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    std::string rest;
    std::getline(words, rest);
    rest = trim(rest);
    while (!word.empty() && (word[0] == '.' || word[0] == '_')) word.erase(0, 1);
    const std::string name = upper(word);

    // The module's commands are looked up before the host's own, so a registered one hides a host
    // command of the same name. Leading dots and underscores are gone by now: _.Foo is searched
    // for as c:foo.
    const auto module_command = registered.find("c:" + lower(word));
    if (module_command != registered.end()) {
        invoke(module_command->second, nullptr, lower(word));
        return true;
    }
    if (name == "QUIT" || name == "EXIT") return false;
    if (name == "INSERT") {
        Answers none;
        run_insert(none, false);
        return true;
    }
    if (name == "SETVAR" || name == "GETVAR") {
        // The rest of the line may already hold the answers: in SETVAR LTSCALE 2 the name and
        // value are taken from it and no question is asked.
        std::istringstream args(rest);
        std::string variable;
        std::string value;
        args >> variable;
        std::getline(args, value);
        value = trim(value);
        if (variable.empty()) {
            const Answer answer = console.ask("Variable name: ");
            if (!answer.ok()) return true;
            variable = trim(answer.text);
        }
        if (name == "SETVAR") {
            if (value.empty()) {
                // The current value is needed for the prompt, so an unknown name is reported
                // before a new value is asked for. An empty or cancelled answer leaves the
                // variable as it was.
                const auto now = variable_text(variable);
                if (!now) {
                    console.new_line();
                    console.print("Unknown variable name.\n");
                    return true;
                }
                const Answer answer = console.ask("New value for " + upper(variable) + " <" + *now + ">: ");
                if (!answer.ok() || trim(answer.text).empty()) return true;
                value = trim(answer.text);
            }
            std::string error;
            if (!set_variable_text(variable, value, error)) {
                console.new_line();
                console.print(error + "\n");
            }
            return true;
        }
        const auto now = variable_text(variable);
        console.new_line();
        console.print(now ? upper(variable) + " = " + *now + "\n" : "Unknown variable name.\n");
        return true;
    }
    if (name == "SAVE") {
        // The whole rest of the line is the path, so it may contain blanks without being quoted.
        std::string path = rest;
        if (path.empty()) {
            const Answer answer = console.ask("Save drawing as: ");
            if (!answer.ok() || trim(answer.text).empty()) return true;
            path = trim(answer.text);
        }
        std::string error;
        // Saving is a hook that may be unset. Its absence and a failed save both end in the
        // message below, each with its own reason in error.
        if (!drawing_saver) {
            error = "this host cannot write drawings";
        } else if (drawing_saver(*drawing, path, error)) {
            console.new_line();
            console.print("Saved " + path + "\n");
            return true;
        }
        console.new_line();
        console.print("Cannot save " + path + ": " + error + "\n");
        return true;
    }
    console.new_line();
    console.print("Unknown command \"" + word + "\".\n");
    return true;
}

// --- variables -----------------------------------------------------------

std::optional<std::string> Session::variable_text(const std::string& name) const {
    const std::string key = upper(name);
    // CMDECHO is kept in the session and not among the drawing's variables, so it is answered
    // before the drawing is searched. The two functions below do the same.
    if (key == "CMDECHO") return std::to_string(cmdecho_);
    const auto found = drawing->variables().find(key);
    if (found == drawing->variables().end()) return std::nullopt;
    const Variable& variable = found->second;
    if (variable.kind == Kind::real) return real_text(variable.real);
    if (variable.kind == Kind::int16) return std::to_string(variable.integer);
    return quoted(variable.text);
}

// Fills the cell with the type that fits the variable's kind. A null cell gives SDS_REJECT and an
// unknown name SDS_ERROR, and in the second case the cell is left untouched.
int Session::get_variable(const std::string& name, sds_resbuf* cell) {
    if (cell == nullptr) return SDS_REJECT;
    const std::string key = upper(name);
    if (key == "CMDECHO") {
        cell->restype = SDS_TYPE_SHORT;
        cell->resval.rint = cmdecho_;
        return SDS_NORMAL;
    }
    const auto found = drawing->variables().find(key);
    if (found == drawing->variables().end()) return SDS_ERROR;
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
// Reads any of the three numeric cell types as a double, which holds the 16- and 32-bit integers
// exactly. For another type it returns false and leaves value alone.
bool number_of(const sds_resbuf* cell, double& value) {
    switch (cell->restype) {
        case SDS_TYPE_SHORT: value = cell->resval.rint; return true;
        case SDS_TYPE_LONG: value = cell->resval.rlong; return true;
        case SDS_TYPE_REAL: value = cell->resval.rreal; return true;
        default: return false;
    }
}
}  // namespace

// SDS_ERROR means that the name is unknown, SDS_REJECT that the value does not suit the variable.
// Each check comes before the assignment, so a refused value changes nothing.
int Session::set_variable(const std::string& name, const sds_resbuf* cell) {
    if (cell == nullptr) return SDS_REJECT;
    const std::string key = upper(name);
    double value = 0;
    if (key == "CMDECHO") {
        if (!number_of(cell, value) || (value != 0 && value != 1)) return SDS_REJECT;
        cmdecho_ = static_cast<std::int16_t>(value);
        return SDS_NORMAL;
    }
    auto found = drawing->variables().find(key);
    if (found == drawing->variables().end()) return SDS_ERROR;
    Variable& variable = found->second;
    if (variable.kind == Kind::text) {
        if (cell->restype != SDS_TYPE_STRING || cell->resval.rstring == nullptr) return SDS_REJECT;
        variable.text = cell->resval.rstring;
        return SDS_NORMAL;
    }
    if (!number_of(cell, value)) return SDS_REJECT;
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // along with zero and negative scales.
    if (key == "LTSCALE" && !(value > 0 && value < 1e300)) return SDS_REJECT;
    if (variable.kind == Kind::real) {
        variable.real = value;
    } else {
        // A value with a fraction does not survive the trip through the integer: 2.5 becomes 2 and
        // is rejected, while 3 comes back as 3 and is stored.
        if (value != static_cast<double>(static_cast<std::int16_t>(value))) return SDS_REJECT;
        variable.integer = static_cast<std::int16_t>(value);
    }
    return SDS_NORMAL;
}

bool Session::set_variable_text(const std::string& name, const std::string& text, std::string& error) {
    sds_resbuf cell{};
    double value = 0;
    // Text that reads as a number goes in as a real cell whatever the variable's kind;
    // set_variable then narrows it for integer variables.
    const bool is_number = parse_real(text, value);
    if (is_number) {
        cell.restype = SDS_TYPE_REAL;
        cell.resval.rreal = value;
    } else {
        cell.restype = SDS_TYPE_STRING;
        // The cell borrows the caller's text for the length of the call. The cast is tolerable
        // because set_variable takes a const cell and only reads the string.
        cell.resval.rstring = const_cast<char*>(text.c_str());
    }
    const int result = set_variable(name, &cell);
    if (result == SDS_NORMAL) return true;
    error = result == SDS_ERROR ? "Unknown variable name." : "Invalid value for " + upper(name) + ": " + text;
    return false;
}

std::string Session::map_path(const std::string& path) const {
#if defined(_WIN32)
    return path;
#else
    // Only paths on drive C are mapped; the rest come back unchanged, backslashes included. With
    // drive_c set to /data, c:\dwg\a.dwg becomes /data/dwg/a.dwg.
    if (path.size() < 2 || (path[0] != 'c' && path[0] != 'C') || path[1] != ':') return path;
    std::string root = drive_c;
    if (root.empty()) {
        // The environment is asked only if drive_c is empty, and an unset or empty variable falls
        // back to the current directory.
        const char* from_environment = std::getenv("TAVRIN_DRIVE_C");
        root = from_environment != nullptr && *from_environment != '\0' ? from_environment : ".";
    }
    std::string rest = path.substr(2);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    // A path without a slash after the colon still needs a separator: c:a.dwg under the root .
    // becomes ./a.dwg.
    if (rest.empty() || rest[0] != '/') root += '/';
    return root + rest;
#endif
}

}  // namespace hostsim
