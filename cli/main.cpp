// tavrin-host: the command-line host. Opens a drawing (or a new one), loads
// the module, runs a script or the keyboard at "Command:", saves the drawing
// and a picture of it when asked, and reports what went wrong.
//
//   tavrin-host [DRAWING.dxf] [--script FILE|-] [--save OUT.dxf] [--svg OUT.svg]
//               [--html OUT.html] [--drive-c DIR] [--module PATH] [--dxf-version VERSION]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "cli/version.h"
#include "hostsim/commands/command_line.h"
#include "hostsim/commands/help.h"
#include "hostsim/commands/host.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/svg.h"
#include "hostsim/system/memory_reserve.h"
#include "hostsim/system/platform.h"
#include "hostsim/system/stop.h"
#include "hostsim/terminal/console.h"
#include "hostsim/terminal/line_editor.h"

namespace {

using namespace cli;

const char* const usage =
    "usage: tavrin-host [DRAWING.dxf] [--script FILE|-] [--save OUT.dxf] [--svg OUT.svg]\n"
    "                   [--html OUT.html] [--drive-c DIR] [--module PATH] [--dxf-version VERSION]\n";

const char* const options_help =
    "\n"
    "Opens DRAWING.dxf (or starts a new drawing), loads the module and runs the\n"
    "lines typed at \"Command:\", or those of a script.\n"
    "\n"
    "Options:\n"
    "  DRAWING.dxf      the drawing to open: ASCII DXF of R12 or earlier, R2000,\n"
    "                   R2004, R2007, R2010, R2013 or R2018\n"
    "  --script FILE    read the lines from FILE (- for standard input)\n"
    "  --save OUT.dxf   write the drawing as ASCII DXF at the end of the run, in\n"
    "                   the version it was opened in (a new one: R12)\n"
    "  --svg OUT.svg    write a picture of the drawing at the end of the run\n"
    "  --html OUT.html  write a viewer page of the drawing at the end of the run\n"
    "  --drive-c DIR    the folder that stands for drive C in the module's paths\n"
    "  --module PATH    the module to load (by default the one installed with\n"
    "                   tavrin-host: beside it, or in the library folder)\n"
    "  --dxf-version VERSION\n"
    "                   save in that version instead: R12, R2000, R2004, R2007,\n"
    "                   R2010, R2013 or R2018; a later drawing saved as R12\n"
    "                   loses what R12 cannot hold, which a message lists first\n"
    "  --help, -h       print this text; --version: print the version\n"
    "\n";

const char* const keyboard_help =
    "\n"
    "At a terminal: the arrows and editing keys edit the line, Up and Down go\n"
    "through the lines typed before (kept in ~/.tavrin_history), Ctrl-C cancels\n"
    "the prompt; while a module command runs, it breaks the command off, which\n"
    "then places nothing more. Ctrl-D at \"Command:\" ends the session; it and\n"
    "QUIT first offer to save changes that nothing else would save.\n";

const char* const copyright =
    "Copyright (c) 2026 the tavrin authors.\n"
    "Free to use, copy, change and hand on under the MIT License; it comes\n"
    "with no warranty.\n";

// The module to load when --module names none: the one beside the program,
// where a build folder has it, else the one of the installed tree, in the
// folder TAVRIN_MODULE_FOLDER names relative to the program's.
std::string default_module_path(const char* argv0) {
    const std::string folder = hostsim::program_folder(argv0);
    const std::string beside = hostsim::module_file_in(folder);
    std::error_code none;
    if (std::filesystem::exists(beside, none)) return beside;
    std::string installed = (std::filesystem::path(folder) / TAVRIN_MODULE_FOLDER).lexically_normal().string();
    if (installed.size() > 1 && (installed.back() == '/' || installed.back() == '\\')) installed.pop_back();
    return hostsim::module_file_in(installed);
}

void complain(const std::string& text) { hostsim::complain_to(&std::cerr, text); }

// The files written at the end of a run, in this order, each when its
// option names it: what writes it and what the line that says so calls it.
struct EndOutput {
    hostsim::Output output;
    bool (*write)(const hostsim::Drawing& drawing, const std::string& path, std::string& error);
    const char* what;
};
const EndOutput end_outputs[] = {
    {hostsim::Output::drawing, &hostsim::save_dxf, "Drawing"},
    {hostsim::Output::picture, &hostsim::save_svg, "Picture"},
    {hostsim::Output::page, &hostsim::save_html, "Viewer page"},
};

// The end of a run stopped by a signal: what was not written, and the
// status 128 plus the signal's number.
int stopped(const std::string& save_path) {
    const int signal = hostsim::stop_signal();
    std::cout.flush();
    std::cerr << "tavrin-host: stopped by " << hostsim::signal_name(signal);
    if (!save_path.empty()) std::cerr << "; the drawing was not saved to " << save_path;
    std::cerr << '\n';
    return hostsim::stop_exit_status(signal);
}

// The one line at the end of a run whose lines failed: how many, and the
// first with its line number.
void report_failures(const hostsim::Failures& failures) {
    std::string text = std::to_string(failures.count) + (failures.count == 1 ? " command" : " commands") +
                       " failed; the first";
    if (failures.first_line > 0) text += ", at line " + std::to_string(failures.first_line);
    // One line: a very long first line is shown by its start, cut between
    // two UTF-8 characters.
    constexpr std::size_t shown = 200;
    std::string first = failures.first;
    if (first.size() > shown) {
        std::size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(first[cut]) & 0xC0) == 0x80) --cut;
        first = first.substr(0, cut) + "...";
    }
    complain(text + ": " + first);
}

