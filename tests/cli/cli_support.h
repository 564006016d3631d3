// What the tests of the tavrin-host program share: the source tree, reading
// a file whole, the outcome of a run, and a scratch copy of examples/ to run
// the program in.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace cli_support {

// The source tree, from this file's own path.
inline std::string source_dir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/cli/"));
}

// The bytes of path; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    Workplace() {
        char pattern[] = "/tmp/tavrin-cli-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder_ = made != nullptr ? made : "";
        const std::string copy =
            "cp -R '" + source_dir() + "/examples/.' '" + folder_ + "/' && mkdir -p '" + folder_ + "/drive_c'";
        copied_ = !folder_.empty() && std::system(copy.c_str()) == 0;
    }
    ~Workplace() {
        if (!folder_.empty() && std::system(("rm -rf '" + folder_ + "'").c_str()) != 0) return;
    }
    Workplace(const Workplace&) = delete;
    Workplace& operator=(const Workplace&) = delete;

    bool ready() const { return copied_; }
    const std::string& folder() const { return folder_; }
    std::string operator/(const std::string& name) const { return folder_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    }

private:
    std::string folder_;
    bool copied_ = false;
};

// The path of the end-to-end script tests/e2e/NAME.scr.
inline std::string e2e(const std::string& name) { return source_dir() + "/tests/e2e/" + name + ".scr"; }

}  // namespace cli_support
