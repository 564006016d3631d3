// The command line's outcome for each kind of line: what later counts failed
// commands and ends the run relies on a failure never passing for done and
// only QUIT ending the run.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/commands/command_line.h"
#include "hostsim/commands/help.h"
#include "support/files.h"
#include "support/host_fixture.h"
#include "support/node_script.h"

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
    // A function the module registers without words here would be listed
    // bare: every one has its words, and --help says them at length.
    const std::string full = hostsim::module_help(host->registered());
    for (const auto& [name, code] : host->registered()) {
        EXPECT_TRUE(hostsim::has_module_help(name)) << name;
        const bool command = name.compare(0, 2, "c:") == 0;
        EXPECT_NE(full.find("\n" + (command ? name.substr(2) : "(" + name + ")") + "\n    "), std::string::npos)
            << name;
    }
    EXPECT_NE(full.find("c:\\vurovi\\dwglib\\kvdestd.lbr"), std::string::npos) << full;
}

TEST_F(CommandLineTest, HelpNameSaysWhatOneDoes) {
    struct Case {
        const char* line;
        const char* said;  // the start of what HELP says; nullptr: it fails
    };
    const Case cases[] = {
        {"HELP kvimprtz1", "kvimprtz1\n    Asks for a point file (.asc, .txt) and whether it is comma (1) or space\n"},
        {"help C:KVIMPRTXYZ", "kvimprtxyz\n    Asks for a point file and its delimiter"},
        {"HELP (listnode2)", "(listnode2)\n    As listnode, with the easting before the northing."},
        {"? getnum", "(getnum)\n    Hands back one more than the largest point number"},
        {"HELP undo", "UNDO\n    undo the last command that changed the drawing; UNDO n: the last n"},
        {"HELP nosuch", nullptr},
    };
    start();
    for (const Case& c : cases) {
        const std::size_t from = output().size();
        const Outcome outcome = hostsim::run_command_line(host->session(), c.line);
        const std::string said = output().substr(from);
        EXPECT_EQ(outcome, c.said != nullptr ? Outcome::done : Outcome::failed) << c.line;
        if (c.said != nullptr) {
            EXPECT_EQ(said.compare(0, std::string(c.said).size(), c.said), 0) << c.line << '\n' << said;
        } else {
            EXPECT_NE(said.find("No help for \"nosuch\""), std::string::npos) << said;
        }
    }
}

TEST_F(CommandLineTest, ACancelledPromptIsNoFailure) {
    start("^C\n^C\nKVNODE\n^C\n");
    for (const char* line : {"GETVAR", "SETVAR", "INSERT"}) {
        EXPECT_EQ(hostsim::run_command_line(host->session(), line), Outcome::done) << line;
    }
}

// UNDO takes back whole commands, an import of many points as one, each
// named; commands that changed nothing are no step; a variable set is one.
TEST_F(CommandLineTest, UndoTakesBackTheLastCommandsThatChangedTheDrawing) {
    testing_support::TempFolder folder{"tavrin-undo"};
    testing_support::DriveC drive_c{folder.path().string()};
    folder.write("vurovi/dwglib/kvdestd.lbr", "");
    folder.write("p.asc", "1,0,0,1,A\n2,0,1,1,B\n3,0,2,1,C\n");
    const std::string import = folder / "p.asc" + "\n1\n";
    start(testing_support::node_script("7", "5,5").substr(std::string("INSERT\n").size()) + import + import);
    hostsim::Drawing& drawing = host->drawing();
    const auto said = [&](const std::string& line) {
        const std::size_t from = output().size();
        host->run_line(line);
        return output().substr(from);
    };
    const std::size_t empty = drawing.model().size();
    host->run_line("INSERT");
    const std::size_t one_node = drawing.model().size();
    host->run_line("kvimprtz1");
    const std::size_t imported = drawing.model().size();
    ASSERT_EQ(imported - one_node, 3u * 6u);
    host->run_line("(getnum)");
    host->run_line("GETVAR LTSCALE");
    host->run_line("SETVAR LTSCALE 2");
    EXPECT_EQ(said("UNDO"), "SETVAR undone.\n");
    EXPECT_EQ(drawing.variables().at("LTSCALE").real, 1.0);
    EXPECT_EQ(drawing.model().size(), imported);
    EXPECT_EQ(said("_undo"), "kvimprtz1 undone.\n");
    EXPECT_EQ(drawing.model().size(), one_node);
    EXPECT_EQ(said("(getnum)"), "8\n");
    EXPECT_EQ(said("UNDO 5"), "INSERT undone.\nEverything has been undone.\n");
    EXPECT_EQ(drawing.model().size(), empty);
    EXPECT_EQ(said("UNDO"), "Nothing to undo.\n");
    EXPECT_EQ(said("UNDO two"), "UNDO takes the number of commands to take back: UNDO 3.\n");
    EXPECT_EQ(host->failures().count, 1);
    // What was undone is gone whole: the import runs again as on a new
    // drawing.
    host->run_line("kvimprtz1");
    EXPECT_EQ(said("(getcrd)"), "\n((0.0 0.0 1.0) \"KV1\" (1.0 0.0 1.0) \"KV2\" (2.0 0.0 1.0) \"KV3\")\n");
    EXPECT_EQ(drawing.model().size(), empty + 3u * 6u);
}

// SAVE adds ".dxf" to a name without an extension, as the file prompts add
// theirs, and proposes the name saved to last.
TEST_F(CommandLineTest, SaveAddsTheExtensionAndProposesTheLastName) {
    testing_support::TempFolder folder{"tavrin-save"};
    start("\n");
    std::vector<std::string> written;
    host->set_writer(hostsim::Output::drawing, [&](const hostsim::Drawing&, const std::string& path, std::string&) {
        written.push_back(path);
        return true;
    });
    host->run_line("SAVE " + (folder / "plan"));
    host->run_line("SAVE " + (folder / "plan.v2"));
    host->run_line("SAVE");
    EXPECT_EQ(written, (std::vector<std::string>{folder / "plan.dxf", folder / "plan.v2", folder / "plan.v2"}));
    EXPECT_NE(output().find("Save drawing as <" + (folder / "plan.v2") + ">: "), std::string::npos) << output();
}

}  // namespace
