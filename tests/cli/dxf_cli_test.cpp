// tavrin-host with drawing files: opening one, saving with --save and SAVE,
// the picture with --svg, the viewer page with --html and HTML, and drawings
// it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_support.h"
#include "support/files.h"
#include "support/node_script.h"

namespace {

namespace fs = std::filesystem;

using cli_support::HostRun;
using testing_support::node_script;

using cli_support::read_file;

class DxfCli : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return folder_.path() / name; }
    void write(const std::string& name, const std::string& text) const { folder_.write(name, text); }

    // Runs tavrin-host in the folder with args and the script.
    HostRun host(const std::string& args, const std::string& script = "QUIT\n") const {
        write("session.scr", script);
        const std::string command = "cd '" + folder_.path().string() + "' && " + TAVRIN_HOST_BINARY +
                                    " --script session.scr " + args + " >out.txt 2>err.txt";
        return cli_support::run_shell(command, folder_.path().string());
    }

    std::size_t files() const { return folder_.file_count(); }

private:
    testing_support::TempFolder folder_{"tavrin-dxf-cli"};
};

const std::string two_points =
    node_script("1", "10,20,5.5", "5.50", "TREE OAK") + node_script("2", "14,26,6.25", "6.25", "MH");

TEST_F(DxfCli, ADrawingSavedAndOpenedAgainGoesOnWhereItWas) {
    HostRun run = host("--save site.dxf", two_points);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Drawing saved to site.dxf\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "") << "no progress or complaint when standard error is no terminal";

    // The module sees the points of the opened drawing, and SAVE writes it.
    run = host("site.dxf", "(getnum)\n(getcrd)\n" + node_script("9", "30,40,7", "7.00") + "SAVE again.dxf\nQUIT\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Command: (getnum)\n3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("((10.0 20.0 5.5) \"KV1\" (14.0 26.0 6.25) \"KV2\")"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Saved again.dxf\n"), std::string::npos) << run.out;
    run = host("again.dxf", "(getnum)\nQUIT\n");
    EXPECT_NE(run.out.find("Command: (getnum)\n10\n"), std::string::npos) << run.out;
}

TEST_F(DxfCli, SavingOverADrawingLeavesOneWholeFile) {
    ASSERT_EQ(host("--save site.dxf", two_points).status, 0);
    const std::string before = read_file(path("site.dxf"));
    const HostRun run = host("site.dxf --save site.dxf", node_script("3", "1,1,1", "1.00") + "QUIT\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string after = read_file(path("site.dxf"));
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(after.size() - 8), "  0\nEOF\n");
    EXPECT_EQ(files(), 4u) << "site.dxf, session.scr, out.txt, err.txt: no temporary file left";
}

TEST_F(DxfCli, ASaveThatFailsSaysSoAndFailsTheRun) {
    const HostRun run = host("--save no/such/folder/site.dxf");
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("tavrin-host: cannot create a file beside no/such/folder/site.dxf"), std::string::npos)
        << run.err;
    const HostRun command = host("", "SAVE no/such/folder/site.dxf\nQUIT\n");
    EXPECT_EQ(command.status, 6);
    EXPECT_NE(command.out.find("Cannot save no/such/folder/site.dxf: cannot create a file beside"), std::string::npos)
        << command.out;
}

