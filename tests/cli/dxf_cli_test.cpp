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

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder,
// while the host() calls inside one test share it. That is how a second run can open the drawing
// that the first one saved.
class DxfCli : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return folder_.path() / name; }
    void write(const std::string& name, const std::string& text) const { folder_.write(name, text); }

    // Runs tavrin-host in the folder with args and the script.
    HostRun host(const std::string& args, const std::string& script = "QUIT\n") const {
        // Each call overwrites session.scr, so only the script of the latest run remains. With the
        // default script the host just starts and quits, which leaves the work to the options in
        // args.
        write("session.scr", script);
        // args goes into the command unquoted, so the shell splits "--save site.dxf" into two
        // arguments. The cd lets tests use bare file names and find the same bare names in the
        // messages. Standard output and standard error go to separate files, because the tests
        // check on which of the two a message appears.
        const std::string command = "cd '" + folder_.path().string() + "' && " + TAVRIN_HOST_BINARY +
                                    " --script session.scr " + args + " >out.txt 2>err.txt";
        return cli_support::run_shell(command, folder_.path().string());
    }

    // The count includes what host() itself leaves in the folder: session.scr, out.txt and
    // err.txt.
    std::size_t files() const { return folder_.file_count(); }

private:
    testing_support::TempFolder folder_{"tavrin-dxf-cli"};
};

// There is no QUIT at the end, so a test can append further commands. Used alone, the script
// simply runs out, and the host still does its saving at the end and returns 0.
const std::string two_points =
    node_script("1", "10,20,5.5", "5.50", "TREE OAK") + node_script("2", "14,26,6.25", "6.25", "MH");

TEST_F(DxfCli, ADrawingSavedAndOpenedAgainGoesOnWhereItWas) {
    HostRun run = host("--save site.dxf", two_points);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Drawing saved to site.dxf\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "") << "no progress or complaint when standard error is no terminal";

    // The module sees the points of the opened drawing, and SAVE writes it.
    run = host("site.dxf", "(getnum)\n(getcrd)\n" + node_script("9", "30,40,7", "7.00") + "SAVE again.dxf\nQUIT\n");
    // The next number is one above the highest in the drawing: points 1 and 2 give 3. The script
    // then adds point 9 and writes again.dxf with the SAVE command alone, as this run has no
    // --save option.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Command: (getnum)\n3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("((10.0 20.0 5.5) \"KV1\" (14.0 26.0 6.25) \"KV2\")"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Saved again.dxf\n"), std::string::npos) << run.out;
    // The highest number is now 9, so getnum gives 10. Counting the three points would give 4, so
    // this also shows that the added point reached the file with its number.
    run = host("again.dxf", "(getnum)\nQUIT\n");
    EXPECT_NE(run.out.find("Command: (getnum)\n10\n"), std::string::npos) << run.out;
}

