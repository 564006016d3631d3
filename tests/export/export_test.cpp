// The three point file exports: exact lines in every layout and form, the
// order of the lines, what a cancelled or failed run leaves behind, and
// export-then-import round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "hostsim/commands/host.h"
#include "support/files.h"
#include "support/host_fixture.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;
using testing_support::FileSizeLimit;

// Answers for one export: select everything, the file, the keyword.
std::string export_answers(const std::string& path, const std::string& keyword) {
    // The empty line after ALL ends the selection; the path and the keyword follow in the order
    // the run asks for them. Scripts for several runs are these pieces end to end, so one line too
    // many or too few would shift the answers of the later runs.
    return "ALL\n\n" + path + "\n" + keyword + "\n";
}

// Gives each test a new empty folder, so that folder.entries() can name exactly what the runs left
// behind.
class ExportTest : public testing_support::HostTest {
protected:
    // The order of these two members matters: drive_c is built from the folder's path, and since
    // members are destroyed in reverse it is gone before the folder is.
    testing_support::TempFolder folder{"tavrin-export"};
    testing_support::DriveC drive_c{folder.path().string()};
};

// kvexprtz1 writes y before x, kvexprtz2 x before y, and kvexprtz3 the bare coordinates; keyword 1
// separates with commas, 2 with single spaces. Point 5 at (1, 2, 3) thus starts
// 5,2.000000,1.000000 in the first and 5,1.000000,2.000000 in the second. An empty description
// still leaves its separator at the end of the line, as point 6 shows.
TEST_F(ExportTest, EachLayoutAndFormWritesThePointsLinesExactly) {
    struct Case {
        const char* function;
        const char* keyword;
        const char* expected;
    };
    const Case cases[] = {
        {"kvexprtz1", "1", "5,2.000000,1.000000,3.000000,TREE\n6,0.000000,-0.500000,2.000000,\n"},
        {"kvexprtz1", "2", "5 2.000000 1.000000 3.000000 TREE\n6 0.000000 -0.500000 2.000000 \n"},
        {"kvexprtz2", "1", "5,1.000000,2.000000,3.000000,TREE\n6,-0.500000,0.000000,2.000000,\n"},
        {"kvexprtz2", "2", "5 1.000000 2.000000 3.000000 TREE\n6 -0.500000 0.000000 2.000000 \n"},
        {"kvexprtz3", "1", "1.000000,2.000000,3.000000\n-0.500000,0.000000,2.000000\n"},
        {"kvexprtz3", "2", "1.000000 2.000000 3.000000\n-0.500000 0.000000 2.000000\n"},
    };
    std::string script;
    // The host is given its input once, at start, so the answers of all runs are joined beforehand
    // in the order the loop below calls them.
    for (std::size_t k = 0; k < std::size(cases); ++k) script += export_answers(folder / std::to_string(k), cases[k].keyword);
    start(script);
    // Point 6 is placed before point 5, so the expected files show lines sorted by number rather
    // than in drawing order. The texts 7.00 and 3.00 appear in none of them.
    place_node("6", -0.5, 0, 2, "7.00", "");
    place_node("5", 1, 2, 3, "3.00", "TREE");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(std::string(cases[k].function) + " keyword " + cases[k].keyword);
        // A run that ends at a prompt without an answer returns 1 as well, so it is the file's
        // content that proves the export took place.
        EXPECT_EQ(call(cases[k].function), 1);
        // The dialog adds the proposed extension to a name without one.
        EXPECT_EQ(read_file(folder / (std::to_string(k) + ".asc")), cases[k].expected);
    }
    EXPECT_EQ(output().find("error"), std::string::npos) << output();
}