TEST_F(DxfCli, ThePictureShowsThePointsTheirLabelsAndTheirBlocks) {
    const HostRun run = host("--svg site.svg", two_points);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Picture saved to site.svg\n"), std::string::npos);
    const std::string svg = read_file(path("site.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(testing_support::xmllint_complaints(path("site.svg").string()), "");
    for (const char* label : {">1</text>", ">5.50</text>", ">TREE OAK</text>", ">2</text>", ">6.25</text>", ">MH</text>"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
    EXPECT_NE(svg.find("<g id=\"b0\">\n<circle cx=\"0\" cy=\"0\" r=\"0.15\"/>"), std::string::npos) << "KVNODE's circle";
    EXPECT_NE(svg.find("<use xlink:href=\"#b0\" transform=\"translate("), std::string::npos);
}

TEST_F(DxfCli, TheViewerPageIsWrittenAtTheEndOrAtCommand) {
    HostRun run = host("--html site.html", two_points + "HTML here.html\nHTML no/such/folder/x.html\nQUIT\n");
    ASSERT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.out.find("Viewer page saved to site.html\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Saved here.html\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Cannot save no/such/folder/x.html: cannot create a file beside"), std::string::npos)
        << run.out;
    for (const char* name : {"site.html", "here.html"}) {
        const std::string page = read_file(path(name));
        EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << name;
        // The two points with their three attributes each, in the columns.
        EXPECT_NE(page.find("\"points\":2,\"texts\":6,"), std::string::npos) << name;
    }
    EXPECT_NE(read_file(path("site.html")).find("<title>site</title>"), std::string::npos);
    run = host("--html no/such/folder/site.html");
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("cannot create a file beside no/such/folder/site.html"), std::string::npos) << run.err;
}

TEST_F(DxfCli, InsertDefinesAMissingBlockFromItsDrawingByNameOrByPath) {
    const std::string symbol =
        "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n"
        "  0\nENDSEC\n  0\nEOF\n";
    write("LEAF.dxf", symbol);
    fs::create_directories(path("lib"));
    write("lib/ROOT.dxf", symbol);
    const HostRun run = host("--drive-c . --save site.dxf",
                             "INSERT\nLEAF\n5,5\n\n\nINSERT\nc:\\lib\\ROOT\n6,6\n\n\nINSERT\nc:\\lib\\GONE\n7,7\nQUIT\n");
    ASSERT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.out.find("Block \"GONE\" not found: cannot open ./lib/GONE.dxf: No such file or directory"),
              std::string::npos)
        << run.out;
    const std::string saved = read_file(path("site.dxf"));
    EXPECT_NE(saved.find("  0\nBLOCK\n  5\n"), std::string::npos);
    EXPECT_NE(saved.find("  2\nLEAF\n 70\n0\n"), std::string::npos) << "LEAF defined";
    EXPECT_NE(saved.find("  2\nROOT\n 70\n0\n"), std::string::npos) << "ROOT defined";
    EXPECT_NE(saved.find("  2\nLEAF\n 10\n5.0\n 20\n5.0\n"), std::string::npos) << "LEAF inserted";
    EXPECT_NE(saved.find("  2\nROOT\n 10\n6.0\n 20\n6.0\n"), std::string::npos) << "ROOT inserted";
    EXPECT_EQ(saved.find("GONE"), std::string::npos);
}

TEST_F(DxfCli, BadDrawingsAreRefusedBeforeAnythingRuns) {
    const std::string good_start = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n1.0\n 20\n2.0\n";
    struct Case {
        const char* what;
        std::string text;  // none: the file is not there
        const char* message;
    };
    const Case cases[] = {
        {"truncated", good_start + " 30\n", "bad.dxf line 13: group code 30 has no value"},
        {"code not a number", good_start + "1O\n3.0\n", "bad.dxf line 13: group code \"1O\" is not a number"},
        {"no EOF", good_start + "  0\nENDSEC\n", "bad.dxf line 14: the file ends before EOF (truncated?)"},
        {"R14", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1014\n  0\nENDSEC\n  0\nEOF\n",
         "bad.dxf: DXF version AC1014 (R14) is not one this host reads (R12, R2000, R2004, R2007, R2010, R2013, "
         "R2018); save it as one of them to open it here"},
        {"empty", "", "bad.dxf: the file is empty, not a DXF drawing"},
        {"missing", "-", "cannot open bad.dxf: No such file or directory"},
    };
    for (const Case& bad : cases) {
        fs::remove(path("bad.dxf"));
        if (bad.text != "-") write("bad.dxf", bad.text);
        const HostRun run = host("bad.dxf --save out.dxf --svg out.svg");
        EXPECT_EQ(run.status, 3) << bad.what;
        EXPECT_EQ(run.err, std::string("tavrin-host: ") + bad.message + "\n") << bad.what;
        EXPECT_EQ(run.out, "") << bad.what << ": the module does not even load";
        EXPECT_FALSE(fs::exists(path("out.dxf"))) << bad.what;
        EXPECT_FALSE(fs::exists(path("out.svg"))) << bad.what;
    }
}

}  // namespace