// The exit statuses with their meanings, each meaning folded to lines of
// at most 78 columns beside its status.
std::string exit_status_help() {
    std::string text = "\nExit statuses:\n";
    auto add = [&text](const std::string& status, const std::string& meaning) {
        std::string line = "  " + status + std::string(status.size() < 12 ? 12 - status.size() : 1, ' ');
        const std::size_t indent = line.size();
        std::size_t from = 0;
        while (from < meaning.size()) {
            const auto end = meaning.find(' ', from);
            const std::string word = meaning.substr(from, end == std::string::npos ? std::string::npos : end - from);
            from = end == std::string::npos ? meaning.size() : end + 1;
            if (line.size() > indent && line.size() + 1 + word.size() > 78) {
                text += line + '\n';
                line = std::string(indent, ' ');
            }
            line += (line.size() > indent ? " " : "") + word;
        }
        text += line + '\n';
    };
    for (const ExitStatusMeaning& status : exit_statuses) add(std::to_string(status.status), status.meaning);
    add("128 + N", "stopped by signal N: 129 SIGHUP, 130 SIGINT (in a script), 143 SIGTERM");
    return text;
}

// Prints the options, what can be typed at "Command:" (the module loaded
// to ask it what it registers) and the exit statuses.
int print_help(const std::string& module_path) {
    std::cout << usage << options_help;
    hostsim::Options options;
    options.module_path = module_path;
    hostsim::Host host(options);
    std::string error;
    if (host.start(error)) {
        host.load();
    } else {
        std::cout << "(The module would not load, so its commands and functions are not known: " << error
                  << ".)\n";
    }
    std::cout << hostsim::command_help(host.registered()) << hostsim::module_help(host.registered())
              << keyboard_help << exit_status_help();
    std::cout.flush();
    return exit_ok;
}

}  // namespace

namespace {

// What the command line asks for.
struct Arguments {
    std::string drawing_path;
    std::string script_path;
    std::string output_paths[static_cast<std::size_t>(hostsim::Output::count)];  // empty: not written
    std::string drive_c;
    std::string module_path;
    std::string dxf_version;  // empty: the drawing's own
    bool help = false;
    bool version = false;

