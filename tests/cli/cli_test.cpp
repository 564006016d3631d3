// tavrin-host as a person runs it: the real program loading the real
// loadable module, driven by a script.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/cli_support.h"
#include "support/files.h"
#include "support/node_script.h"

namespace {

using cli_support::HostRun;
using cli_support::read_file;

// Runs tavrin-host with args and the script text, in a folder of its own.
HostRun run_host(const std::string& script, const std::string& args = "") {
    const testing_support::TempFolder folder("tavrin-cli");
    folder.write("session.scr", script);
    const std::string command = "cd '" + folder.path().string() + "' && " + TAVRIN_HOST_BINARY +
                                " --script session.scr " + args + " >out.txt 2>err.txt";
    return cli_support::run_shell(command, folder.path().string());
}

using testing_support::node_script;

// The line printed right after the echoed call.
std::string value_after(const std::string& out, const std::string& call) {
    const auto at = out.find("Command: " + call + "\n");
    if (at == std::string::npos) return "<no call>";
    const auto start = at + call.size() + 10;
    return out.substr(start, out.find('\n', start) - start);
}

TEST(Cli, LoadsTheModuleFirstAndRunsTheScriptToItsEnd) {
    const HostRun run = run_host("(getnum)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("\ntavrin loaded.\nCommand: ", 0), 0u) << run.out;
    EXPECT_EQ(value_after(run.out, "(getnum)"), "1");
    EXPECT_EQ(run.err, "");
}

TEST(Cli, GetnumAfterPointsPlacedWithInsert) {
    const HostRun run = run_host(node_script("1", "0,0,0") + node_script("5", "1,1,1") + node_script("3", "2,2,2") +
                             "(getnum)\nQUIT\n(getnum)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(value_after(run.out, "(getnum)"), "6");
    EXPECT_EQ(run.out.find("(getnum)", run.out.find("QUIT")), std::string::npos) << "nothing runs after QUIT";
}

TEST(Cli, GetnumFollowsTheNumberRule) {
    const std::pair<const char*, const char*> cases[] = {{"  12", "13"}, {"12A", "13"}, {"A12", "1"}, {"", "1"}, {"-4", "1"}};
    for (const auto& [text, next] : cases) {
        const HostRun run = run_host(node_script(text, "0,0,0") + "(getnum)\n");
        EXPECT_EQ(value_after(run.out, "(getnum)"), next) << '"' << text << '"';
    }
}

TEST(Cli, GetcrdPrintsPointsAndIdentifiersInSelectionOrder) {
    const HostRun run = run_host(node_script("017", "1,2,3") + node_script("18", "4.5,-5,6.25") + "(getcrd)\n");
    EXPECT_EQ(value_after(run.out, "(getcrd)"), "((1.0 2.0 3.0) \"KV017\" (4.5 -5.0 6.25) \"KV18\")");
}

TEST(Cli, CancelEndsThePromptAndTheSessionGoesOn) {
    const HostRun run = run_host("INSERT\nKVNODE\n^C\n(getcrd)\n(getnum)\n");
    EXPECT_EQ(run.status, 0);
    const auto cancel = run.out.find("*Cancel*");
    ASSERT_NE(cancel, std::string::npos);
    EXPECT_EQ(run.out.find("*Cancel*", cancel + 1), std::string::npos) << "said once\n" << run.out;
    EXPECT_EQ(value_after(run.out, "(getcrd)"), "nil");
    EXPECT_EQ(value_after(run.out, "(getnum)"), "1");
}

TEST(Cli, RefusesBadArgumentsAndAModuleThatWillNotLoad) {
    EXPECT_EQ(run_host("", "--frobnicate").status, 2);
    EXPECT_EQ(run_host("", "--drive-c").status, 2);
    const HostRun missing = run_host("", "--module /nonexistent/libtavrin.so");
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.err.find("the module would not load"), std::string::npos);
    const HostRun wrong = run_host("", std::string("--module ") + TAVRIN_HOST_BINARY);
    EXPECT_EQ(wrong.status, 4);
}

// The exit status says what became of the run, which goes on to the end of
// the script all the same; a run whose lines failed says how many and which
// came first as the last line on standard error. Without a description
// library in the run's folder an import fails.
TEST(Cli, TheExitStatusSaysWhatBecameOfTheRun) {
    struct Case {
        std::string script;
        std::string args;
        int status;
        std::string last_error;  // the end of standard error
    };
    auto repeat = [](const std::string& part, int times) {
        std::string whole;
        for (int k = 0; k < times; ++k) whole += part;
        return whole;
    };
    const Case cases[] = {
        {"(getnum)\n", "", 0, ""},
        {"kvimprtz1\n(getnum)\n", "", 6, "tavrin-host: 1 command failed; the first, at line 1: kvimprtz1\n"},
        {"(getnum)\nFROB\n(nosuch)\n(getnum\nGETVAR NOSUCH\n", "", 6,
         "tavrin-host: 4 commands failed; the first, at line 2: FROB\n"},
        // A long line is named by its start, cut between two characters.
        {"FROB " + repeat("\xc3\xa4", 102) + "\n", "", 6,
         "the first, at line 1: FROB " + repeat("\xc3\xa4", 97) + "...\n"},
        {"SAVE no/such/folder/d.dxf\n", "", 6,
         "tavrin-host: 1 command failed; the first, at line 1: SAVE no/such/folder/d.dxf\n"},
        // A cancelled prompt is no failure, nor is a script that ends at one:
        // the module's imports and the host's commands end normally then.
        {"(kvexprtz1)\n^C\nINSERT\nKVNODE\n^C\nSETVAR\n^C\n", "", 0, ""},
        {"INSERT\nKVNODE\n", "", 0, ""},
        // A failed end-of-run save wins over failed lines.
        {"(getnum)\n", "--save no/such/folder/d.dxf", 7, "no/such/folder/d.dxf: No such file or directory\n"},
        {"FROB\n", "--svg no/such/folder/d.svg", 7, "tavrin-host: 1 command failed; the first, at line 1: FROB\n"},
        {"(getnum)\n", "--drive-c no/such/folder", 2, "tavrin-host: --drive-c no/such/folder is not a folder\n"},
        {"(getnum)\n", "--drive-c session.scr", 2, "tavrin-host: --drive-c session.scr is not a folder\n"},
        {"(getnum)\n", "--dxf-version R14", 2,
         "tavrin-host: --dxf-version R14 is not one of R12, R2000, R2004, R2007, R2010, R2013, R2018\n"},
        {"SAVE d.dxf R14\n", "", 6, "tavrin-host: 1 command failed; the first, at line 1: SAVE d.dxf R14\n"},
    };
    for (const Case& c : cases) {
        const HostRun run = run_host(c.script, c.args);
        EXPECT_EQ(run.status, c.status) << c.script << c.args << "\n" << run.err;
        const std::string end = c.last_error;
        EXPECT_TRUE(run.err.size() >= end.size() && run.err.compare(run.err.size() - end.size(), end.size(), end) == 0)
            << c.script << c.args << "\n" << run.err;
        if (end.empty()) {
            EXPECT_EQ(run.err, "") << c.script;
        }
    }
}

// What a person can type: --help gives the options, the same list of
// commands and functions as HELP and ? at "Command:", and the exit
// statuses; a LISP function typed as a command says how to call it.
TEST(Cli, HelpListsWhatCanBeTypedAndTheExitStatuses) {
    const HostRun help = run_host("", "--help");
    EXPECT_EQ(help.status, 0) << help.err;
    const HostRun typed = run_host("HELP\n?\nlistnode\nnosuch\n");
    const auto help_at = typed.out.find("Command: HELP\n");
    const auto question_at = typed.out.find("Command: ?\n");
    ASSERT_NE(help_at, std::string::npos) << typed.out;
    ASSERT_NE(question_at, std::string::npos) << typed.out;
    const std::string listed = typed.out.substr(help_at + 14, question_at - help_at - 14);
    const std::string listed_again = typed.out.substr(question_at + 11, listed.size());
    EXPECT_EQ(listed_again, listed);
    for (const char* name : {"INSERT", "HELP", "kvimprtz1", "kvimprtxyz", "(getnum)", "(listnode2)", "(setvar"}) {
        EXPECT_NE(listed.find(name), std::string::npos) << name << '\n' << listed;
    }
    EXPECT_NE(help.out.find(listed), std::string::npos) << help.out;
    for (const char* part : {"usage: tavrin-host", "--script FILE", "--drive-c DIR", "Exit statuses:", "\n  6  ", "\n  7  ", "128 + N"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << '\n' << help.out;
    }
    EXPECT_NE(typed.out.find("Command: listnode\nUnknown command \"listnode\". It is a LISP function: type (listnode).\n"),
              std::string::npos)
        << typed.out;
    EXPECT_NE(typed.out.find("Command: nosuch\nUnknown command \"nosuch\".\n"), std::string::npos) << typed.out;

    const HostRun version = run_host("", "--version");
    EXPECT_EQ(version.status, 0);
    // The version, then the commit built from (or why it is unknown), then
    // the licence.
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^tavrin-host [0-9]+\\.[0-9]+\\.[0-9]+ \\((commit [0-9a-f]{7,}"
                                                          "(, with local changes)?|commit unknown: [^)]*)\\)\n")))
        << version.out;
    EXPECT_NE(version.out.find("MIT License"), std::string::npos) << version.out;
}

TEST(Cli, LoadableModuleExportsTheEntryPointAlone) {
    const testing_support::TempFolder folder("tavrin-cli");
    const std::string command =
        std::string("nm -D --defined-only ") + TAVRIN_MODULE_BINARY + " > '" + (folder / "nm.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream lines(read_file(folder / "nm.txt"));
    std::vector<std::string> symbols;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) symbols.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(symbols, std::vector<std::string>{"SDS_EntryPoint"});
}

// This test program has none of the host's functions. The module carries no
// tie to the stand-in runtime that would bring them, and is bound at load
// even by a lazy loader: the load fails at once, naming a host function.
TEST(Cli, LoadableModuleTakesTheHostFunctionsFromTheLoadingProcess) {
    void* handle = dlopen(TAVRIN_MODULE_BINARY, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr) dlclose(handle);
    ASSERT_EQ(handle, nullptr) << "loaded into a process without a host";
    const std::string why = dlerror();
    EXPECT_TRUE(std::regex_search(why, std::regex("undefined symbol: (sds_|SDS_)"))) << why;
}

// The build's check of what the module needs passes the module and refuses
// a library tied to the stand-in runtime that calls beyond the interface.
TEST(Cli, ModuleSymbolCheckRefusesAnythingBeyondTheInterface) {
    const testing_support::TempFolder folder("tavrin-cli");
    const std::string check = cli_support::source_dir() + "/scripts/check-module-symbols ";
    const std::string header = " " + cli_support::source_dir() + "/host/sds.h";
    const std::string streams = " >'" + folder.path().string() + "/out.txt' 2>'" + folder.path().string() + "/err.txt'";
    const HostRun module = cli_support::run_shell(check + TAVRIN_MODULE_BINARY + header + streams, folder.path().string());
    const HostRun stray = cli_support::run_shell(check + TAVRIN_STRAY_MODULE + header + streams, folder.path().string());
    EXPECT_EQ(module.status, 0) << module.err;
    EXPECT_EQ(stray.status, 1);
    EXPECT_NE(stray.err.find("needs libtavrin-hostsim.so"), std::string::npos) << stray.err;
    EXPECT_NE(stray.err.find("references not_a_host_function"), std::string::npos) << stray.err;
    EXPECT_EQ(stray.err.find("sds_printf"), std::string::npos) << "a host function is allowed\n" << stray.err;
}

}  // namespace
