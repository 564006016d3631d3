// Signals that end a run read from a pipe, not a terminal: the run stops at
// the next line, acts on no line read after the signal, saves nothing, and
// ends with 128 plus the signal's number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "cli/cli_support.h"

namespace {

namespace fs = std::filesystem;
using cli_support::read_file;

struct StopCase {
    const char* name;
    int signal;
    int exit_status;
    const char* message;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase stop_cases[] = {
    {"Interrupt", SIGINT, 130, "tavrin-host: stopped by SIGINT; the drawing was not saved to saved.dxf\n"},
    {"Terminate", SIGTERM, 143, "tavrin-host: stopped by SIGTERM; the drawing was not saved to saved.dxf\n"},
    {"HangUp", SIGHUP, 129, "tavrin-host: stopped by SIGHUP; the drawing was not saved to saved.dxf\n"},
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

// Waits until path holds text, for at most 20 seconds.
bool wait_for(const std::string& path, const std::string& text) {
    for (int k = 0; k < 2000; ++k) {
        if (read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What became of a run that was signalled: whether it showed what it was
// waited for before the signal, and whether and how it ended.
struct SignalledRun {
    bool shown = false;
    bool ended = false;
    int status = 0;
};

// Starts tavrin-host in place's folder with --drive-c and --save saved.dxf,
// its standard input a pipe and its output and errors in out.txt and
// err.txt; writes lines to it, waits until out.txt holds shown, sends
// signal, and 200 ms later writes after (the host may have ended by then:
// the pipe then has no reader). It then waits at most limit for the run to
// end, and kills it when it has not.
SignalledRun signal_run(const cli_support::Workplace& place, const std::string& lines, const std::string& shown,
                        int signal, const std::string& after, std::chrono::seconds limit) {
    SignalledRun run;
    int input[2];
    if (pipe(input) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(input[1]);
        const int out = open((place / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((place / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(place.folder().c_str()) != 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(120);
        execl(TAVRIN_HOST_BINARY, TAVRIN_HOST_BINARY, "--drive-c", "drive_c", "--save", "saved.dxf",
              static_cast<char*>(nullptr));
        _exit(121);
    }
    close(input[0]);
    if (child < 0) {
        close(input[1]);
        ADD_FAILURE() << "no fork";
        return run;
    }
    void (*old_handler)(int) = std::signal(SIGPIPE, SIG_IGN);
    const bool sent = write(input[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    run.shown = sent && wait_for(place / "out.txt", shown);
    kill(child, signal);
    if (!after.empty()) {
        // Lines that come after the signal are read, perhaps, but not run.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!write(input[1], after.data(), after.size());
    }
    std::signal(SIGPIPE, old_handler);
    close(input[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t ended = 0;
    while ((ended = waitpid(child, &run.status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    run.ended = ended == child;
    return run;
}

TEST_P(StopSignal, EndsTheRunWithItsStatusAndWritesNothingMore) {
    const StopCase& c = GetParam();
    cli_support::Workplace place;
    place.write("saved.dxf", "the earlier drawing");
    const SignalledRun run = signal_run(place, "GETVAR LTSCALE\n", "LTSCALE = 1.0\nCommand: ", c.signal,
                                        "SAVE other.dxf\nQUIT\n", std::chrono::seconds(20));
    ASSERT_TRUE(run.shown) << read_file(place / "out.txt");
    ASSERT_TRUE(run.ended) << "the run did not end within 20 s of the signal";
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), c.exit_status);
    EXPECT_EQ(read_file(place / "err.txt"), c.message);
    EXPECT_EQ(read_file(place / "saved.dxf"), "the earlier drawing");
    EXPECT_FALSE(fs::exists(place / "other.dxf"));
    for (const auto& entry : fs::directory_iterator(place.folder()))
        EXPECT_EQ(entry.path().filename().string().find(".tavrin-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, StopSignal, ::testing::ValuesIn(stop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The open of a point file that is a pipe with no writer held the module's
// thread, and the host with it, past two SIGTERMs. Such a file is refused
// at once, and a SIGTERM then ends the run as at any other line.
TEST(StopSignal, EndsARunThatWasGivenAPipeAsItsPointFile) {
    cli_support::Workplace place;
    ASSERT_EQ(mkfifo((place / "p.asc").c_str(), 0644), 0);
    const SignalledRun run = signal_run(place, "kvimprtz1\np.asc\n", "Can't open point file. Command Terminates.",
                                        SIGTERM, "", std::chrono::seconds(5));
    EXPECT_TRUE(run.shown) << read_file(place / "out.txt");
    ASSERT_TRUE(run.ended) << "the run did not end within 5 s of SIGTERM";
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 143);
    EXPECT_NE(read_file(place / "out.txt").find("Point file p.asc is a pipe or a device, not a file."),
              std::string::npos);
}

}  // namespace
