// Fault injection: every handler is run once as it should go, then again
// once for every host call it made, with that one call failing (the k-th
// call of each kind, for every k the good run reached). Each failed run must
// end with the module still running, no cell leaked, misused or left
// outstanding, and either the good run's outcome, no outcome at all (as a
// cancel gives), or a message of its own; a file it writes holds either its
// old content or the whole new one, and no temporary file is left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/sds.h"
#include "hostsim/commands/host.h"
#include "support/files.h"
#include "support/host_fixture.h"
#include "support/nodes.h"

namespace {

using hostsim::Call;
using hostsim::Tag;

constexpr auto call_kinds = static_cast<std::size_t>(Call::count);
using CallCounts = std::array<long, call_kinds>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<absent>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

// One handler's run: the function invoked, the answers to its prompts, and
// the file it writes, if any (relative to the run's folder).
struct Scenario {
    const char* function;
    std::string script;  // "@" stands for the run's folder
    const char* output_file;
    bool quiet = false;  // hands back a value and prints no message of its own
};

// What one run left.
struct Outcome {
    int status = 0;
    std::string output;
    std::string file;  // the output file's content, or "<absent>"
    std::size_t entities = 0;
    std::string value;
    std::set<std::string> folder_files;
    CallCounts calls{};
    long leaks = 0, misuses = 0, outstanding = 0;
    bool running = false;
};

class HandlerFaults : public ::testing::Test {
protected:
    // Lays the run's files afresh: the library and symbol folder at drive C,
    // the point files to import, and an old file where the output goes.
    void lay_files(const Scenario& scenario) {
        scratch_.clear();
        scratch_.write("drive_c/vurovi/dwglib/kvdestd.lbr", "TREE\nMH\nTREE\n");
        scratch_.write("drive_c/vurovi/dwglib/kvlines.lbr", "TREE ROW 3 DASHED 3D\nMH.STORM STORM 5 CONTINUOUS 2D\n");
        scratch_.write("in.asc", "7,500.0,300.0,12.25,tree 12in\n8,510.5,305.25,12.4,MH.STORM\n"
                                 "bad line\n9,495,320,12.1,fh\n");
        scratch_.write("in.xyz", "300,500,12.25\n305.25,510.5,12.4\n\n320,495,12.1\n");
        if (scenario.output_file != nullptr) scratch_.write(scenario.output_file, "OLD\n");
    }

    std::string script_of(const Scenario& scenario) const {
        std::string script = scenario.script;
        for (std::size_t at; (at = script.find('@')) != std::string::npos;) script.replace(at, 1, folder_);
        return script;
    }

    // Runs scenario in a new host with four point nodes in the drawing; with
    // fail set, the nth call of that kind made by the handler fails.
    Outcome run(const Scenario& scenario, Call fail = Call::count, long nth = 0) {
        lay_files(scenario);
        testing_support::HostStreams streams(script_of(scenario));
        std::ostringstream& output = streams.output;
        hostsim::Host host(streams.options());
        testing_support::start_and_load(host);
        host.set_drive_c(folder_ + "/drive_c");
        host.set_symbol_loader([](hostsim::Drawing& drawing, const std::string&, const std::string& name,
                                  std::string&) {
            testing_support::define_symbol(
                drawing, name, {Tag::of_text(0, "POINT"), Tag::of_text(8, "0"), Tag::of_point(10, 0, 0, 0)});
            return true;
        });
        testing_support::place_node(host, "3", 1, 2, 3, "0.00", "TREE");
        testing_support::place_node(host, "1", 4, 5, 6, "0.00", "MH.STORM");
        testing_support::place_node(host, "2", 7, 8, 9, "0.00", "");
        testing_support::place_node(host, "4", 10, 11, 12, "0.00", "TREE");

        Outcome outcome;
        CallCounts before{};
        for (std::size_t k = 0; k < call_kinds; ++k) before[k] = host.calls(static_cast<Call>(k));
        if (fail != Call::count) host.fail_call(fail, nth);
        const std::size_t printed = output.str().size();
        const auto code = host.function_code(scenario.function);
        EXPECT_TRUE(code.has_value()) << scenario.function;
        outcome.status = host.invoke(code.value_or(-1));
        if (fail != Call::count) host.fail_call(fail, 0);
        for (std::size_t k = 0; k < call_kinds; ++k) outcome.calls[k] = host.calls(static_cast<Call>(k)) - before[k];
        outcome.output = output.str().substr(printed);
        outcome.file = scenario.output_file ? read_file(folder_ + "/" + scenario.output_file) : "";
        outcome.entities = host.drawing().entity_count();
        outcome.value = host.last_value();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
            outcome.folder_files.insert(entry.path().string());
        outcome.leaks = host.leaks();
        outcome.misuses = host.misuses();
        outcome.outstanding = host.cells_outstanding();
        outcome.running = host.module_running();
        return outcome;
    }