TEST_F(ExportTest, LinesComeInNumberOrderTiesLastSelectedFirstAndNumbersBelowOneNowhere) {
    start(export_answers(folder / "1.asc", "1") + export_answers(folder / "2.asc", "1") +
          export_answers(folder / "3.asc", "1"));
    // Drawing order is selection order: 2, 1, 3, then two points numbered 4.
    place_node("2", 20, 0, 0, "", "B");
    place_node("1", 10, 0, 0, "", "A");
    // 0 here, and -3 and A12 below, are selected with the rest but missing from all three files,
    // since none of them gives a number of one or more.
    place_node("0", 0, 0, 0, "", "ZERO");
    place_node("3", 30, 0, 0, "", "C");
    place_node("-3", -30, 0, 0, "", "NEG");
    place_node("A12", 12, 0, 0, "", "TEXT");
    // The two points numbered 4 differ in x, 40 and 41, so their order can be told even in the
    // kvexprtz3 file, which has neither numbers nor descriptions. The later one must come first.
    place_node("4", 40, 0, 0, "", "FIRST4");
    place_node("4", 41, 0, 0, "", "SECOND4");
    EXPECT_EQ(call("kvexprtz1"), 1);
    EXPECT_EQ(call("kvexprtz2"), 1);
    EXPECT_EQ(call("kvexprtz3"), 1);
    EXPECT_EQ(read_file(folder / "1.asc"),
              "1,0.000000,10.000000,0.000000,A\n2,0.000000,20.000000,0.000000,B\n3,0.000000,30.000000,0.000000,C\n"
              "4,0.000000,41.000000,0.000000,SECOND4\n4,0.000000,40.000000,0.000000,FIRST4\n");
    EXPECT_EQ(read_file(folder / "2.asc"),
              "1,10.000000,0.000000,0.000000,A\n2,20.000000,0.000000,0.000000,B\n3,30.000000,0.000000,0.000000,C\n"
              "4,41.000000,0.000000,0.000000,SECOND4\n4,40.000000,0.000000,0.000000,FIRST4\n");
    // The number still decides the order here, though it is not written: x runs 10, 20, 30 while
    // the drawing has 20 before 10.
    EXPECT_EQ(read_file(folder / "3.asc"),
              "10.000000,0.000000,0.000000\n20.000000,0.000000,0.000000\n30.000000,0.000000,0.000000\n"
              "41.000000,0.000000,0.000000\n40.000000,0.000000,0.000000\n");
}

TEST_F(ExportTest, LongTextsAreHeldWholeAndOverlongDescriptionsWrittenEmpty) {
    // With its extension the name has 204 characters, within the 255 that Linux file systems
    // commonly allow for one name, so the system itself does not refuse it.
    const std::string path = folder / (std::string(200, 'p') + ".asc");
    start(export_answers(path, "1"));
    // 32 characters is the longest description written. One more and the field is left empty, not
    // cut to 32, while the line and its last comma stay.
    place_node("1", 0, 0, 0, "", std::string(32, 'D'));
    place_node("2", 0, 0, 0, "", std::string(33, 'D'));
    EXPECT_EQ(call("kvexprtz1"), 1);
    EXPECT_EQ(read_file(path), "1,0.000000,0.000000,0.000000," + std::string(32, 'D') +
                                   "\n2,0.000000,0.000000,0.000000,\n");
}

TEST_F(ExportTest, AnExistingFileIsReplacedWholeKeepingItsPermissionsAndTheLinkToIt) {
    const std::string real = folder / "real.asc";
    const std::string link = folder / "link.asc";
    // Far longer than the one line that replaces it, so any rest of the old content would show in
    // the comparison below.
    write_file(real, std::string(10000, 'x'));
    // 0640 is neither the 0600 of a file made by mkstemp nor the 0644 a new file gets under the
    // common umask 022, so finding it again means it was carried over.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // The second run goes through the link and uses the other keyword, so its line differs from
    // the first run's; commas in the real file prove that the write reached it.
    start(export_answers(real, "2") + export_answers(link, "1"));
    place_node("9", 1, 2, 3, "", "OLD");
    EXPECT_EQ(call("kvexprtz2"), 1);
    EXPECT_EQ(read_file(real), "9 1.000000 2.000000 3.000000 OLD\n");
    EXPECT_EQ(call("kvexprtz2"), 1);
    EXPECT_EQ(read_file(real), "9,1.000000,2.000000,3.000000,OLD\n");
    struct stat status;
    // lstat looks at the link itself and stat at what it leads to, so both calls are needed: one
    // shows the link was not replaced by a file, the other gives the file's mode.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.entries(), "link.asc real.asc");  // no temporary file left
}

TEST_F(ExportTest, NothingSelectedFailsBeforeAnyPromptAndTouchesNoFile) {
    // An empty line straight away ends the selection with nothing in it. That is an error with
    // status 3, unlike a cancel, which returns 1.
    start("\n");
    place_node("1", 0, 0, 0);
    EXPECT_EQ(call("kvexprtz1"), 3);
    EXPECT_NE(output().find("; error: There are no points in the drawing!"), std::string::npos);
    EXPECT_EQ(output().find("Name of file to create"), std::string::npos);
    EXPECT_EQ(output().find("delineator"), std::string::npos);
    EXPECT_EQ(folder.entries(), "");
}