TEST_F(DxfCli, SavingOverADrawingLeavesOneWholeFile) {
    ASSERT_EQ(host("--save site.dxf", two_points).status, 0);
    const std::string before = read_file(path("site.dxf"));
    // The same file is both opened and saved over, so the old drawing must have been read before
    // it is replaced.
    const HostRun run = host("site.dxf --save site.dxf", node_script("3", "1,1,1", "1.00") + "QUIT\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string after = read_file(path("site.dxf"));
    EXPECT_GT(after.size(), before.size());
    // The last 8 characters are the closing pair of a DXF file: two blanks, a zero and a line end
    // make 4, EOF and a line end make 4 more. A file cut short in writing would not end this way.
    EXPECT_EQ(after.substr(after.size() - 8), "  0\nEOF\n");
    // Both runs reuse the names session.scr, out.txt and err.txt, so two runs still leave four
    // files. A fifth would be a leftover of the saving.
    EXPECT_EQ(files(), 4u) << "site.dxf, session.scr, out.txt, err.txt: no temporary file left";
}

TEST_F(DxfCli, ASaveThatFailsSaysSoAndFailsTheRun) {
    // The script is only QUIT, so the failure comes from the save at the end of the run: status 7,
    // with the message on standard error.
    const HostRun run = host("--save no/such/folder/site.dxf");
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("tavrin-host: cannot create a file beside no/such/folder/site.dxf"), std::string::npos)
        << run.err;
    // Here a command of the script fails instead. That gives status 6, and the message stands in
    // the transcript on standard output.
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
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // XML declaration may have nothing before it, not even a blank.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(testing_support::xmllint_complaints(path("site.svg").string()), "");
    // The tags around each label make it match a whole text element. A bare "1" would also be
    // found inside coordinates and other numbers.
    for (const char* label : {">1</text>", ">5.50</text>", ">TREE OAK</text>", ">2</text>", ">6.25</text>", ">MH</text>"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
    // A block is drawn once as a group in its own coordinates, hence the circle at 0,0. Each
    // insert then refers to the group by its id and moves it into place with a transform.
    EXPECT_NE(svg.find("<g id=\"b0\">\n<circle cx=\"0\" cy=\"0\" r=\"0.15\"/>"), std::string::npos) << "KVNODE's circle";
    EXPECT_NE(svg.find("<use xlink:href=\"#b0\" transform=\"translate("), std::string::npos);
}

TEST_F(DxfCli, TheViewerPageIsWrittenAtTheEndOrAtCommand) {
    HostRun run = host("--html site.html", two_points + "HTML here.html\nHTML no/such/folder/x.html\nQUIT\n");
    // The HTML command with the missing folder fails, which makes the status 6. The page asked for
    // with --html must be written all the same, as the next check shows.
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
    // The title is the name of the page's file without its extension.
    EXPECT_NE(read_file(path("site.html")).find("<title>site</title>"), std::string::npos);
    run = host("--html no/such/folder/site.html");
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("cannot create a file beside no/such/folder/site.html"), std::string::npos) << run.err;
}

TEST_F(DxfCli, InsertDefinesAMissingBlockFromItsDrawingByNameOrByPath) {
    // The drawing holds one line and no block name, and both symbol files get this same text. The
    // names LEAF and ROOT in the saved drawing can therefore come only from the file names.
    const std::string symbol =
        "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n"
        "  0\nENDSEC\n  0\nEOF\n";
    write("LEAF.dxf", symbol);
    fs::create_directories(path("lib"));
    write("lib/ROOT.dxf", symbol);
    // With the test folder as drive C, c:\lib\ROOT is looked up as ./lib/ROOT.dxf. LEAF has no
    // path and is found in the folder the host runs in.
    const HostRun run = host("--drive-c . --save site.dxf",
                             "INSERT\nLEAF\n5,5\n\n\nINSERT\nc:\\lib\\ROOT\n6,6\n\n\nINSERT\nc:\\lib\\GONE\n7,7\nQUIT\n");
    ASSERT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.out.find("Block \"GONE\" not found: cannot open ./lib/GONE.dxf: No such file or directory"),
              std::string::npos)
        << run.out;
    const std::string saved = read_file(path("site.dxf"));
    EXPECT_NE(saved.find("  0\nBLOCK\n  5\n"), std::string::npos);
    // The group after the name tells a definition from an insert: group 70 follows it in the
    // BLOCK, group 10, the insertion point, in the INSERT. The name is stored without its folder,
    // also for ROOT.
    EXPECT_NE(saved.find("  2\nLEAF\n 70\n0\n"), std::string::npos) << "LEAF defined";
    EXPECT_NE(saved.find("  2\nROOT\n 70\n0\n"), std::string::npos) << "ROOT defined";
    EXPECT_NE(saved.find("  2\nLEAF\n 10\n5.0\n 20\n5.0\n"), std::string::npos) << "LEAF inserted";
    EXPECT_NE(saved.find("  2\nROOT\n 10\n6.0\n 20\n6.0\n"), std::string::npos) << "ROOT inserted";
    // A failed insert must leave neither a definition nor a reference to a block that does not
    // exist.
    EXPECT_EQ(saved.find("GONE"), std::string::npos);
}

