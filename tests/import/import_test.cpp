// The three import commands in the stand-in host: what they place, the
// symbols of listed codes, the prompts and their answers, bad lines, and
// every way out leaving command echo at 1 and no cell behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"
#include "support/files.h"
#include "support/host_fixture.h"
#include "support/nodes.h"

namespace {

using hostsim::Call;
using hostsim::EntityId;
using hostsim::Tag;
using hostsim::TagList;
using testing_support::HostTest;

// One main entity of model space as the tests look at it.
struct Placed {
    std::string type;
    std::string block;
    double x = 0, y = 0, z = 0;
    double scale = 0;                     // group 41
    std::vector<std::string> attributes;  // the ATTRIB values that follow it
    std::string identifier;               // group 1000 of its extended data, if any
};

class ImportTest : public HostTest {
protected:
    void SetUp() override { library("TREE\nMH\nFH\n"); }

    // Ends this host (checking its cells) so that the test can begin another
    // in the same folder.
    void finish() {
        HostTest::TearDown();
        loaded.clear();
    }

    void write(const std::string& name, const std::string& content) {
        if (name.front() == '/')
            testing_support::write_file(name, content);
        else
            scratch_.write(name, content);
    }
    void library(const std::string& content) { write("drive_c/vurovi/dwglib/kvdestd.lbr", content); }
    // A symbol drawing file: the loader below defines its block.
    void symbol(const std::string& code) { write("drive_c/vurovi/dwglib/" + code + ".dxf", "0\nEOF\n"); }
    std::string path(const std::string& name) const { return scratch_ / name; }

    // Starts the host with script; symbol drawings are found where the
    // file exists and define a block holding one circle.
    void begin(const std::string& script) {
        base_ = output().size();
        start(script);
        host->set_drive_c(folder_ + "/drive_c");
        host->set_symbol_loader([this](hostsim::Drawing& drawing, const std::string& file, const std::string& name,
                                       std::string& error) {
            loaded.push_back(file);
            if (!std::filesystem::exists(file)) {
                error = "no drawing " + file;
                return false;
            }
            testing_support::define_symbol(drawing, name,
                                           {Tag::of_text(0, "CIRCLE"), Tag::of_text(8, "0"),
                                            Tag::of_point(10, 0, 0, 0), Tag::of_real(40, 0.5)});
            return true;
        });
    }

    // Runs command (its prompts answered by the script given to begin) and
    // returns its result as 5100 or -5001.
    int run(const std::string& command) { return call(command) == 1 ? SDS_NORMAL : SDS_ERROR; }

    int command_echo() {
        int value = -1;
        host->within_invocation([&] {
            sds_resbuf cell{};
            if (sds_getvar("CMDECHO", &cell) == SDS_NORMAL) value = cell.resval.rint;
        });
        return value;
    }
    void set_command_echo(int value) { host->run_line("SETVAR CMDECHO " + std::to_string(value)); }

    // The main entities of model space, with the attributes that follow.
    std::vector<Placed> placed() {
        std::vector<Placed> result;
        hostsim::Drawing& drawing = host->drawing();
        for (EntityId id : drawing.model()) {
            const std::string type(drawing.type_of(id));
            if (type == "ATTRIB" || type == "SEQEND") {
                if (type == "ATTRIB" && !result.empty())
                    result.back().attributes.emplace_back(drawing.text_of(id, 1).value_or(""));
                continue;
            }
            Placed p;
            p.type = type;
            p.block = std::string(drawing.text_of(id, 2).value_or(""));
            if (const auto at = drawing.point_of(id, 10)) {
                p.x = (*at)[0];
                p.y = (*at)[1];
                p.z = (*at)[2];
            }
            const TagList tags = drawing.tags(id);
            for (const Tag& tag : tags) {
                if (tag.code == 1000) p.identifier = tag.text;
                if (tag.code == 41) p.scale = tag.real[0];
            }
            result.push_back(p);
        }
        return result;
    }
    std::vector<std::string> blocks_placed() {
        std::vector<std::string> names;
        for (const Placed& p : placed()) names.push_back(p.block);
        return names;
    }
    std::size_t count_of(const std::string& text) const {
        std::size_t n = 0;
        const std::string out = session_output();
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }

    // What this test's host printed (the fixture's stream outlives a host).
    std::string session_output() const { return output().substr(base_); }

    std::size_t base_ = 0;
    std::vector<std::string> loaded;  // symbol drawing files the host was asked for
    testing_support::TempFolder scratch_{"tavrin-import"};
    const std::string folder_ = scratch_.path().string();
    // Drive C unset in the environment: begin() names the folder through
    // Host::set_drive_c alone, for the host and the module alike.
    testing_support::DriveC drive_c_;
};

using Blocks = std::vector<std::string>;

TEST_F(ImportTest, PlacesTheExampleLineWithBothNumberedImports) {
    struct Case {
        const char* command;
        double x, y;
        const char* elevation;
    };
    for (const Case& c : {Case{"c:kvimprtz1", 300, 500, "12.25"}, Case{"c:kvimprtz2", 500, 300, "12.250"}}) {
        symbol("TREE");
        write("a.asc", "7,500.0,300.0,12.25,tree 12in\n");
        begin(path("a.asc") + "\n1\n");
        set_command_echo(0);
        host->run_line("SETVAR LTSCALE 2.5");
        EXPECT_EQ(run(c.command), SDS_NORMAL) << session_output();
        const auto p = placed();
        ASSERT_EQ(p.size(), 3u) << c.command;
        for (const Placed& e : p) EXPECT_EQ(e.scale, 2.5) << e.block;
        EXPECT_EQ(p[0].block, "KVNODE");
        EXPECT_EQ(p[0].x, c.x);
        EXPECT_EQ(p[0].y, c.y);
        EXPECT_EQ(p[0].z, 12.25);
        EXPECT_EQ(p[0].attributes, (std::vector<std::string>{"7", c.elevation, "TREE 12IN"}));
        EXPECT_EQ(p[0].identifier, "");
        EXPECT_EQ(p[1].block, "2DNODE");
        EXPECT_EQ(p[1].identifier, "KV7");
        EXPECT_EQ(p[1].x, c.x);
        EXPECT_EQ(p[1].z, 0);
        EXPECT_EQ(p[2].block, "TREE");
        EXPECT_EQ(p[2].x, c.x);
        EXPECT_EQ(p[2].y, c.y);
        EXPECT_EQ(p[2].identifier, "");
        EXPECT_EQ(command_echo(), 1);
        EXPECT_EQ(count_of("Done!"), 1u);
        finish();
    }
}

TEST_F(ImportTest, SymbolsFollowTheLibrary) {
    struct Case {
        const char* library;
        const char* line;
        Blocks blocks;
        std::size_t drawings_asked;  // symbol drawing files the host was asked for
    };
    const Case cases[] = {
        {"TREE\nTREE\n", "1,0,0,0,TREE", {"KVNODE", "2DNODE", "TREE", "TREE"}, 1},
        {"tree\n", "1,0,0,0,tree", {"KVNODE", "2DNODE"}, 0},
        {"TREE\n", "1,0,0,0,tree.big", {"KVNODE", "2DNODE", "TREE"}, 1},
        {"MH\n", "1,0,0,0,MH.STORM", {"KVNODE", "2DNODE", "MH"}, 1},
        {"MH.STORM\n", "1,0,0,0,MH.STORM", {"KVNODE", "2DNODE"}, 0},
        {"TREE\n", "1,0,0,0, TREE", {"KVNODE", "2DNODE"}, 0},
        {"TREE\n", "1,0,0,0", {"KVNODE", "2DNODE"}, 0},
        {"", "1,0,0,0,TREE", {"KVNODE", "2DNODE"}, 0},
        // The code decides, whatever the description's length; a code longer
        // than a library word may be matches nothing, not even its first 32.
        {"TREE\n", "1,0,0,0,TREE WITH A DESCRIPTION OF FORTY LETTERS", {"KVNODE", "2DNODE", "TREE"}, 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n", "1,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", {"KVNODE", "2DNODE"}, 0},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n", "1,0,0,0,abcdefghijklmnopqrstuvwxyz012345",
         {"KVNODE", "2DNODE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}, 1},
    };
    for (const Case& c : cases) {
        library(c.library);
        for (const char* code : {"TREE", "MH", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}) symbol(code);
        write("a.asc", std::string(c.line) + "\n");
        begin(path("a.asc") + "\n1\n");
        EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL);
        EXPECT_EQ(blocks_placed(), c.blocks) << c.library << " / " << c.line;
        EXPECT_EQ(loaded.size(), c.drawings_asked) << c.library << " / " << c.line;
        finish();
    }
}

TEST_F(ImportTest, ADefinedBlockIsInsertedByNameAndAMissingDrawingCostsOnlyItsSymbol) {
    library("TREE\nMH\nFH\n");
    symbol("TREE");  // no MH drawing
    write("a.asc", "1,0,0,0,TREE\n2,1,1,1,MH\n3,2,2,2,TREE\n4,3,3,3,MH\n");
    begin(path("a.asc") + "\n1\n" + path("a.asc") + "\n1\n");
    // Each run places all it can, and fails for the symbol it could not.
    EXPECT_EQ(run("c:kvimprtz1"), SDS_ERROR);
    EXPECT_EQ(run("c:kvimprtz1"), SDS_ERROR);
    const Blocks one_run = {"KVNODE", "2DNODE", "TREE", "KVNODE", "2DNODE", "KVNODE", "2DNODE", "TREE",
                            "KVNODE", "2DNODE"};
    Blocks both = one_run;
    both.insert(both.end(), one_run.begin(), one_run.end());
    EXPECT_EQ(blocks_placed(), both);
    // TREE's drawing once in all; MH's once in each run, which then says
    // how many inserts it cost.
    const std::string drawings = path("drive_c/vurovi/dwglib/");
    EXPECT_EQ(loaded, (std::vector<std::string>{drawings + "TREE.dxf", drawings + "MH.dxf", drawings + "MH.dxf"}));
    EXPECT_EQ(count_of("Block \"MH\" not found"), 2u);
    EXPECT_EQ(count_of("Block \"MH\" could not be defined from " + drawings + "MH.dxf (not found): 2 inserts of it not made."),
              2u);
    EXPECT_EQ(count_of("Done!"), 2u);
}

TEST_F(ImportTest, TheSymbolFolderIsFoundWithoutRegardToCase) {
    // As on a Windows drive: the library asked for in dwglib, and TREE.dxf
    // and MH.dxf, are the files of a folder DWGLIB named in lower case.
    write("drive_c/vurovi/DWGLIB/kvdestd.lbr", "TREE\nMH\n");
    write("drive_c/vurovi/DWGLIB/tree.dxf", "0\nEOF\n");
    write("drive_c/vurovi/DWGLIB/mh.dxf", "0\nEOF\n");
    std::filesystem::remove_all(path("drive_c/vurovi/dwglib"));
    write("a.asc", "1,0,0,0,TREE\n2,1,1,1,MH\n");
    begin(path("a.asc") + "\n1\n");
    EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL) << session_output();
    EXPECT_EQ(blocks_placed(), (Blocks{"KVNODE", "2DNODE", "TREE", "KVNODE", "2DNODE", "MH"})) << session_output();
    const std::string drawings = path("drive_c/vurovi/DWGLIB/");
    EXPECT_EQ(loaded, (std::vector<std::string>{drawings + "tree.dxf", drawings + "mh.dxf"}));
}

TEST_F(ImportTest, TheDelimiterAnswerChoosesTheForm) {
    struct Case {
        const char* answer;
        bool comma;
    };
    const std::string long_answer = "1" + std::string(5000, 'x');
    const Case cases[] = {{"1", true}, {"12", true}, {long_answer.c_str(), true},
                          {"2", false}, {"x", false}, {"", false}};
    for (const Case& c : cases) {
        write("comma.asc", "1,10,20,30,A\n");
        write("space.asc", "1 10 20 30 A\n");
        begin(path("comma.asc") + "\n" + c.answer + "\n" + path("space.asc") + "\n" + c.answer + "\n");
        EXPECT_EQ(run("c:kvimprtz2"), SDS_NORMAL);
        EXPECT_EQ(run("c:kvimprtz2"), SDS_NORMAL);
        const auto p = placed();
        const std::string answer = std::string(c.answer).substr(0, 8);
        ASSERT_EQ(p.size(), 2u) << answer;
        EXPECT_EQ(p[0].attributes.front(), "1");
        EXPECT_EQ(count_of("does not fit the layout"), 1u) << answer;
        const std::string skipped = c.comma ? "space.asc does not fit" : "comma.asc does not fit";
        EXPECT_EQ(count_of(skipped), 1u) << answer;
        finish();
    }
}

// Lines that do not fit are skipped by their line number, never placed with
// values left from the line before, and the reading goes on.
TEST_F(ImportTest, SkipsLinesThatDoNotFitAndNamesThem) {
    struct Case {
        const char* bad;
        const char* why;
    };
    const Case cases[] = {
        {"PNT,NORTHING,EASTING,ELEV,DESC", "header line"},
        {"8,north,300,12,X", "text for a number"},
        {"8 500 300 12 X", "the other form"},
        {"8,500,300", "cut short"},
        {"8,nan,300,12,X", "not a finite number"},
        {"8,500,inf,12,X", "not a finite number"},
        {"99999999999,500,300,12,X", "number beyond 32 bits"},
    };
    for (const Case& c : cases) {
        write("a.asc", std::string("7,1,2,3,FIRST\n\n") + c.bad + "\n9,4,5,6,LAST");
        begin(path("a.asc") + "\n1\n");
        EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL) << c.why;
        EXPECT_EQ(count_of("\nLine 3 of " + path("a.asc") + " does not fit the layout and is skipped."), 1u)
            << c.why << session_output();
        // "Done!" on a line of its own, not run into the message.
        EXPECT_EQ(count_of("is skipped.\nDone!"), 1u) << session_output();
        const auto p = placed();
        ASSERT_EQ(p.size(), 4u) << c.why;
        EXPECT_EQ(p[0].attributes, (std::vector<std::string>{"7", "3.00", "FIRST"}));
        EXPECT_EQ(p[2].attributes, (std::vector<std::string>{"9", "6.00", "LAST"}));
        EXPECT_EQ(p[3].identifier, "KV9");
        finish();
    }
}