TEST_F(ExportTest, APromptEndingWithoutAnAnswerWritesNothingAndEndsNormally) {
    const std::string kept = folder / "kept.asc";
    write_file(kept, "before\n");
    // Cancelled at the selection, at the dialog, at the keyword; then the
    // input ends at the keyword prompt.
    start("^C\nALL\n\n^C\nALL\n\n" + kept + "\n^C\nALL\n\n" + kept + "\n");
    place_node("1", 0, 0, 0);
    // Each pass uses up one group of the script: the cancel alone, then ALL with a cancel at the
    // dialog, then the same with a path and a cancel at the keyword, and last a path with no input
    // after it.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(call("kvexprtz3"), 1) << k;
    // Two of the runs had already been given this path, so naming an existing file must not empty
    // it before the keyword is known.
    EXPECT_EQ(read_file(kept), "before\n");
    EXPECT_EQ(folder.entries(), "kept.asc");
    EXPECT_EQ(output().find("error"), std::string::npos) << output();
}

TEST_F(ExportTest, HostCallsThatFailAtThePromptsWriteNothing) {
    // No cell for the dialog's answer is an error; a dialog or keyword prompt
    // the host cannot put is taken as one that ended without an answer.
    struct Case {
        hostsim::Call call;
        int status;
        const char* answers;  // what the run reads after the selection
    };
    // How much input a failing run uses depends on where it stops. A failed newrb or getfiled
    // leaves no dialog answer read, but getkword comes after the dialog, so that run needs a file
    // name to take.
    const Case cases[] = {{hostsim::Call::newrb, 3, ""},
                          {hostsim::Call::getfiled, 1, ""},
                          {hostsim::Call::getkword, 1, "never.asc\n"}};
    std::string script;
    for (const Case& c : cases) script += std::string("ALL\n\n") + c.answers;
    start(script + export_answers(folder / "after.asc", "1"));
    place_node("1", 0, 0, 0, "", "A");
    for (const Case& c : cases) {
        // The failure is set for one run and cleared right after it, so it touches neither the
        // next case nor the export that must succeed at the end.
        host->fail_call(c.call, 1);
        EXPECT_EQ(call("kvexprtz2"), c.status) << hostsim::call_name(c.call);
        host->fail_call(c.call, 0);
    }
    EXPECT_NE(output().find("; error: Unable to allocate buffer"), std::string::npos) << output();
    EXPECT_EQ(folder.entries(), "");
    // The answers were taken in step: the next run writes its file.
    EXPECT_EQ(call("kvexprtz2"), 1);
    EXPECT_EQ(read_file(folder / "after.asc"), "1,0.000000,0.000000,0.000000,A\n");
}