    std::string& path_of(hostsim::Output output) { return output_paths[static_cast<std::size_t>(output)]; }
    const std::string& path_of(hostsim::Output output) const { return output_paths[static_cast<std::size_t>(output)]; }
};

// The options that take a value, each with where its value goes, and
// those that stand alone.
struct ValueOption {
    const char* name;
    std::string& (*value)(Arguments& arguments);
};
const ValueOption value_options[] = {
    {"--script", [](Arguments& a) -> std::string& { return a.script_path; }},
    {"--save", [](Arguments& a) -> std::string& { return a.path_of(hostsim::Output::drawing); }},
    {"--svg", [](Arguments& a) -> std::string& { return a.path_of(hostsim::Output::picture); }},
    {"--html", [](Arguments& a) -> std::string& { return a.path_of(hostsim::Output::page); }},
    {"--drive-c", [](Arguments& a) -> std::string& { return a.drive_c; }},
    {"--module", [](Arguments& a) -> std::string& { return a.module_path; }},
    {"--dxf-version", [](Arguments& a) -> std::string& { return a.dxf_version; }},
};
struct FlagOption {
    const char* name;
    bool Arguments::*flag;
};
const FlagOption flag_options[] = {
    {"--help", &Arguments::help},
    {"-h", &Arguments::help},
    {"--version", &Arguments::version},
};

// Reads the arguments; false after the complaint and the usage when they
// make no run. --version ends the reading: the rest is not looked at.
bool read_arguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc && !arguments.version; ++i) {
        const std::string arg = argv[i];
        bool known = false;
        for (const ValueOption& option : value_options) {
            if (arg != option.name) continue;
            if (i + 1 >= argc) {
                complain(arg + " needs a value");
                std::cerr << usage;
                return false;
            }
            option.value(arguments) = argv[++i];
            known = true;
        }
        for (const FlagOption& option : flag_options) {
            if (arg != option.name) continue;
            arguments.*option.flag = true;
            known = true;
        }
        if (known) continue;
        if (!arg.empty() && arg[0] == '-' && arg != "-") {
            complain("unknown option " + arg);
            std::cerr << usage;
            return false;
        }
        if (!arguments.drawing_path.empty()) {
            complain("one drawing at a time (" + arguments.drawing_path + ", " + arg + ")");
            std::cerr << usage;
            return false;
        }
        arguments.drawing_path = arg;
    }
    return true;
}

// The end of the run: the files its options name, then the failed lines;
// the exit status. When a run meets more than one fault, a file not
// written wins over cells misused, and that over failed lines.
int write_outputs(const Arguments& arguments, const hostsim::Host& host) {
    bool written = true;
    for (const EndOutput& end : end_outputs) {
        const std::string& path = arguments.path_of(end.output);
        // A stop before the drawing is written says that it was not.
        const std::string unsaved = end.output == hostsim::Output::drawing ? path : std::string();
        if (hostsim::stop_requested()) return stopped(unsaved);
        if (path.empty()) continue;
        std::string error;
        if (host.write_drawing(end.output, path, error)) {
            std::cout << end.what << " saved to " << path << '\n';
            // An SVG too big for a browser to show quickly says so, once.
            const std::string advice = end.output == hostsim::Output::picture ? hostsim::svg_advice(host.drawing()) : "";
            if (!advice.empty()) std::cout << advice << '\n';
            continue;
        }
        complain(error);
        if (hostsim::stop_requested()) return stopped(unsaved);
        written = false;
    }
    std::cout.flush();
    const hostsim::Failures& failures = host.failures();
    if (failures.count > 0) report_failures(failures);
    if (!written) return exit_not_saved;
    if (host.leaks() > 0 || host.misuses() > 0) return exit_misuse;
    return failures.count > 0 ? exit_failed_lines : exit_ok;
}