TEST_F(ImportTest, ManySkippedLinesAreNamedUpToALimitThenCounted) {
    std::string content;
    for (int i = 0; i < 30; ++i) content += "header\n";
    write("a.asc", content);
    begin(path("a.asc") + "\n1\n");
    EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL);
    EXPECT_EQ(count_of("does not fit the layout and is skipped."), 20u);
    EXPECT_EQ(count_of("\n30 lines of " + path("a.asc") + " did not fit the layout and were skipped.\nDone!"), 1u);
    EXPECT_TRUE(placed().empty());
}

// Command echo is read with sds_getvar and written back through that cell,
// as a host expects: the module once built a cell of its own and never
// read the variable.
TEST_F(ImportTest, EachImportReadsCommandEchoBeforeItSetsIt) {
    symbol("TREE");
    write("n.asc", "1,0,0,0,TREE\n");
    write("x.asc", "1,2,3\n");
    for (const char* command : {"c:kvimprtz1", "c:kvimprtz2", "c:kvimprtxyz"}) {
        begin(path(std::string(command) == "c:kvimprtxyz" ? "x.asc" : "n.asc") + "\n1\n");
        host->record_calls(true);
        EXPECT_EQ(run(command), SDS_NORMAL) << command;
        const std::vector<std::string>& calls = host->recorded_calls();
        const auto first_read = std::find(calls.begin(), calls.end(), "sds_getvar CMDECHO");
        const auto first_set = std::find_if(calls.begin(), calls.end(),
                                            [](const std::string& call) { return call.rfind("sds_setvar", 0) == 0; });
        ASSERT_NE(first_read, calls.end()) << command;
        ASSERT_NE(first_set, calls.end()) << command;
        EXPECT_LT(first_read - calls.begin(), first_set - calls.begin()) << command;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "sds_setvar CMDECHO"), 2) << command;
        host->record_calls(false);
        finish();
    }
}

