// What the tests of the tavrin-host program share: the source tree, reading
// a file whole, the outcome of a run, and a scratch copy of examples/ to run
// the program in.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace cli_support {

// The source tree, from this file's own path.
inline std::string source_dir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/cli/"));
}

using testing_support::read_file;

// How a run of the program ended, and what it printed.
struct HostRun {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs command through the shell; it is to send the program's standard
// output and error to out.txt and err.txt in folder.
inline HostRun run_shell(const std::string& command, const std::string& folder) {
    HostRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_file(folder + "/out.txt");
    run.err = read_file(folder + "/err.txt");
    return run;
}

// A copy of examples/ (with its drive_c folder) in a new folder of its
// own, removed at the end.
class Workplace {
public:
    // Throws (failing the test) when the copy cannot be made.
    Workplace() {
        std::filesystem::copy(source_dir() + "/examples", folder_.path(), std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder_.path() / "drive_c");
    }

    std::string folder() const { return folder_.path().string(); }
    std::string operator/(const std::string& name) const { return folder_ / name; }
    void write(const std::string& name, const std::string& text) const { folder_.write(name, text); }

private:
    testing_support::TempFolder folder_{"tavrin-cli"};
};

// The path of the end-to-end script tests/e2e/NAME.scr.
inline std::string e2e(const std::string& name) { return source_dir() + "/tests/e2e/" + name + ".scr"; }

}  // namespace cli_support