    // Fails every call of every kind the good run made, one at a time, and
    // checks each run. Returns the number of failed runs made.
    long fail_each_call(const Scenario& scenario, const Outcome& good) {
        const std::set<std::string> good_lines = lines_of(good.output);
        long runs = 0;
        for (std::size_t kind = 0; kind < call_kinds; ++kind) {
            for (long nth = 1; nth <= good.calls[kind]; ++nth) {
                const Call call = static_cast<Call>(kind);
                const Outcome failed = run(scenario, call, nth);
                ++runs;
                const std::string where = std::string(scenario.function) + " with call " +
                                          hostsim::call_name(call) + " #" + std::to_string(nth) + " failing";
                SCOPED_TRACE(where + "\n" + failed.output);
                EXPECT_TRUE(failed.running);
                EXPECT_EQ(failed.leaks, 0);
                EXPECT_EQ(failed.misuses, 0);
                EXPECT_EQ(failed.outstanding, 0);
                EXPECT_TRUE(failed.status == 1 || failed.status == 3) << failed.status;

                std::set<std::string> own;  // lines the good run never printed
                for (const std::string& line : lines_of(failed.output))
                    if (!good_lines.count(line)) own.insert(line);
                const bool as_good = failed.file == good.file && failed.entities == good.entities &&
                                     failed.value == good.value;
                const bool nothing = (failed.file == "OLD\n" || failed.file == "<absent>" || failed.file.empty()) &&
                                     failed.entities == placed_entities_ && (failed.value == "nil");
                EXPECT_TRUE(failed.status == 1 || !own.empty()) << "an error without a message";
                // The queries hand back what they could read and print
                // nothing; the others say when their outcome differs. A
                // command that fails (a symbol insert) is the host's to
                // report, as it reports a symbol drawing it cannot find.
                if (!scenario.quiet && call != Call::command) {
                    EXPECT_TRUE(as_good || nothing || !own.empty()) << "a changed outcome without a message";
                }
                // A file of a failed run is the old one, never a cut new one.
                if (scenario.output_file != nullptr && failed.status != 1) {
                    EXPECT_EQ(failed.file, "OLD\n");
                }
                EXPECT_EQ(failed.folder_files, good.folder_files) << "files left behind or missing";
            }
        }
        return runs;
    }

    void check(const Scenario& scenario) {
        const Outcome empty_run = run({"getnum", "", nullptr});
        placed_entities_ = empty_run.entities;
        const Outcome good = run(scenario);
        ASSERT_EQ(good.status, 1) << good.output;
        ASSERT_EQ(good.leaks + good.misuses + good.outstanding, 0);
        long reached = 0;
        for (long count : good.calls) reached += count;
        ASSERT_GT(reached, 0);
        EXPECT_EQ(fail_each_call(scenario, good), reached);
    }

    testing_support::TempFolder scratch_{"tavrin-faults"};
    const std::string folder_ = scratch_.path().string();
    // The module maps its fixed paths itself, by this variable.
    testing_support::DriveC drive_c_{folder_ + "/drive_c"};
    std::size_t placed_entities_ = 0;
};

TEST_F(HandlerFaults, Getcrd) { check({"getcrd", "", nullptr, true}); }
TEST_F(HandlerFaults, Getnum) { check({"getnum", "", nullptr, true}); }
TEST_F(HandlerFaults, Listnode) { check({"listnode", "ALL\n\n", "drive_c/nodelist.txt"}); }
TEST_F(HandlerFaults, Listnode2) { check({"listnode2", "ALL\n\n", "drive_c/nodelist.txt"}); }
TEST_F(HandlerFaults, Kvexprtz1) { check({"kvexprtz1", "ALL\n\n@/out.asc\n1\n", "out.asc"}); }
TEST_F(HandlerFaults, Kvexprtz2) { check({"kvexprtz2", "ALL\n\n@/out.asc\n2\n", "out.asc"}); }
TEST_F(HandlerFaults, Kvexprtz3) { check({"kvexprtz3", "ALL\n\n@/out.asc\n1\n", "out.asc"}); }
TEST_F(HandlerFaults, Kvimprtz1) { check({"c:kvimprtz1", "@/in.asc\n1\n", nullptr}); }
TEST_F(HandlerFaults, Kvimprtz2) { check({"c:kvimprtz2", "@/in.asc\n1\n", nullptr}); }
TEST_F(HandlerFaults, Kvimprtxyz) { check({"c:kvimprtxyz", "@/in.xyz\n1\n", nullptr}); }
TEST_F(HandlerFaults, Kvlinetz) { check({"c:kvlinetz", "ALL\n\n\n", nullptr}); }

}  // namespace