TEST_F(ImportTest, CrLfFilesAndALastLineWithoutEndReadLikeLf) {
    library("TREE\nMH\n");
    symbol("TREE");
    symbol("MH");
    write("lf.asc", "\n7,1,2,3,tree\n\n8,4,5,6,mh");
    write("crlf.asc", "\r\n7,1,2,3,tree\r\n\r\n8,4,5,6,mh");
    begin(path("lf.asc") + "\n1\n" + path("crlf.asc") + "\n1\n");
    EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL);
    const auto lf = placed();
    EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL);
    const auto all = placed();
    ASSERT_EQ(lf.size(), 6u);
    ASSERT_EQ(all.size(), 12u);
    for (std::size_t i = 0; i < lf.size(); ++i) {
        EXPECT_EQ(all[i + 6].block, lf[i].block);
        EXPECT_EQ(all[i + 6].attributes, lf[i].attributes);
    }
    EXPECT_EQ(lf[3].attributes, (std::vector<std::string>{"8", "6.00", "MH"}));
    EXPECT_EQ(lf[5].block, "MH");
}

TEST_F(ImportTest, EveryWayOutLeavesCommandEchoAtOneAndTheRightResult) {
    struct Case {
        const char* command;
        std::string script;
        int result;
        const char* message;  // expected in the output, "" for none
        bool done;            // "Done!" printed
    };
    write("empty.asc", "  \n\n");
    const std::string missing = path("no such file.asc");
    const Case cases[] = {
        {"c:kvimprtz1", "^C\n", SDS_NORMAL, "", true},
        {"c:kvimprtz2", "^C\n", SDS_NORMAL, "", true},
        {"c:kvimprtxyz", "^C\n", SDS_NORMAL, "", false},
        {"c:kvimprtz1", path("empty.asc") + "\n^C\n", SDS_NORMAL, "", true},
        {"c:kvimprtxyz", path("empty.asc") + "\n^C\n", SDS_NORMAL, "", false},
        {"c:kvimprtz1", path("empty.asc") + "\n1\n", SDS_NORMAL, "", true},
        {"c:kvimprtxyz", path("empty.asc") + "\n1\n", SDS_NORMAL, "", true},
        {"c:kvimprtz1", missing + "\n", SDS_ERROR, "\nCan't open point file. Command Terminates.", false},
        {"c:kvimprtz2", missing + "\n", SDS_ERROR, "\nCan't open point file. Command Terminates.", false},
        {"c:kvimprtxyz", missing + "\n", SDS_ERROR, "\nCan't open point file. Aborting command.", false},
        // A folder opens for reading here but cannot be read.
        {"c:kvimprtz1", folder_ + "\n1\n", SDS_ERROR, "\nCan't read point file ", false},
        {"c:kvimprtxyz", folder_ + "\n1\n", SDS_ERROR, "\nCan't read point file ", false},
    };
    for (const Case& c : cases) {
        write("empty.asc", "  \n\n");
        begin(c.script);
        set_command_echo(0);
        EXPECT_EQ(run(c.command), c.result) << c.command << " " << c.script;
        EXPECT_EQ(command_echo(), 1) << c.command << " " << c.script;
        EXPECT_TRUE(placed().empty());
        if (*c.message != '\0') {
            EXPECT_EQ(count_of(c.message), 1u) << session_output();
        }
        EXPECT_EQ(count_of("Done!"), c.done ? 1u : 0u) << c.command << " " << c.script << session_output();
        finish();
    }
}

