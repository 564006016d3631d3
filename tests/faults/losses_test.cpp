// What the writers of points and the numbering scans cannot carry through,
// and must say: numbers outside the 32-bit range (once written as
// 2147483647, two points with one wrong number), descriptions too long for
// the file formats (once written empty without a word), and a selection
// the host could not make (once taken for an empty drawing, so that getnum
// answered 1 and kvimprtxyz numbered from 1 over existing points).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/commands/host.h"
#include "support/files.h"
#include "support/host_fixture.h"

namespace {

using hostsim::Call;
using testing_support::exists;
using testing_support::read_file;

struct Node {
    const char* number;
    double x;
    const char* description;
};

// A drawing of these nodes, in this order (so selected in it).
const std::vector<Node> wide_numbers = {
    {"5", 1, "KEPT"}, {"99999999999", 2, "BIG"}, {"4294967297", 3, "WRAPS"}, {"-99999999999", 4, "NEGATIVE"},
    {"2147483647", 5, "TOP"}};
const std::string long_description(33, 'L');
const std::vector<Node> long_descriptions = {
    {"1", 1, "SHORT"}, {"2", 2, long_description.c_str()}, {"3", 3, long_description.c_str()}};

const std::string out_of_range_note =
    "\nSkipped 3 point nodes numbered outside the range of point numbers, -2147483648 to 2147483647.";
const std::string by_northing =
    "\n  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION"
    "\n  ----      --------      -------       ---------     -----------";

struct Case {
    const char* name;
    std::vector<Node> nodes;
    const char* function;
    const char* answers;         // "@" stands for the test's folder
    const char* file;            // the file written, in the folder; nullptr: none
    std::string content;         // what it holds
    std::string message;         // the exact message, in the output once
    int status = 1;              // the link status
    const char* value = "nil";   // what a LISP call hands back
    int selection_status = 0;    // not 0: the first sds_ssget answers this
    std::size_t placed = 0;      // entities the run adds to model space
};

class Losses : public testing_support::HostTest {
protected:
    testing_support::TempFolder folder{"tavrin-losses"};
    testing_support::DriveC drive_c{folder.path().string()};
};

TEST_F(Losses, EveryLossIsToldOnceAndTheFilesHoldOnlyWhatTheyCan) {
    const Case cases[] = {
        {"export skips numbers out of range", wide_numbers, "kvexprtz1", "ALL\n\n@/a.asc\n1\n", "a.asc",
         "5,0.000000,1.000000,0.000000,KEPT\n2147483647,0.000000,5.000000,0.000000,TOP\n", out_of_range_note},
        {"XYZ export skips them too", wide_numbers, "kvexprtz3", "ALL\n\n@/a.asc\n2\n", "a.asc",
         "1.000000 0.000000 0.000000\n5.000000 0.000000 0.000000\n", out_of_range_note},
        {"listing skips them", wide_numbers, "listnode", "ALL\n\n", "nodelist.txt",
         by_northing + "\n      5      0.000000      1.000000      0.000000    KEPT"
                       "\n 2147483647      0.000000      5.000000      0.000000    TOP",
         out_of_range_note},
        {"export tells of long descriptions", long_descriptions, "kvexprtz2", "ALL\n\n@/a.asc\n1\n", "a.asc",
         "1,1.000000,0.000000,0.000000,SHORT\n2,2.000000,0.000000,0.000000,\n3,3.000000,0.000000,0.000000,\n",
         "\n2 descriptions longer than 32 characters were written empty."},
        {"listing tells of one", {{"7", 1, long_description.c_str()}}, "listnode", "ALL\n\n", "nodelist.txt",
         by_northing + "\n      7      0.000000      1.000000      0.000000    ",
         "\n1 description longer than 32 characters was written empty."},
        {"an XYZ export writes no description to lose", long_descriptions, "kvexprtz3", "ALL\n\n@/a.asc\n1\n",
         "a.asc", "1.000000,0.000000,0.000000\n2.000000,0.000000,0.000000\n3.000000,0.000000,0.000000\n", ""},
        {"a failed selection is no empty drawing to an export", wide_numbers, "kvexprtz1", "", nullptr, "",
         "; error: The points could not be selected: the host refused the selection.", 3, "nil", SDS_REJECT},
        {"nor to getnum", wide_numbers, "getnum", "", nullptr, "",
         "\nThe point nodes of the drawing could not be selected: no next point number is known.", 1, "nil",
         SDS_REJECT},
        {"nor to getcrd", wide_numbers, "getcrd", "", nullptr, "",
         "\nThe point nodes of the drawing could not be selected: no points are handed back.", 1, "nil",
         SDS_REJECT},
        {"nor to kvimprtxyz, which places nothing", wide_numbers, "c:kvimprtxyz", "@/p.xyz\n1\n", nullptr, "",
         "\nThe point nodes of the drawing could not be selected, so the new points cannot be numbered. "
         "Command Terminates.",
         3, "nil", SDS_REJECT},
        {"a cancelled numbering scan places nothing either", {{"4", 1, ""}}, "c:kvimprtxyz", "@/p.xyz\n1\n",
         nullptr, "",
         "\nThe point nodes of the drawing could not be selected, so the new points cannot be numbered. "
         "Command Terminates.",
         3, "nil", SDS_CANCEL},
        {"an empty drawing still numbers from 1", {}, "c:kvimprtxyz", "@/p.xyz\n1\n", nullptr, "", "", 1, "nil",
         SDS_ERROR, 6},
    };
    folder.write("p.xyz", "1,2,3\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answers = c.answers;
        for (auto at = answers.find('@'); at != std::string::npos; at = answers.find('@'))
            answers.replace(at, 1, folder.path().string());
        start(answers);
        for (const Node& node : c.nodes) place_node(node.number, node.x, 0, 0, "0.00", node.description);
        const std::size_t entities = host->drawing().model().size();
        if (c.selection_status != 0) host->fail_call(Call::ssget, 1, c.selection_status);
        const std::string before = output();
        EXPECT_EQ(call(c.function), c.status);
        const std::string said = output().substr(before.size());
        if (!c.message.empty()) {
            const auto at = said.find(c.message);
            EXPECT_NE(at, std::string::npos) << said;
            EXPECT_EQ(said.find(c.message, at + 1), std::string::npos) << "told twice: " << said;
        } else {
            EXPECT_EQ(said.find("\nSkipped"), std::string::npos) << said;
            EXPECT_EQ(said.find("written empty"), std::string::npos) << said;
        }
        if (c.file != nullptr) {
            EXPECT_EQ(read_file(folder / c.file), c.content);
        } else {
            EXPECT_FALSE(exists(folder / "a.asc"));
        }
        EXPECT_EQ(host->last_value(), c.value);
        // An import stopped by the failed scan has placed nothing.
        EXPECT_EQ(host->drawing().model().size(), entities + c.placed);
        TearDown();
        std::remove((folder / "a.asc").c_str());
        std::remove((folder / "nodelist.txt").c_str());
    }
}

// What kvexprtz1 wrote once was read back by kvimprtz1 as two points
// numbered 2147483647: now the file holds the point that fits and nothing
// else, and reading it back gives that point alone.
TEST_F(Losses, AFileWrittenWithSkippedNumbersReadsBackWithoutThem) {
    folder.write("vurovi/dwglib/kvdestd.lbr", "");
    start("ALL\n\n" + (folder / "round.asc") + "\n1\n" + (folder / "round.asc") + "\n1\n");
    for (const Node& node : wide_numbers) place_node(node.number, node.x, 0, 0, "0.00", node.description);
    ASSERT_EQ(call("kvexprtz1"), 1);
    const std::size_t before = host->drawing().model().size();
    ASSERT_EQ(call("c:kvimprtz1"), 1);
    // Two points, each a KVNODE insert with three attributes and an end,
    // and a marker insert.
    EXPECT_EQ(host->drawing().model().size() - before, 2u * 6u);
    EXPECT_EQ(host->failures().count, 0);
}

}  // namespace
