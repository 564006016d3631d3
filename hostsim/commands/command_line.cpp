// The command-line interpreter: LISP calls, the module's commands and the
// host's own (INSERT, SETVAR, GETVAR, SAVE, UNDO, HTML, QUIT, HELP), and the
// printed form of LISP values.
#include "hostsim/commands/command_line.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>

#include "hostsim/commands/help.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/system/stop.h"
#include "hostsim/system/text.h"

namespace hostsim {

namespace {

void report(Session& session, const std::string& text) { session.console().message(text); }

// --- LISP ------------------------------------------------------------------

// (setvar "NAME" value) and (getvar "NAME"), which the host answers itself:
// both print the variable's value after.
Outcome run_variable_call(Session& session, const std::string& name, const std::vector<std::string>& words) {
    if (words.size() < 2 || words[1].size() < 2 || words[1][0] != '"' || (name == "setvar" && words.size() != 3) ||
        (name == "getvar" && words.size() != 2)) {
        report(session, "; error: bad arguments to " + name);
        return Outcome::failed;
    }
    const std::string variable = words[1].substr(1, words[1].size() - 2);
    if (name == "setvar") {
        std::string value = words[2];
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        std::string error;
        if (!session.set_variable_text(variable, value, error)) {
            report(session, "; error: " + error);
            return Outcome::failed;
        }
    }
    const auto value = session.variable_text(variable);
    report(session, value ? *value : "nil");
    return Outcome::done;
}

Outcome run_lisp(Session& session, const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    if (!parse_call(line, words, error)) {
        report(session, "; error: " + error);
        return Outcome::failed;
    }
    const std::string name = lower(words[0]);
    if (name == "setvar" || name == "getvar") return run_variable_call(session, name, words);
    const std::optional<int> code = session.registered_code(name);
    if (!code) {
        report(session, "; error: no function definition: " + upper(name));
        return Outcome::failed;
    }
    sds_resbuf* args = nullptr;
    sds_resbuf* tail = nullptr;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const Item item = item_from_atom(words[k]);
        sds_resbuf* cell = session.new_cell(item.type);
        if (cell == nullptr) {
            if (args != nullptr) session.release(args);
            session.out_of_memory("the call was not made");
            return Outcome::failed;
        }
        if (item.type == SDS_TYPE_STRING) cell->resval.rstring = session.new_text(item.text);
        if (item.type == SDS_TYPE_LONG) cell->resval.rlong = static_cast<std::int32_t>(item.value[0]);
        if (item.type == SDS_TYPE_REAL) cell->resval.rreal = item.value[0];
        (tail == nullptr ? args : tail->rbnext) = cell;
        tail = cell;
    }
    const int status = session.invoke(*code, args, "(" + name + ")");
    report(session, session.last_value());
    return status == SDS_LINK_OK ? Outcome::done : Outcome::failed;
}

// --- the host's commands ---------------------------------------------------


// HELP: the list, or what the command or function named does.
Outcome help(Session& session, const std::string& rest) {
    std::string text = rest.empty() ? command_help(session.registered()) : help_on(rest, session.registered());
    if (text.empty()) {
        report(session, "No help for \"" + rest + "\": it is no command or function here. HELP lists them.");
        return Outcome::failed;
    }
    text.pop_back();  // the message ends its own line
    report(session, text);
    return Outcome::done;
}

Outcome insert(Session& session, const std::string&) {
    Answers none;
    // A cancelled insert is no failure: the user chose to stop it.
    return session.run_insert(none, false) == SDS_ERROR ? Outcome::failed : Outcome::done;
}

// 3DPOLY, PLINE and LAYER, cancelled as INSERT is.
Outcome polyline_3d(Session& session, const std::string&) {
    Answers none;
    return session.run_polyline(none, false, false) == SDS_ERROR ? Outcome::failed : Outcome::done;
}

Outcome polyline_flat(Session& session, const std::string&) {
    Answers none;
    return session.run_polyline(none, false, true) == SDS_ERROR ? Outcome::failed : Outcome::done;
}

Outcome layer(Session& session, const std::string&) {
    Answers none;
    return session.run_layer(none, false) == SDS_ERROR ? Outcome::failed : Outcome::done;
}

// The variable named on the line, or asked for; nothing when the user
// cancelled. value is what the line holds after the name.
std::optional<std::string> variable_named(Session& session, const std::string& rest, std::string& value) {
    std::istringstream args(rest);
    std::string variable;
    args >> variable;
    std::getline(args, value);
    value = std::string(trim(value));
    if (variable.empty()) {
        const Answer answer = session.ask("Variable name: ");
        if (!answer.ok()) return std::nullopt;
        variable = std::string(trim(answer.text));
    }
    return variable;
}

Outcome getvar(Session& session, const std::string& rest) {
    std::string value;
    const auto variable = variable_named(session, rest, value);
    if (!variable) return Outcome::done;
    const auto now = session.variable_text(*variable);
    report(session, now ? upper(*variable) + " = " + *now : "Unknown variable name.");
    return now ? Outcome::done : Outcome::failed;
}

Outcome setvar(Session& session, const std::string& rest) {
    std::string value;
    const auto variable = variable_named(session, rest, value);
    if (!variable) return Outcome::done;
    if (value.empty()) {
        const auto now = session.variable_text(*variable);
        if (!now) {
            report(session, "Unknown variable name.");
            return Outcome::failed;
        }
        const Answer answer = session.ask("New value for " + upper(*variable) + " <" + *now + ">: ");
        if (!answer.ok() || trim(answer.text).empty()) return Outcome::done;
        value = std::string(trim(answer.text));
    }
    std::string error;
    if (!session.set_variable_text(*variable, value, error)) {
        report(session, error);
        return Outcome::failed;
    }
    return Outcome::done;
}


// The file named on the line (rest), or asked for with prompt: Enter
// takes proposed when there is one. Nothing when the user gave none.
std::optional<std::string> file_named(Session& session, const std::string& rest, const std::string& prompt,
                                      const std::string& proposed) {
    if (!rest.empty()) return rest;
    const Answer answer = session.ask(prompt + (proposed.empty() ? "" : " <" + proposed + ">") + ": ");
    if (!answer.ok()) return std::nullopt;
    const std::string typed(trim(answer.text));
    if (typed.empty() && proposed.empty()) return std::nullopt;
    return typed.empty() ? proposed : typed;
}

// Writes the drawing to path as output, saying how it went.
bool write_file(Session& session, const std::string& path, Output output) {
    std::string error;
    if (session.write_drawing(output, path, error)) {
        report(session, "Saved " + path);
        return true;
    }
    report(session, "Cannot save " + path + ": " + error);
    return false;
}

// The drawing as DXF, to the file named or asked for (the drawing's own
// name proposed), ".dxf" added to a name without an extension. The file
// saved to is the drawing's name from then on. A version named after the
// file (SAVE FILE.dxf R2018) is the one the drawing is saved in from then on.
Outcome save(Session& session, const std::string& rest) {
    std::string named = rest;
    const std::size_t gap = rest.find_last_of(" \t");
    if (gap != std::string::npos) {
        const std::string word(trim(std::string_view(rest).substr(gap + 1)));
        const auto version = version_named(word);
        const bool looks_like_one = !word.empty() && (word[0] == 'R' || word[0] == 'r' || same_upper(word.substr(0, 2), "AC")) &&
                                    word.find_first_of("0123456789") != std::string::npos &&
                                    word.find_first_of("./\\") == std::string::npos;
        if (version || looks_like_one) {
            if (!version) {
                report(session, "Unknown DXF version " + word + ": one of " + version_list() + ".");
                return Outcome::failed;
            }
            session.drawing().set_save_version(*version);
            named = std::string(trim(std::string_view(rest).substr(0, gap)));
        }
    }
    const auto path = file_named(session, named, "Save drawing as", session.drawing_name());
    if (!path) return Outcome::done;
    const std::string file = with_extension(*path, "dxf");
    const std::string losses = r12_losses(session.drawing());
    if (!losses.empty()) report(session, losses);
    if (!write_file(session, file, Output::drawing)) return Outcome::failed;
    session.drawing_saved(file);
    return Outcome::done;
}

// The viewer page of the drawing.
Outcome html(Session& session, const std::string& rest) {
    const auto path = file_named(session, rest, "Save viewer page as", "");
    if (!path) return Outcome::done;
    return write_file(session, *path, Output::page) ? Outcome::done : Outcome::failed;
}

// Whether the session may end now. At the keyboard a drawing with changes
// not saved, which no --save writes at the end, is offered to be saved
// first: Yes (or Enter) saves it, asking for a name when it has none; No
// leaves it; a cancel, or a save that does not happen, stays in the
// session. The end of the input at the question (Ctrl-D again, or the
// terminal gone) ends the session without saving, and says so. Scripts and
// pipes end as they always have.
bool may_end(Session& session) {
    if (!session.console().at_keyboard() || !session.unsaved() || !session.options().save_at_end.empty()) return true;
    const std::string name = session.drawing_name();
    const std::string question =
        "Save changes to " + (name.empty() ? std::string("the new drawing") : name) + "? [Yes/No] <Yes>: ";
    session.console().read_on();  // after Ctrl-D at "Command:"
    for (;;) {
        const Answer answer = session.ask(question);
        if (answer.kind == Answer::Kind::end) {
            report(session, "The drawing was not saved.");
            return true;
        }
        if (answer.kind == Answer::Kind::cancel) return false;
        const std::string word = upper(trim(answer.text));
        if (word.empty() || std::string("YES").compare(0, word.size(), word) == 0) {
            return save(session, name) == Outcome::done && !session.unsaved();
        }
        if (std::string("NO").compare(0, word.size(), word) == 0) return true;
        report(session, "Yes or No, please.");
    }
}

Outcome quit(Session& session, const std::string&) { return may_end(session) ? Outcome::quit : Outcome::done; }

// UNDO, UNDO n: the last command, or the last n, that changed the drawing
// taken back, each named.
Outcome undo(Session& session, const std::string& rest) {
    std::size_t count = 1;
    if (!rest.empty()) {
        char* end = nullptr;
        const long asked = std::strtol(rest.c_str(), &end, 10);
        if (*end != '\0' || asked < 1) {
            report(session, "UNDO takes the number of commands to take back: UNDO 3.");
            return Outcome::failed;
        }
        count = static_cast<std::size_t>(asked);
    }
    const std::vector<std::string> undone = session.history().undo(session.drawing(), count);
    if (undone.empty()) {
        report(session, "Nothing to undo.");
        return Outcome::done;
    }
    for (const std::string& command : undone) report(session, command + " undone.");
    if (undone.size() < count) report(session, "Everything has been undone.");
    return Outcome::done;
}

Outcome run_command(Session& session, const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    std::string rest;
    std::getline(words, rest);
    rest = std::string(trim(rest));
    while (!word.empty() && (word[0] == '.' || word[0] == '_')) word.erase(0, 1);

    if (const std::optional<int> module_command = session.registered_code("c:" + lower(word))) {
        session.set_last_command(word);
        const int status = session.invoke(*module_command, nullptr, lower(word));
        return status == SDS_LINK_OK ? Outcome::done : Outcome::failed;
    }
    const std::string name = upper(word);
    for (const HostCommand& command : host_commands()) {
        if (name != command.name) continue;
        session.set_last_command(command.name);
        return command.run(session, rest);
    }
    if (session.registered_code(lower(word))) {
        report(session, "Unknown command \"" + word + "\". It is a LISP function: type (" + lower(word) + ").");
    } else {
        report(session, "Unknown command \"" + word + "\".");
    }
    return Outcome::failed;
}

}  // namespace