// Remembers each text the host writes to the command area, and how many
// sds_setvar calls the host had served when "Done!" was written.
class ClosingWatch : public std::stringbuf {
public:
    const hostsim::Host* host = nullptr;
    std::vector<std::string> writes;
    long setvars_at_done = -1;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        writes.emplace_back(text, static_cast<std::size_t>(count));
        if (host != nullptr && writes.back().find("Done!") != std::string::npos)
            setvars_at_done = host->calls(Call::setvar);
        return std::stringbuf::xsputn(text, count);
    }
};

TEST_F(ImportTest, ANormalEndSetsCommandEchoThenPrintsDoneOnItsOwn) {
    struct Case {
        const char* command;
        std::string script;
    };
    library("TREE\n");
    write("n.asc", "1,0,0,0,KERB\n");  // no symbol: this host reads no drawings
    write("x.asc", "1,2,3\n");
    const Case cases[] = {
        {"c:kvimprtz1", path("n.asc") + "\n1\n"},
        {"c:kvimprtz2", path("n.asc") + "\n1\n"},
        {"c:kvimprtxyz", path("x.asc") + "\n1\n"},
        {"c:kvimprtz1", "^C\n"},  // no file chosen: a normal end too
    };
    for (const Case& c : cases) {
        ClosingWatch watch;
        std::ostream out(&watch);
        testing_support::HostStreams streams(c.script);
        hostsim::Options options = streams.options();
        options.output = &out;  // watched as it is written
        hostsim::Host own(options);
        testing_support::start_and_load(own);
        ASSERT_FALSE(HasFatalFailure());
        own.set_drive_c(path("drive_c"));
        watch.host = &own;
        const long setvars = own.calls(Call::setvar);
        ASSERT_EQ(own.invoke(own.function_code(c.command).value_or(-1)), 1) << watch.str();
        // CMDECHO 0, then 1 before "Done!", and nothing set after it.
        EXPECT_EQ(watch.setvars_at_done, setvars + 2) << c.command << watch.str();
        EXPECT_EQ(own.calls(Call::setvar), setvars + 2) << c.command;
        EXPECT_EQ(std::count(watch.writes.begin(), watch.writes.end(), "Done!"), 1) << c.command << watch.str();
        testing_support::expect_cells_clean(own, streams.errors.str());
    }
}