TEST_F(ExportTest, AFileThatCannotBeOpenedIsReportedAndNothingIsCreated) {
    const std::string plain = folder / "plain";
    write_file(plain, "a file, not a folder");
    // The name already has a dot, so the dialog adds no extension and the run meets the folder
    // itself.
    ASSERT_EQ(mkdir((folder / "folder.asc").c_str(), 0755), 0);
    // Three reasons for the open to fail: the parent folder does not exist, the parent is a plain
    // file, and the target is a folder. Each has its own system message, checked below.
    start(export_answers(folder / "missing/out.asc", "1") + export_answers(plain + "/out.asc", "1") +
          export_answers(folder / "folder.asc", "1"));
    place_node("1", 0, 0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(call("kvexprtz1"), 3) << k;
    const std::string text = output();
    EXPECT_NE(text.find("; error: Unable to open file " + folder.path().string() + "/missing/out.asc for writing: No such file"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Unable to open file " + plain + "/out.asc for writing: Not a directory"), std::string::npos);
    EXPECT_NE(text.find("Unable to open file " + folder.path().string() + "/folder.asc for writing: Is a directory"),
              std::string::npos);
    // The folder named missing is not made on the way to the file.
    EXPECT_EQ(folder.entries(), "folder.asc plain");
}

TEST_F(ExportTest, AFolderThatRefusesNewFilesIsReported) {
    // /proc takes no new files, even from root, for whom permission bits
    // alone would not stop the run.
    start(export_answers("/proc/tavrin-export-test.asc", "1"));
    place_node("1", 0, 0, 0);
    EXPECT_EQ(call("kvexprtz1"), 3);
    // The text is compared only up to the colon, so the system's own reason may be any.
    EXPECT_NE(output().find("; error: Unable to open file /proc/tavrin-export-test.asc for writing: "),
              std::string::npos)
        << output();
    EXPECT_FALSE(exists("/proc/tavrin-export-test.asc"));
}

TEST_F(ExportTest, AFullDeviceIsWrittenInPlaceAndTheFailureReported) {
    // Without the device the link below would lead nowhere, and the export would be a different
    // case.
    ASSERT_TRUE(testing_support::is_character_device("/dev/full"));
    // Through a link, since the dialog gives a name without a dot the
    // proposed extension.
    const std::string full = folder / "full.asc";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    start(export_answers(full, "1") + export_answers(full, "2"));
    place_node("1", 0, 0, 0, "", "A");
    // /dev/full can be opened but refuses each write for want of space, so these runs get past the
    // opening and fail later. The message names the link, the path that was answered, not the
    // device.
    EXPECT_EQ(call("kvexprtz1"), 3);
    EXPECT_EQ(call("kvexprtz3"), 3);
    EXPECT_NE(output().find("; error: Unable to write file " + full + ": No space left on device"), std::string::npos)
        << output();
    // A file put in place of its target by renaming would have turned the device into a plain
    // file.
    EXPECT_TRUE(testing_support::is_character_device("/dev/full"));
    EXPECT_EQ(folder.entries(), "full.asc");
}

TEST_F(ExportTest, AWriteThatFailsHalfwayLeavesTheExistingFileAsItWas) {
    const std::string target = folder / "survey.asc";
    const std::string old_content = "1,1.000000,1.000000,1.000000,OLD\n";
    write_file(target, old_content);
    start(export_answers(target, "1") + export_answers(folder / "new.asc", "1"));
    // A line for a number of d digits takes 4d + 31 bytes, 35 for point 1 and 47 for point 2000,
    // which makes 89572 bytes in all. The limit of 16384 is therefore reached with part of the
    // lines already made.
    for (int n = 1; n <= 2000; ++n) place_node(std::to_string(n), n, n, n, "", "POINT");
    {
        FileSizeLimit limit(16384);  // far less than 2000 lines
        // The first run aims at the existing file and the second at a new name; the block then
        // ends the limit before the results are read.
        EXPECT_EQ(call("kvexprtz1"), 3);
        EXPECT_EQ(call("kvexprtz1"), 3);
    }
    EXPECT_NE(output().find("; error: Unable to write file " + target + ": File too large"), std::string::npos)
        << output();
    EXPECT_EQ(read_file(target), old_content);
    EXPECT_EQ(folder.entries(), "survey.asc");  // no temporary, and no half-written new file
}

// The points of a drawing as the readers see them: KVNODE inserts with their
// number and description attributes, in drawing order.
struct Seen {
    std::string number;
    double x, y, z;
    std::string description;
    // Coordinates are compared exactly, without a tolerance, so expected values must be the very
    // doubles that reading the file's decimals gives.
    bool operator==(const Seen& o) const {
        return number == o.number && x == o.x && y == o.y && z == o.z && description == o.description;
    }
};

std::vector<Seen> points_of(hostsim::Drawing& drawing) {
    std::vector<Seen> seen;
    for (const hostsim::EntityId id : drawing.model()) {
        // Group 2 of an INSERT is its block name. Comparing with an optional also covers an entity
        // without that text, which is skipped like any other block.
        if (drawing.type_of(id) != "INSERT" || drawing.text_of(id, 2) != std::optional<std::string_view>("KVNODE")) {
            continue;
        }
        const auto at = drawing.point_of(id, 10).value();
        // The attributes follow their insert: the first is the number and the third the
        // description, with the one between stepped over. A missing one makes value() throw, which
        // fails the test.
        const auto number = drawing.next(id).value();
        const auto description = drawing.next(drawing.next(number).value()).value();
        seen.push_back({std::string(drawing.text_of(number, 1).value()), at[0], at[1], at[2],
                        std::string(drawing.text_of(description, 1).value())});
    }
    return seen;
}

TEST_F(ExportTest, ExportThenImportWithTheMatchingCommandAndFormGivesBackEveryPoint) {
    // drive_c was given this same folder, so the host finds the path as vurovi/dwglib on drive C.
    const std::string library_folder = folder / "vurovi/dwglib";
    ASSERT_EQ(std::system(("mkdir -p '" + library_folder + "'").c_str()), 0);
    write_file(library_folder + "/kvdestd.lbr", "");
    struct Pair {
        const char* exporter;
        const char* importer;
        bool numbered;
    };
    const Pair pairs[] = {{"kvexprtz1", "c:kvimprtz1", true},
                          {"kvexprtz2", "c:kvimprtz2", true},
                          {"kvexprtz3", "c:kvimprtxyz", false}};
    const char* keywords[] = {"1", "2"};
    std::string script;
    // round / 2 picks the pair of commands and round % 2 the keyword, here and in the loop below:
    // round 3 is kvexprtz2 with keyword 2. The import asks for no selection, so its answers are
    // only the path and the keyword.
    for (int round = 0; round < 6; ++round) {
        const std::string path = folder / ("round" + std::to_string(round) + ".asc");
        script += export_answers(path, keywords[round % 2]) + path + "\n" + keywords[round % 2] + "\n";
    }
    start(script);

    // The fixed seed repeats the same points on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(5);
    // Comma and space are among the letters, so descriptions hold the very separators of both
    // forms and must still come back whole.
    const std::string letters = "ABCXYZ0123456789 .,-_/tree";
    for (int round = 0; round < 6; ++round) {
        const Pair& pair = pairs[round / 2];
        SCOPED_TRACE(std::string(pair.exporter) + " keyword " + keywords[round % 2]);
        host->set_drawing(hostsim::template_drawing());
        // Unique numbers placed in a random order, coordinates of six
        // decimals that the files carry exactly, descriptions up to 32.
        std::vector<int> numbers(40);
        // Gives 1, 38, 75 and so on up to 1444. With no number twice, the order of the exported
        // lines is settled by number alone.
        for (int k = 0; k < 40; ++k) numbers[k] = 1 + k * 37;
        std::shuffle(numbers.begin(), numbers.end(), random);
        // Divided by 1e6 this reaches 999999.999999 either way. The quotient is the double nearest
        // to that decimal, the same one that parsing its printed text gives, so x and y return
        // unchanged.
        std::uniform_int_distribution<long long> micro(-999999999999LL, 999999999999LL);
        std::uniform_int_distribution<std::size_t> length(0, 32);
        std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
        std::vector<Seen> expected;
        for (const int n : numbers) {
            std::string description;
            for (std::size_t k = length(random); k > 0; --k) description += letters[letter(random)];
            const double x = micro(random) / 1e6;
            const double y = micro(random) / 1e6;
            // Divided by 1e9, z has up to nine decimals, more than the file holds, so it also
            // tests rounding.
            const double z = micro(random) / 1e9;
            place_node(std::to_string(n), x, y, z, "", description);
            std::string upper = description;
            // Descriptions come back in capitals. The cast keeps toupper from being given a
            // negative char, which is undefined.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // std::to_string prints six decimals as the export does: a z of 1.234567891 becomes
            // 1.234568, and that is what must be read back.
            expected.push_back({std::to_string(n), x, y, std::stod(std::to_string(z)), upper});
        }
        // Left out of the expected points: were it exported, the count below would be 41 instead
        // of 40.
        place_node("0", 5, 5, 5, "", "NEVER");
        // The import places points in the order of the file's lines, which is by number, so the
        // shuffled list is sorted to match.
        std::sort(expected.begin(), expected.end(),
                  [](const Seen& a, const Seen& b) { return std::stoi(a.number) < std::stoi(b.number); });

        ASSERT_EQ(call(pair.exporter), 1);
        // An empty drawing again, so that each point found afterwards can only have come from the
        // file.
        host->set_drawing(hostsim::template_drawing());
        ASSERT_EQ(call(pair.importer), 1) << output();
        std::vector<Seen> back = points_of(host->drawing());
        // Fatal on purpose, since the loop below uses the same index for both lists.
        ASSERT_EQ(back.size(), expected.size());
        for (std::size_t k = 0; k < back.size(); ++k) {
            if (!pair.numbered) {
                // New numbers, no descriptions: the coordinates come back in order.
                expected[k].number = back[k].number;
                expected[k].description = back[k].description;
            }
            EXPECT_EQ(back[k], expected[k]) << k << ": " << back[k].number << " " << back[k].description;
        }
    }
}

}  // namespace
