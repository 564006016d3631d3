// Lines typed at the keyboard: Enter alone at "Command:" repeats the last
// command (not a LISP call), a cancel answers a prompt as the line ^C does,
// the editor is handed the prompt's last line only, and SIGINT becomes a
// cancel request while the keyboard is in use.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/system/stop.h"
#include "hostsim/terminal/console.h"
#include "support/files.h"
#include "support/host_fixture.h"
#include "support/nodes.h"

namespace {

using Read = hostsim::Keyboard::Read;

// A keyboard that types the given lines and cancels, then ends the input,
// and keeps each prompt it was handed.
class TypedKeys : public hostsim::Keyboard {
public:
    explicit TypedKeys(std::deque<std::pair<Read, std::string>> keys) : keys_(std::move(keys)) {}

    Read read_line(const std::string& prompt, std::string& line) override {
        prompts.push_back(prompt);
        if (keys_.empty()) return Read::end;
        const auto [read, typed] = keys_.front();
        keys_.pop_front();
        line = typed;
        return read;
    }

    std::vector<std::string> prompts;

private:
    std::deque<std::pair<Read, std::string>> keys_;
};

std::pair<Read, std::string> typed(const std::string& line) { return {Read::line, line}; }
const std::pair<Read, std::string> ctrl_c{Read::cancel, ""};
const std::pair<Read, std::string> ctrl_d{Read::end, ""};

struct KeyboardHost {
    explicit KeyboardHost(TypedKeys& keys, const std::string& save_at_end = "") {
        hostsim::Options options = streams.options();
        options.keyboard = &keys;
        options.echo_input = false;
        options.save_at_end = save_at_end;
        host = std::make_unique<hostsim::Host>(options);
        testing_support::start_and_load(*host);
    }
    testing_support::HostStreams streams;
    std::unique_ptr<hostsim::Host> host;
};

TEST(Keyboard, EnterAloneRepeatsTheLastCommandButNoLispCall) {
    TypedKeys keys({typed("GETVAR"), typed("LTSCALE"), typed(""), typed("LTSCALE"), typed("(getnum)"), typed("  "),
                    ctrl_c, typed(""), ctrl_c, typed("kvimprtxyz"), ctrl_c, typed("")});
    KeyboardHost session(keys);
    session.host->run();
    const std::vector<std::string> expected = {
        "Command: ", "Variable name: ",       // GETVAR
        "Command: ", "Variable name: ",       // Enter: GETVAR again
        "Command: ",                          // (getnum)
        "Command: ", "Variable name: ",       // Enter: GETVAR, not (getnum); cancelled
        "Command: ", "Variable name: ",       // Enter after a cancel: GETVAR still
        "Command: ", "Select a point file: ", // the module's command, cancelled
        "Command: ", "Select a point file: ", // Enter: the module's command again; the input ends
    };
    EXPECT_EQ(keys.prompts, expected);
    // The editor draws the prompts and the lines typed; the host prints the
    // rest, and ends the line of the prompt whose input ended.
    EXPECT_EQ(session.streams.output.str(),
              "\ntavrin loaded.\nLTSCALE = 1.0\nLTSCALE = 1.0\n1\n"
              "^C\n*Cancel*\n^C\n*Cancel*\n^C\n*Cancel*\n\nCommand: \n");
    testing_support::expect_cells_clean(*session.host, session.streams.errors.str());
}

TEST(Keyboard, NothingToRepeatAndAScriptsEmptyLineDoNothing) {
    TypedKeys keys({typed(""), typed("(getnum)"), typed("")});
    KeyboardHost session(keys);
    session.host->run();
    EXPECT_EQ(keys.prompts, std::vector<std::string>(4, "Command: "));

    testing_support::HostStreams script("GETVAR LTSCALE\n\n\nQUIT\n");
    hostsim::Host host(script.options());
    testing_support::start_and_load(host);
    host.run();
    const std::string out = script.output.str();
    EXPECT_EQ(out.find("LTSCALE = "), out.rfind("LTSCALE = ")) << "ran once\n" << out;
}

TEST(Keyboard, EditorDrawsThePromptsLastLine) {
    TypedKeys keys({typed("x"), ctrl_c});
    std::ostringstream out;
    hostsim::Console console(nullptr, &out, nullptr, false, &keys);
    EXPECT_EQ(console.ask("\nFirst line\nSecond: ").text, "x");
    EXPECT_EQ(console.ask("Third: ").kind, hostsim::Answer::Kind::cancel);
    EXPECT_EQ(keys.prompts, (std::vector<std::string>{"Second: ", "Third: "}));
    EXPECT_EQ(out.str(), "\nFirst line\n^C\n*Cancel*\n") << "the rest is the editor's to draw";
}

// Ctrl-C while the module runs (here: as a symbol's drawing loads, at the
// one point of the file that has a listed code): every later insert and
// prompt of the command is answered with a cancel, the import reads on and
// ends normally, and the host says how many inserts it did not make. It
// once waited for the next prompt and cancelled that instead, while every
// point went in.
TEST(Keyboard, CtrlCWhileAnImportRunsRefusesTheRestOfItsInserts) {
    testing_support::TempFolder folder{"tavrin-break"};
    testing_support::DriveC drive_c{folder.path().string()};
    folder.write("vurovi/dwglib/kvdestd.lbr", "TREE\n");
    struct Case {
        int listed;           // the point whose code the library lists
        const char* message;  // what the host says at the end of the command
        const char* next;     // then (getnum)
    };
    const Case cases[] = {
        // Points 2 to 10 each ask for a point node and a marker.
        {1, "\nkvimprtz1 cancelled with Ctrl-C: 18 inserts not made.\n", "2"},
        // At the last insert nothing is left to cancel, and the Ctrl-C does
        // not wait to cancel the next prompt.
        {10, nullptr, "11"},
    };
    for (const Case& c : cases) {
        std::string points;
        for (int n = 1; n <= 10; ++n)
            points += std::to_string(n) + ",0," + std::to_string(n) + ",1," + (n == c.listed ? "TREE" : "X") + "\n";
        folder.write("p.asc", points);
        // A host prompt right after the command is asked as ever.
        TypedKeys keys({typed("kvimprtz1"), typed(folder / "p.asc"), typed("1"), typed("GETVAR"), typed("LTSCALE"),
                        typed("(getnum)"), typed("(getvar \"CMDECHO\")")});
        KeyboardHost keyboard(keys);
        hostsim::Host& host = *keyboard.host;
        host.set_symbol_loader([](hostsim::Drawing& drawing, const std::string&, const std::string& name,
                                  std::string&) {
            hostsim::request_cancel();
            testing_support::define_symbol(
                drawing, name,
                {hostsim::Tag::of_text(0, "POINT"), hostsim::Tag::of_text(8, "0"), hostsim::Tag::of_point(10, 0, 0, 0)});
            return true;
        });
        host.run();
        const std::string out = keyboard.streams.output.str();
        SCOPED_TRACE(out);
        EXPECT_NE(out.find("Done!"), std::string::npos);
        if (c.message != nullptr) {
            EXPECT_NE(out.find(c.message), std::string::npos);
        } else {
            EXPECT_EQ(out.find("cancelled with Ctrl-C"), std::string::npos);
        }
        EXPECT_NE(out.find("\n" + std::string(c.next) + "\n"), std::string::npos) << "(getnum)";
        EXPECT_NE(out.find("\n1\n"), std::string::npos) << "command echo back at 1";
        EXPECT_NE(out.find("LTSCALE = 1.0"), std::string::npos) << "the prompts after the command are asked";
        EXPECT_EQ(host.failures().count, 0) << "a command broken off has not failed";
        EXPECT_FALSE(hostsim::take_cancel()) << "no Ctrl-C left to cancel the next prompt";
    }
}

// QUIT, EXIT and Ctrl-D at "Command:" ask to save a drawing with changes
// not yet saved, which used to be dropped without a word.
TEST(Keyboard, LeavingWithChangesNotSavedAsksWhetherToSave) {
    const auto node = [] {
        return std::deque<std::pair<Read, std::string>>{typed("INSERT"), typed("KVNODE"), typed("1,1"), typed(""),
                                                        typed(""), typed("1"), typed(""), typed("")};
    };
    const auto with = [](std::deque<std::pair<Read, std::string>> keys,
                         std::initializer_list<std::pair<Read, std::string>> more) {
        keys.insert(keys.end(), more);
        return keys;
    };
    const std::string new_drawing = "Save changes to the new drawing? [Yes/No] <Yes>: ";
    struct Case {
        const char* name;
        std::deque<std::pair<Read, std::string>> keys;
        std::string drawing_name;  // the file the drawing was read from
        std::string save_at_end;   // --save
        int questions;             // how often the question is asked
        std::vector<std::string> saved;
        const char* said;          // in the output, if not nullptr
    };
    const Case cases[] = {
        {"nothing changed", {typed("(getnum)"), typed("QUIT")}, "", "", 0, {}, nullptr},
        {"No leaves it", with(node(), {typed("EXIT"), typed("maybe"), typed("n")}), "", "", 2, {},
         "Yes or No, please."},
        {"a cancel stays, and Ctrl-D asks again", with(node(), {typed("QUIT"), ctrl_c, typed("(getnum)"), ctrl_d,
                                                                typed("y"), typed("plan")}),
         "", "", 2, {"plan.dxf"}, "\n2\n"},
        {"Enter saves to the drawing's own file", with(node(), {typed("QUIT"), typed("")}), "site.dxf", "", 1,
         {"site.dxf"}, "Saved site.dxf"},
        {"a save not made stays", with(node(), {typed("QUIT"), typed("yes"), ctrl_c, typed("quit"), typed("no")}),
         "", "", 2, {}, nullptr},
        {"Ctrl-D at the question leaves, saying so", with(node(), {ctrl_d, ctrl_d}), "", "", 1, {},
         "The drawing was not saved."},
        {"--save writes it at the end", with(node(), {typed("QUIT")}), "", "end.dxf", 0, {}, nullptr},
        {"saved and not changed since", with(node(), {typed("SAVE plan"), typed("QUIT")}), "", "", 0, {"plan.dxf"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypedKeys keys(c.keys);
        KeyboardHost keyboard(keys, c.save_at_end);
        hostsim::Host& host = *keyboard.host;
        host.set_drawing(hostsim::template_drawing(), c.drawing_name);
        std::vector<std::string> saved;
        host.set_writer(hostsim::Output::drawing, [&](const hostsim::Drawing&, const std::string& path, std::string&) {
            saved.push_back(path);
            return true;
        });
        host.run();
        const std::string question =
            c.drawing_name.empty() ? new_drawing : "Save changes to " + c.drawing_name + "? [Yes/No] <Yes>: ";
        EXPECT_EQ(std::count(keys.prompts.begin(), keys.prompts.end(), question), c.questions);
        EXPECT_EQ(saved, c.saved);
        const std::string out = keyboard.streams.output.str();
        if (c.said != nullptr) {
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        }
    }
}

// SIGINT through the host's one handler: a cancel request while the
// keyboard is in use, which wakes a reader; a stop request otherwise.
TEST(Keyboard, InterruptCancelsWhileTheKeyboardIsInUse) {
    hostsim::catch_stop_signals();
    hostsim::set_interrupt_cancels(true);
    std::raise(SIGINT);
    EXPECT_FALSE(hostsim::stop_requested());
    pollfd wakeup{hostsim::stop_wakeup_descriptor(), POLLIN, 0};
    ASSERT_GE(wakeup.fd, 0);
    EXPECT_EQ(poll(&wakeup, 1, 0), 1) << "a waiting reader wakes up";
    hostsim::drain_stop_wakeup();
    EXPECT_EQ(poll(&wakeup, 1, 0), 0);
    EXPECT_TRUE(hostsim::take_cancel());
    EXPECT_FALSE(hostsim::cancel_requested()) << "taken once";

    hostsim::set_interrupt_cancels(false);
    std::raise(SIGINT);
    EXPECT_EQ(hostsim::stop_signal(), SIGINT);
    EXPECT_FALSE(hostsim::cancel_requested());
    hostsim::clear_stop();
    hostsim::drain_stop_wakeup();
}

}  // namespace