TEST_F(ImportTest, AMissingLibraryStopsBeforeAnythingElse) {
    std::filesystem::remove(path("drive_c/vurovi/dwglib/kvdestd.lbr"));
    for (const char* command : {"c:kvimprtz1", "c:kvimprtz2"}) {
        begin("never.asc\n1\n");
        set_command_echo(0);
        EXPECT_EQ(run(command), SDS_ERROR);
        EXPECT_EQ(count_of("\nCan't open description file. Command Terminates."), 1u);
        EXPECT_EQ(count_of("Select a point file"), 0u);
        EXPECT_EQ(command_echo(), 0);
        finish();
        std::filesystem::remove(path("drive_c/vurovi/dwglib/kvdestd.lbr"));
    }
}

// A point whose node or marker the host cannot place stops the import, and
// the extended data never goes to another entity.
TEST_F(ImportTest, AFailedPlacementStopsTheImportAndAttachesNothingElsewhere) {
    struct Case {
        const char* command;
        Call call;
        long nth;           // counted from the start of the import
        std::size_t kept;   // main entities left in the drawing
        const char* reason;
    };
    const Case cases[] = {
        {"c:kvimprtz1", Call::command, 4, 3, "the point node could not be placed"},  // second point's node
        {"c:kvimprtz1", Call::command, 5, 4, "the marker could not be placed"},      // second point's marker
        {"c:kvimprtz1", Call::entgetx, 2, 5, "the marker's extended data could not be attached"},
        {"c:kvimprtz1", Call::entmod, 2, 5, "the marker's extended data could not be attached"},
        {"c:kvimprtxyz", Call::command, 3, 2, "the point node could not be placed"},
        {"c:kvimprtxyz", Call::command, 4, 3, "the marker could not be placed"},
    };
    for (const Case& c : cases) {
        library("TREE\n");
        symbol("TREE");
        write("n.asc", "1,0,0,0,TREE\n2,1,1,1,TREE\n3,2,2,2,TREE\n");
        write("x.asc", "0,0,0\n1,1,1\n2,2,2\n");
        const bool xyz = std::string(c.command) == "c:kvimprtxyz";
        begin(path(xyz ? "x.asc" : "n.asc") + "\n1\n");
        host->fail_call(c.call, c.nth);
        EXPECT_EQ(run(c.command), SDS_ERROR) << c.reason;
        EXPECT_EQ(count_of("\nLine 2 of " + path(xyz ? "x.asc" : "n.asc") + ": " + c.reason + ". Command Terminates."),
                  1u)
            << session_output();
        EXPECT_EQ(command_echo(), 1);
        const auto p = placed();
        EXPECT_EQ(p.size(), c.kept) << c.reason;
        for (const Placed& e : p)
            if (!e.identifier.empty()) {
                EXPECT_EQ(e.block, "2DNODE") << c.reason;
            }
        EXPECT_EQ(p[1].identifier, "KV1");
        finish();
    }
}