// The run itself: the drawing opened, the module loaded and the lines run,
// then the end of the run.
int run_session(const Arguments& arguments) {
    std::error_code not_a_folder;
    if (!arguments.drive_c.empty() && !std::filesystem::is_directory(arguments.drive_c, not_a_folder)) {
        complain("--drive-c " + arguments.drive_c + " is not a folder");
        return exit_bad_argument;
    }
    const auto dxf_version = hostsim::version_named(arguments.dxf_version);
    if (!arguments.dxf_version.empty() && !dxf_version) {
        complain("--dxf-version " + arguments.dxf_version + " is not one of " + hostsim::version_list());
        return exit_bad_argument;
    }
    // The drawing first: a bad one stops the run before the module loads.
    std::unique_ptr<hostsim::Drawing> opened;
    if (!arguments.drawing_path.empty()) {
        std::string error;
        opened = hostsim::load_dxf(arguments.drawing_path, error);
        if (!opened) {
            complain(error);
            return exit_bad_drawing;
        }
        for (const std::string& note : opened->file_parts()->notes) complain(note);
    }
    if (hostsim::stop_requested()) return stopped(arguments.path_of(hostsim::Output::drawing));

    const std::string& script_path = arguments.script_path;
    std::ifstream script;
    std::istream* input = &std::cin;
    bool echo = !hostsim::is_terminal(stdin);
    if (!script_path.empty() && script_path != "-") {
        script.open(script_path);
        if (!script) {
            complain("cannot open script " + script_path);
            return exit_bad_argument;
        }
        input = &script;
        echo = true;
    } else if (script_path == "-") {
        echo = true;
    }

    // A person at a terminal gets the line editor (the plain keyboard when
    // the output goes elsewhere); a script or a pipe is read as it stands.
    // The keyboard comes before the module's thread starts.
    std::unique_ptr<hostsim::Keyboard> keyboard;
    if (script_path.empty() && hostsim::is_terminal(stdin)) {
        if (hostsim::is_terminal(stdout)) keyboard = hostsim::open_line_editor(hostsim::default_history_path());
        if (!keyboard) keyboard = hostsim::open_plain_keyboard();
    }

    hostsim::Options options;
    options.module_path = arguments.module_path;
    options.input = input;
    options.output = &std::cout;
    options.errors = &std::cerr;
    options.echo_input = echo;
    options.keyboard = keyboard.get();
    options.show_progress = hostsim::is_terminal(stderr);
    options.save_at_end = arguments.path_of(hostsim::Output::drawing);
    hostsim::Host host(options);
    if (!arguments.drive_c.empty() && !host.set_drive_c(arguments.drive_c)) {
        complain("--drive-c has no effect on Windows, where c:\\ paths are used as they stand");
    }
    if (opened) host.set_drawing(std::move(opened), arguments.drawing_path);
    if (dxf_version) host.drawing().set_save_version(*dxf_version);
    host.set_symbol_loader(&hostsim::load_symbol);
    // SAVE and HTML at "Command:" write through the same writers as the
    // end of the run.
    for (const EndOutput& end : end_outputs) host.set_writer(end.output, end.write);

    std::string error;
    if (!host.start(error)) {
        complain("the module would not load: " + error);
        return exit_module;
    }
    host.load();
    host.run();
    // The session is over: from here Ctrl-C stops the run's end as in a script.
    hostsim::set_interrupt_cancels(false);
    std::cout.flush();
    // What a save as R12 leaves out is said before it.
    if (!arguments.path_of(hostsim::Output::drawing).empty()) {
        const std::string losses = hostsim::r12_losses(host.drawing());
        if (!losses.empty()) std::cout << losses << '\n';
    }
    return write_outputs(arguments, host);
}

int run(int argc, char** argv) {
    // From here a signal to stop only asks for it; a closed standard output
    // or a file size limit fails the write that meets it.
    hostsim::catch_stop_signals();
    hostsim::keep_memory_reserve();
    Arguments arguments;
    if (!read_arguments(argc, argv, arguments)) return exit_bad_argument;
    if (arguments.version) {
        std::cout << "tavrin-host " << version << " (" << build << ")\n" << copyright;
        return exit_ok;
    }
    if (arguments.module_path.empty()) arguments.module_path = default_module_path(argv[0]);
    if (arguments.help) return print_help(arguments.module_path);
    return run_session(arguments);
}

}  // namespace

int main(int argc, char** argv) {
    // The loads, saves, lines and calls of a run each report memory that
    // runs out and go on; this is for what lies between them.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("tavrin-host: out of memory; the run ends here, and the drawing was not saved\n", stderr);
        return exit_not_saved;
    }
}
