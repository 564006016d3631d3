// The command line's outcome for each kind of line: what later counts failed
// commands and ends the run relies on a failure never passing for done and
// only QUIT ending the run.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/commands/command_line.h"
#include "support/host_fixture.h"

namespace {

using hostsim::Outcome;
using testing_support::HostTest;

class CommandLineTest : public HostTest {};

TEST_F(CommandLineTest, EachLineComesToItsOutcome) {
    struct Case {
        const char* line;
        Outcome outcome;
    };
    const Case cases[] = {
        {"", Outcome::done},
        {"  ; a comment", Outcome::done},
        {"QUIT", Outcome::quit},
        {"_.exit", Outcome::quit},
        {"GETVAR LTSCALE", Outcome::done},
        {"SETVAR LTSCALE 2", Outcome::done},
        {"GETVAR NOSUCHVAR", Outcome::failed},
        {"SETVAR LTSCALE -1", Outcome::failed},
        {"FROBNICATE", Outcome::failed},
        {"INSERT", Outcome::failed},   // NOSUCHBLOCK, and no drawing file to define it from
        {"SAVE out.dxf", Outcome::failed},  // this host has no saver
        {"(getvar \"LTSCALE\")", Outcome::done},
        {"(setvar \"NOSUCHVAR\" 1)", Outcome::failed},
        {"(getvar LTSCALE)", Outcome::failed},  // a symbol, not a name
        {"(nosuch)", Outcome::failed},
        {"(getnum", Outcome::failed},
        {"(getnum)", Outcome::done},
        {"getnum", Outcome::failed},  // a LISP function, not a command
    };
    start("NOSUCHBLOCK\n");
    for (const Case& c : cases) {
        EXPECT_EQ(hostsim::run_command_line(host->session(), c.line), c.outcome) << c.line;
    }
    EXPECT_EQ(host->drawing().variables().at("LTSCALE").real, 2.0) << "the SETVAR that was done took effect";
}

TEST_F(CommandLineTest, HelpNamesEveryRegisteredFunctionAndHostCommand) {
    start();
    const std::string help = hostsim::command_help(host->registered());
    ASSERT_FALSE(host->registered().empty());
    for (const auto& [name, code] : host->registered()) {
        const bool command = name.compare(0, 2, "c:") == 0;
        const std::string shown = command ? " " + name.substr(2) : "(" + name + ")";
        EXPECT_NE(help.find(shown), std::string::npos) << name << '\n' << help;
    }
    for (const hostsim::HostCommand& command : hostsim::host_commands()) {
        EXPECT_NE(help.find("\n  " + std::string(command.name) + " "), std::string::npos) << command.name;
    }
}

TEST_F(CommandLineTest, ACancelledPromptIsNoFailure) {
    start("^C\n^C\nKVNODE\n^C\n");
    for (const char* line : {"GETVAR", "SETVAR", "INSERT"}) {
        EXPECT_EQ(hostsim::run_command_line(host->session(), line), Outcome::done) << line;
    }
}

}  // namespace