TEST_F(ImportTest, CoordinateImportNumbersOnFromTheLargestNumber) {
    struct Case {
        std::vector<std::string> existing;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {{"1", "5", "3"}, {"6", "7"}},
        {{}, {"1", "2"}},
        {{"0", "-4", "A12"}, {"1", "2"}},
        {{"2147483645"}, {"2147483646", "2147483647"}},
    };
    for (const Case& c : cases) {
        library("TREE\n");
        write("a.asc", "\n100.5,200.25,10\n\n\n1,2,3");
        begin(path("a.asc") + "\n1\n");
        for (const std::string& n : c.existing) place_node(n, 0, 0, 0);
        const std::size_t before = placed().size();
        EXPECT_EQ(run("c:kvimprtxyz"), SDS_NORMAL);
        const auto p = placed();
        ASSERT_EQ(p.size(), before + 4);
        EXPECT_EQ(p[before].x, 100.5);
        EXPECT_EQ(p[before].y, 200.25);
        EXPECT_EQ(p[before].z, 10);
        EXPECT_EQ(p[before].attributes, (std::vector<std::string>{c.numbers[0], "10.00", ""}));
        EXPECT_EQ(p[before + 1].identifier, "KV" + c.numbers[0]);
        EXPECT_EQ(p[before + 2].attributes.front(), c.numbers[1]);
        EXPECT_EQ(p[before + 3].identifier, "KV" + c.numbers[1]);
        finish();
    }
}

TEST_F(ImportTest, CoordinateImportTwiceContinuesAndPlacesNoSymbols) {
    write("a.asc", "1 2 3\nbad line\n4 5 6\n");
    symbol("TREE");
    begin(path("a.asc") + "\n2\n" + path("a.asc") + "\n2\n");
    host->within_invocation([] {
        const double at[3] = {0, 0, 0};
        sds_command(SDS_TYPE_STRING, "INSERT", SDS_TYPE_STRING, "c:\\vurovi\\dwglib\\TREE", SDS_TYPE_POINT3D, at,
                    SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END);
    });
    EXPECT_EQ(run("c:kvimprtxyz"), SDS_NORMAL);
    EXPECT_EQ(run("c:kvimprtxyz"), SDS_NORMAL);
    std::vector<std::string> numbers;
    for (const Placed& p : placed())
        if (p.block == "KVNODE") numbers.push_back(p.attributes.front());
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(count_of("Line 2 of " + path("a.asc") + " does not fit the layout and is skipped."), 2u);
    const Blocks blocks = blocks_placed();
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), "TREE"), 1);
}

TEST_F(ImportTest, CoordinateImportStopsBeforeTheLargestNumberOverflows) {
    write("a.asc", "1,1,1\n2,2,2\n3,3,3\n");
    begin(path("a.asc") + "\n1\n");
    place_node("2147483646", 0, 0, 0);
    EXPECT_EQ(run("c:kvimprtxyz"), SDS_ERROR);
    EXPECT_EQ(count_of("\nLine 2 of " + path("a.asc") +
                       ": no point number is left after 2147483647. Command Terminates."),
              1u)
        << session_output();
    std::vector<std::string> numbers;
    for (const Placed& p : placed())
        if (p.block == "KVNODE") numbers.push_back(p.attributes.front());
    EXPECT_EQ(numbers, (std::vector<std::string>{"2147483646", "2147483647"}));
    EXPECT_EQ(command_echo(), 1);
}

TEST_F(ImportTest, LongPathsAndDescriptionsAreHeldWhole) {
    const std::string long_name = std::string(150, 'p') + ".asc";
    const std::string description = "A DESCRIPTION THAT IS MUCH LONGER THAN THIRTY-TWO CHARACTERS";
    write(long_name, "2147483647,1,2,3," + description + "\n-2147483648,1,2,3,X\n");
    begin(path(long_name) + "\n1\n");
    EXPECT_EQ(run("c:kvimprtz1"), SDS_NORMAL);
    const auto p = placed();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].attributes, (std::vector<std::string>{"2147483647", "3.00", description}));
    EXPECT_EQ(p[1].identifier, "KV2147483647");
    EXPECT_EQ(p[3].identifier, "KV-2147483648");
}

}  // namespace
