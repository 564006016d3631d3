// tavrin-host: the command-line host. Opens a drawing (or a new one), loads
// the module, runs a script or the keyboard at "Command:", saves the drawing
// and a picture of it when asked, and reports what went wrong.
//
//   tavrin-host [DRAWING.dxf] [--script FILE|-] [--save OUT.dxf] [--svg OUT.svg]
//               [--drive-c DIR] [--module PATH]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "hostsim/dxf.h"
#include "hostsim/host.h"
#include "hostsim/svg.h"

namespace {

constexpr int exit_bad_argument = 2;
constexpr int exit_bad_drawing = 3;
constexpr int exit_module = 4;
constexpr int exit_misuse = 5;

const char* const usage =
    "usage: tavrin-host [DRAWING.dxf] [--script FILE|-] [--save OUT.dxf] [--svg OUT.svg]\n"
    "                   [--drive-c DIR] [--module PATH]\n";

// The folder of this executable, where the module is installed beside it.
std::string program_folder(const char* argv0) {
#if defined(_WIN32)
    wchar_t wide[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        std::string path(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), path.data(), bytes, nullptr, nullptr);
        const auto cut = path.find_last_of("\\/");
        if (cut != std::string::npos) return path.substr(0, cut);
    }
#else
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        const std::string path(buffer, static_cast<std::size_t>(length));
        return path.substr(0, path.find_last_of('/'));
    }
#endif
    std::string path = argv0;
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
    std::string drawing_path;
    std::string script_path;
    std::string save_path;
    std::string svg_path;
    std::string drive_c;
    std::string module_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::cerr << "tavrin-host: " << arg << " needs a value\n" << usage;
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--script") {
            if (!value(script_path)) return exit_bad_argument;
        } else if (arg == "--save") {
            if (!value(save_path)) return exit_bad_argument;
        } else if (arg == "--svg") {
            if (!value(svg_path)) return exit_bad_argument;
        } else if (arg == "--drive-c") {
            if (!value(drive_c)) return exit_bad_argument;
        } else if (arg == "--module") {
            if (!value(module_path)) return exit_bad_argument;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            std::cerr << "tavrin-host: unknown option " << arg << '\n' << usage;
            return exit_bad_argument;
        } else if (drawing_path.empty()) {
            drawing_path = arg;
        } else {
            std::cerr << "tavrin-host: one drawing at a time (" << drawing_path << ", " << arg << ")\n" << usage;
            return exit_bad_argument;
        }
    }
    // The drawing first: a bad one stops the run before the module loads.
    std::unique_ptr<hostsim::Drawing> opened;
    if (!drawing_path.empty()) {
        std::string error;
        opened = hostsim::load_dxf(drawing_path, error);
        if (!opened) {
            std::cerr << "tavrin-host: " << error << '\n';
            return exit_bad_drawing;
        }
    }

    std::ifstream script;
    std::istream* input = &std::cin;
    bool echo = isatty(fileno(stdin)) == 0;
    if (!script_path.empty() && script_path != "-") {
        script.open(script_path);
        if (!script) {
            std::cerr << "tavrin-host: cannot open script " << script_path << '\n';
            return exit_bad_argument;
        }
        input = &script;
        echo = true;
    } else if (script_path == "-") {
        echo = true;
    }

    if (!drive_c.empty()) {
#if defined(_WIN32)
        // The module's c:\ paths are drive C itself here: nothing to map.
        std::cerr << "tavrin-host: --drive-c has no effect on Windows, where c:\\ paths are used as they stand\n";
#else
        setenv("TAVRIN_DRIVE_C", drive_c.c_str(), 1);
#endif
    }
    if (module_path.empty()) {
#if defined(_WIN32)
        module_path = program_folder(argv[0]) + "\\tavrin.dll";
#else
        module_path = program_folder(argv[0]) + "/libtavrin.so";
#endif
    }

    hostsim::Options options;
    options.module_path = module_path;
    options.input = input;
    options.output = &std::cout;
    options.errors = &std::cerr;
    options.echo_input = echo;
    hostsim::Host host(options);
    if (!drive_c.empty()) host.set_drive_c(drive_c);
    if (opened) host.set_drawing(std::move(opened));
    host.set_symbol_loader(&hostsim::load_symbol);
    host.set_drawing_saver(&hostsim::save_dxf);

    std::string error;
    if (!host.start(error)) {
        std::cerr << "tavrin-host: the module would not load: " << error << '\n';
        return exit_module;
    }
    host.load();
    host.run();
    std::cout.flush();
    int status = 0;
    if (!save_path.empty()) {
        std::string error;
        if (hostsim::save_dxf(host.drawing(), save_path, error)) {
            std::cout << "Drawing saved to " << save_path << '\n';
        } else {
            std::cerr << "tavrin-host: " << error << '\n';
            status = exit_bad_drawing;
        }
    }
    if (!svg_path.empty()) {
        std::string error;
        if (hostsim::save_svg(host.drawing(), svg_path, error)) {
            std::cout << "Picture saved to " << svg_path << '\n';
        } else {
            std::cerr << "tavrin-host: " << error << '\n';
            status = exit_bad_drawing;
        }
    }
    std::cout.flush();
    if (host.leaks() > 0 || host.misuses() > 0) return exit_misuse;
    return status;
}