namespace {

// The name UNDO gives the command of line: its first word without a
// leading "." or "_", or "(name)" for a LISP call.
std::string command_name(const std::string& line) {
    const std::string_view text = trim(line);
    std::size_t from = 0;
    while (from < text.size() && (text[from] == '.' || text[from] == '_')) ++from;
    std::size_t to = from;
    while (to < text.size() && !is_space(text[to]) && text[to] != ')') ++to;
    const std::string word(text.substr(from, to - from));
    return word.size() > 1 && word[0] == '(' ? word + ")" : word;
}

// Runs line, numbered number in the input (0: not read from it), and notes
// it when it fails; false when it was QUIT. A line that changed the drawing
// is one step for UNDO.
bool run_noted(Session& session, const std::string& line, long number) {
    Outcome outcome = Outcome::failed;
    const Drawing::Mark mark = session.drawing().mark();
    try {
        History::Before before = History::before(session.drawing());
        const std::uint64_t state = session.history().state();
        outcome = run_command_line(session, line);
        // UNDO changes the steps instead of making one.
        if (session.history().state() == state)
            session.history().after(session.drawing(), std::move(before), command_name(line));
    } catch (const std::bad_alloc&) {
        // What the line added is taken back, and the session goes on.
        session.drawing().roll_back(mark);
        session.out_of_memory("the line was not carried out, and the drawing is as it was before it");
    }
    if (outcome == Outcome::failed) session.note_failed_line(trim(line), number);
    return outcome != Outcome::quit;
}

}  // namespace

