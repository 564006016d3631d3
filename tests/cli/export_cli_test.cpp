// The exports and listings through the real tavrin-host and loadable module:
// the end-to-end scripts tests/e2e/export_*.scr run as the runner runs them
// (in a fresh copy of examples/, drive C its drive_c), their files checked
// byte for byte; then failures only a whole process can show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cli/cli_support.h"
#include "support/files.h"
#include "support/node_script.h"

namespace {

using cli_support::e2e;
using cli_support::HostRun;
using cli_support::read_file;

// A copy of examples/ to run tavrin-host in.
class Workplace : public cli_support::Workplace {
public:
    // Runs tavrin-host on script in this folder; limits runs first in the
    // host's own shell (a file size limit, a trap), so the transcript that
    // a pipe carries out is not subject to them.
    HostRun run(const std::string& script, const std::string& limits = "") const {
        // The host's output goes through cat, so out.txt is not written under the limits. pipefail
        // passes on the host's status, where cat alone would report 0. The parentheses keep limits
        // and traps inside a subshell, and exec puts the host in its place, so it inherits them.
        // Status 90 marks a folder that could not be entered.
        write("run.sh", "set -o pipefail\ncd '" + folder() + "' || exit 90\n( " + limits + "\nexec '" +
                            TAVRIN_HOST_BINARY + "' --drive-c '" + folder() + "/drive_c' --script '" + script +
                            "' ) 2>err.txt | cat >out.txt\n");
        // The script is run by bash by name because not every sh knows pipefail.
        return cli_support::run_shell("bash '" + folder() + "/run.sh'", folder());
    }
};

TEST(ExportCli, TheLayoutsScriptWritesEveryLayoutAndFormExactly) {
    Workplace place;
    const HostRun run = place.run(e2e("export_layouts"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The module's failures appear in the transcript as "; error: ...", so the plain word is
    // enough to find one.
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    // Lines in number order, ties last selected first, 0 and -3 nowhere.
    const std::string numbered_tail = "5,2.000000,1.000000,3.000000,TREE\n6,0.000000,-0.500000,2.000000,\n";
    EXPECT_EQ(read_file(place / "pnezd_comma.asc"), numbered_tail);  // the longer first export replaced
    // PNEZD puts northing, the y value, before easting: the point at x 1, y 2, z 3 is written as 5
    // 2 1 3. Point 6 has no description, yet the separator before it is still written, which
    // leaves a blank at the end of its line.
    EXPECT_EQ(read_file(place / "pnezd_space.asc"),
              "1 0.000000 10.000000 0.000000 A\n2 0.000000 20.000000 0.000000 B\n3 0.000000 30.000000 0.000000 C\n"
              "4 0.000000 41.000000 0.000000 SECOND4\n4 0.000000 40.000000 0.000000 FIRST4\n"
              "5 2.000000 1.000000 3.000000 TREE\n6 0.000000 -0.500000 2.000000 \n");
    // Only the two middle columns change places against PNEZD, so point 5 now reads 5, 1, 2, 3.
    // The order of the lines stays the same.
    EXPECT_EQ(read_file(place / "penzd_comma.asc"),
              "1,10.000000,0.000000,0.000000,A\n2,20.000000,0.000000,0.000000,B\n3,30.000000,0.000000,0.000000,C\n"
              "4,41.000000,0.000000,0.000000,SECOND4\n4,40.000000,0.000000,0.000000,FIRST4\n"
              "5,1.000000,2.000000,3.000000,TREE\n6,-0.500000,0.000000,2.000000,\n");
    EXPECT_EQ(read_file(place / "penzd_space.asc"),
              "1 10.000000 0.000000 0.000000 A\n2 20.000000 0.000000 0.000000 B\n3 30.000000 0.000000 0.000000 C\n"
              "4 41.000000 0.000000 0.000000 SECOND4\n4 40.000000 0.000000 0.000000 FIRST4\n"
              "5 1.000000 2.000000 3.000000 TREE\n6 -0.500000 0.000000 2.000000 \n");
    // Without number and description the order can be seen only from the coordinates: 41 still
    // comes before 40, as for the two points numbered 4 above.
    EXPECT_EQ(read_file(place / "xyz_comma.asc"),
              "10.000000,0.000000,0.000000\n20.000000,0.000000,0.000000\n30.000000,0.000000,0.000000\n"
              "41.000000,0.000000,0.000000\n40.000000,0.000000,0.000000\n1.000000,2.000000,3.000000\n"
              "-0.500000,0.000000,2.000000\n");
    EXPECT_EQ(read_file(place / "xyz_space.asc"),
              "10.000000 0.000000 0.000000\n20.000000 0.000000 0.000000\n30.000000 0.000000 0.000000\n"
              "41.000000 0.000000 0.000000\n40.000000 0.000000 0.000000\n1.000000 2.000000 3.000000\n"
              "-0.500000 0.000000 2.000000\n");
}

// The report starts with a line end and each line brings its own in front, so the file has none
// after its last line.
const std::string listed_header_northing =
    "\n  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION"
    "\n  ----      --------      -------       ---------     -----------";
const std::string listed_header_easting =
    "\n  NO.       EASTING      NORTHING      ELEVATION     DESCRIPTION"
    "\n  ----      -------      --------      ---------     -----------";

TEST(ExportCli, TheListingScriptsWriteTheReportsAtDriveC) {
    struct Case {
        const char* script;
        std::string report;
    };
    // The number is set right-aligned in 6 places after one blank. 100000 just fills them, and
    // 1234567 is written whole, which pushes the rest of its line one place to the right. The two
    // reports swap the coordinate columns and leave four or three blanks before the description.
    const Case cases[] = {
        {"export_listnode", listed_header_northing +
                                "\n      5    567.250000   1234.500000     10.000000    TREE"
                                "\n      9  99999.999000 100000.000000     99.000000    "
                                "\n     10      10.000000      -5.500000      0.000000    MH.STORM"
                                "\n  99999  10000.000000  99999.000000   9999.000000    "
                                "\n 100000    100.000000     10.000000   1000.000000    FH 6IN"
                                "\n 1234567      0.000000      0.000000      0.000000    WIDE"},
        {"export_listnode2", listed_header_easting +
                                 "\n      5   1234.500000    567.250000     10.000000   TREE"
                                 "\n      9 100000.000000  99999.999000     99.000000   "
                                 "\n     10      -5.500000      10.000000      0.000000   MH.STORM"
                                 "\n  99999  99999.000000  10000.000000   9999.000000   "
                                 "\n 100000     10.000000    100.000000   1000.000000   FH 6IN"
                                 "\n 1234567      0.000000      0.000000      0.000000   WIDE"},
    };
    for (const Case& c : cases) {
        // Both scripts write drive_c/nodelist.txt, so each case needs its own folder, or the
        // second could be checked against the report of the first.
        Workplace place;
        const HostRun run = place.run(e2e(c.script));
        EXPECT_EQ(run.status, 0) << c.script << run.err;
        EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(place / "drive_c/nodelist.txt"), c.report) << c.script;
    }
}

TEST(ExportCli, TheFailuresScriptReportsEachAndWritesOnlyTheLastFile) {
    Workplace place;
    const HostRun run = place.run(e2e("export_failures"));
    EXPECT_EQ(run.status, 6) << run.err;
    // The nil after the message is the value of the call: the command ends there and the script
    // goes on with its next line.
    const std::string no_points = "; error: There are no points in the drawing!\nnil\n";
    const auto first = run.out.find(no_points);
    // The test must stop here if nothing was found, since npos + 1 is 0 and the second search
    // would start again from the beginning.
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(no_points, first + 1), std::string::npos) << "listnode as well";
    EXPECT_NE(run.out.find("; error: Unable to open file missing/out.asc for writing: No such file or directory\nnil\n"),
              std::string::npos)
        << run.out;
    struct stat status;
    // stat returns 0 for a file that exists, so a nonzero result means that the failed command
    // left no file behind.
    EXPECT_NE(stat((place / "kept.asc").c_str(), &status), 0);
    EXPECT_NE(stat((place / "drive_c/nodelist.txt").c_str(), &status), 0);
    EXPECT_EQ(read_file(place / "written.asc"), "5 2.000000 1.000000 3.000000 TREE\n");
}

TEST(ExportCli, AFullDiskOrAFileSizeLimitIsReportedAndTheOldFilesKept) {
    Workplace place;
    // Writing to this device fails with "No space left on device". An ordinary file of that name
    // would take the export, and the test would prove nothing.
    ASSERT_TRUE(testing_support::is_character_device("/dev/full"));
    // The dialog gives a name without a dot the extension: reach the device
    // through a link with one.
    ASSERT_EQ(symlink("/dev/full", (place / "full.asc").c_str()), 0);
    std::ofstream(place / "old.asc") << "old content\n";
    std::ofstream(place / "drive_c/nodelist.txt") << "old report";
    std::string script;
    // Three coordinates with six decimals and a character after each take at least 27 bytes, so
    // 3000 lines come to 81000 bytes or more, above the limit of 64 * 1024 = 65536.
    for (int n = 1; n <= 3000; ++n) {
        script += testing_support::node_script(std::to_string(n), std::to_string(n) + ",0,0", "0.00", "POINT");
    }
    script += "(kvexprtz1)\nALL\n\nfull.asc\n1\n(kvexprtz2)\nALL\n\nold.asc\n2\n(listnode)\nALL\n\n";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the host reads it.
    std::ofstream(place / "limited.scr") << script;
    // Files of at most 64 blocks of 1024 bytes: 3000 lines do not fit.
    const HostRun run = place.run(place / "limited.scr", "trap '' XFSZ; ulimit -f 64");
    EXPECT_EQ(run.status, 6) << run.err;
    // The three are the two exports and the listing; the 3000 inserts before them must all
    // succeed.
    EXPECT_NE(run.err.find("tavrin-host: 3 commands failed; the first, at line "), std::string::npos) << run.err;
    // On failure only the last 2000 characters are shown, as the transcript of 3000 inserts comes
    // before the part that matters.
    EXPECT_NE(run.out.find("; error: Unable to write file full.asc: No space left on device"), std::string::npos)
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    EXPECT_NE(run.out.find("; error: Unable to write file old.asc: File too large"), std::string::npos);
    EXPECT_NE(run.out.find("/drive_c/nodelist.txt: File too large"), std::string::npos);
    EXPECT_EQ(read_file(place / "old.asc"), "old content\n");
    EXPECT_EQ(read_file(place / "drive_c/nodelist.txt"), "old report");
    // The export went through a link to the device, which must still be a device and not have been
    // replaced by a file.
    EXPECT_TRUE(testing_support::is_character_device("/dev/full"));
}

}  // namespace