// The module gives the same results on the same points in a drawing of
// every version: the import, the next number and the points handed to
// LISP, the exports and the listing; and so it does again in the drawing
// saved in that version and opened anew, whose point nodes are entities
// of a file, their owners handed over as names.
TEST(DxfCliVersions, TheModuleGivesTheSameResultsInEveryVersion) {
    const std::string work = "kvimprtz1\nsurvey.asc\n1\n(getnum)\n(getcrd)\n";
    // It follows work in the first session and runs alone on the reopened drawing, so it must not
    // import anything: a second import would place the points twice.
    const std::string exports = "(kvexprtz1)\nALL\n\nout_pnezd\n1\n(kvexprtz3)\nALL\n\nout_xyz\n1\n"
                                "(listnode)\nALL\n\n(getnum)\n(getcrd)\nQUIT\n";
    struct Results {
        std::string session, reopened, pnezd, xyz, listing;
    };
    // It returns nothing and fills a reference because the ASSERT macros need a void function. A
    // failed ASSERT leaves only this lambda, not the test, so results can come back partly empty.
    auto results_in = [&](const std::string& version, Results& results) {
        cli_support::Workplace place;
        auto run = [&](const std::string& args, const std::string& script) {
            place.write("session.scr", script);
            // Drive C is given as a relative path, so the workplace's own folder does not enter
            // the command line. The transcripts of different workplaces are later compared whole.
            return cli_support::run_shell("cd '" + place.folder() + "' && " + TAVRIN_HOST_BINARY +
                                              " --drive-c drive_c --script session.scr " + args +
                                              " >out.txt 2>err.txt",
                                          place.folder());
        };
        // An empty drawing of the wanted version is made first and then opened, so the session
        // works from its start in a drawing of that version.
        HostRun made = run("--dxf-version " + version + " --save empty.dxf", "QUIT\n");
        ASSERT_EQ(made.status, 0) << version << ": " << made.err;
        HostRun session = run("empty.dxf --save site.dxf", work + exports);
        ASSERT_EQ(session.status, 0) << version << ": " << session.err << session.out;
        results.session = session.out;
        // The files are read now because the second run writes to the same names.
        results.pnezd = read_file(place / "out_pnezd.asc");
        results.xyz = read_file(place / "out_xyz.asc");
        results.listing = read_file(place / "drive_c/nodelist.txt");
        EXPECT_NE(read_file(place / "site.dxf").find("AC10"), std::string::npos);
        HostRun reopened = run("site.dxf", exports);
        ASSERT_EQ(reopened.status, 0) << version << ": " << reopened.err << reopened.out;
        results.reopened = reopened.out;
        EXPECT_EQ(read_file(place / "out_pnezd.asc"), results.pnezd) << version << ", reopened";
        EXPECT_EQ(read_file(place / "drive_c/nodelist.txt"), results.listing) << version << ", reopened";
    };
    Results r12;
    results_in("R12", r12);
    // Without this check the comparisons below would also hold if every version exported nothing.
    ASSERT_NE(r12.pnezd, "");
    EXPECT_NE(r12.listing, "");
    EXPECT_NE(r12.session.find("(getcrd)\n(("), std::string::npos) << r12.session;
    for (const char* version : {"R2000", "R2004", "R2007", "R2010", "R2013", "R2018"}) {
        Results later;
        results_in(version, later);
        EXPECT_EQ(later.session, r12.session) << version;
        EXPECT_EQ(later.reopened, r12.reopened) << version;
        EXPECT_EQ(later.pnezd, r12.pnezd) << version;
        EXPECT_EQ(later.xyz, r12.xyz) << version;
        EXPECT_EQ(later.listing, r12.listing) << version;
    }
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
        // The file of the case before must go, or the "missing" case would open it. Removing a
        // file that is not there is no error, which covers the first pass.
        fs::remove(path("bad.dxf"));
        // A text of "-" stands for no file at all, while an empty text still creates a file, of
        // zero length. The two cases expect different messages.
        if (bad.text != "-") write("bad.dxf", bad.text);
        const HostRun run = host("bad.dxf --save out.dxf --svg out.svg");
        EXPECT_EQ(run.status, 3) << bad.what;
        // The whole of standard error is compared, so a refused drawing gives exactly one line.
        EXPECT_EQ(run.err, std::string("tavrin-host: ") + bad.message + "\n") << bad.what;
        EXPECT_EQ(run.out, "") << bad.what << ": the module does not even load";
        EXPECT_FALSE(fs::exists(path("out.dxf"))) << bad.what;
        EXPECT_FALSE(fs::exists(path("out.svg"))) << bad.what;
    }
}

}  // namespace