bool run_line(Session& session, const std::string& line) { return run_noted(session, line, 0); }

void run_lines(Session& session) {
    // A stop request ends the run between two lines; the prompts of the line
    // that runs when it comes are answered by the end of the input.
    while (!stop_requested()) {
        Answer answer;
        try {
            answer = session.ask("Command: ");
        } catch (const std::bad_alloc&) {
            // A line too long for the memory left: where the next would
            // start is not known, so the input ends here.
            session.out_of_memory("a line read was too long to hold; no more lines are read");
            return;
        }
        if (answer.kind == Answer::Kind::end) {
            // Ctrl-D at the keyboard asks as QUIT does; a stop asks nothing.
            if (stop_requested() || may_end(session)) return;
            continue;
        }
        if (answer.kind == Answer::Kind::cancel) continue;
        // At the keyboard Enter alone repeats the last command; in a script an
        // empty line stays a line that does nothing.
        Console& console = session.console();
        const bool repeat = console.at_keyboard() && trim(answer.text).empty() && !session.last_command().empty();
        if (!run_noted(session, repeat ? session.last_command() : answer.text, console.lines_read())) return;
    }
}

const std::vector<HostCommand>& host_commands() {
    static const std::vector<HostCommand> commands = {
        {"INSERT", "place a block: its name or file, point, scales, rotation, attributes", &insert},
        {"3DPOLY", "draw a 3D polyline on the current layer: its points, then Enter or Close", &polyline_3d},
        {"PLINE", "draw a flat polyline at its first point's elevation, the same way", &polyline_flat},
        {"LAYER", "make a layer current, or give layers a colour or linetype", &layer},
        {"SETVAR", "set a system variable: SETVAR NAME VALUE, or asked for", &setvar},
        {"GETVAR", "show a system variable: GETVAR NAME, or asked for", &getvar},
        {"SAVE", "write the drawing as DXF: SAVE FILE.dxf [VERSION], or asked for", &save},
        {"UNDO", "undo the last command that changed the drawing; UNDO n: the last n", &undo},
        {"HTML", "write a page that shows the drawing in a browser: HTML FILE.html", &html},
        {"QUIT", "end the session; the drawing then goes to --save, --svg, --html; at a terminal, changes "
                 "not saved otherwise are offered to be saved first", &quit},
        {"EXIT", "the same as QUIT", &quit},
        {"HELP", "list the commands and LISP functions; HELP NAME says what one does", &help},
        {"?", "the same as HELP", &help},
    };
    return commands;
}

Outcome run_command_line(Session& session, const std::string& raw) {
    const std::string line(trim(raw));
    if (line.empty() || line[0] == ';') return Outcome::done;
    if (line[0] == '(') return run_lisp(session, line);
    return run_command(session, line);
}

bool parse_call(const std::string& line, std::vector<std::string>& words, std::string& error) {
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < line.size() && is_space(line[i])) ++i;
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
            while (i < line.size() && !is_space(line[i]) && line[i] != ')' && line[i] != '(') word += line[i++];
        }
        words.push_back(word);
    }
}

Item item_from_atom(const std::string& atom) {
    Item item;
    if (atom.size() >= 2 && atom.front() == '"') {
        item.type = SDS_TYPE_STRING;
        item.text = atom.substr(1, atom.size() - 2);
        return item;
    }
    char* end = nullptr;
    const long integer = std::strtol(atom.c_str(), &end, 10);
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

}  // namespace hostsim
