// The listing report: the pad rule, the two reports' exact lines, the
// leading line end and the missing trailing one, and failed runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "export/listing.h"
#include "support/files.h"
#include "support/host_fixture.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// The pad shrinks by one space for each digit before the point, from six below 10 to one from
// 100000 on. 9.9999999 prints as 10.000000 but is below 10, so it gets six; a negative value is
// below 10 too, so -123456 gets six whatever its length.
TEST(ColumnPad, FollowsTheStoredValueNotItsPrintedText) {
    struct Case {
        double value;
        std::size_t spaces;
    };
    const Case cases[] = {{9, 6},      {10, 5},        {99, 5},          {100, 4},       {999.999, 4},
                          {1000, 3},   {9999.5, 3},    {10000, 2},       {99999, 2},     {99999.999, 2},
                          {100000, 1}, {1234567, 1},   {-5.5, 6},        {9.9999999, 6}, {0, 6},
                          {-123456, 6}};
    for (const Case& c : cases) EXPECT_EQ(std::string(exporting::column_pad(c.value)), std::string(c.spaces, ' ')) << c.value;
}

// The columns' values are written without snprintf below 1e10: the same
// characters as "%f" there, and "%.6e" from it on.
TEST(ColumnValue, WritesFixedDecimalsBelowTheLimitAndExponentsFromIt) {
    // Chosen for the edges: 0.0078125 is exactly 1/128, so six decimals fall on a tie;
    // 9999999999.999998 is the last double below 1e10; and the smallest value above zero prints as
    // plain zeros with its sign lost to nothing.
    const double values[] = {0.0078125, -0.0078125, 5000.5945, -0.0, 9999999999.999998, -9999999999.999998,
                             1e10, -1e10, 1e300, HUGE_VAL, std::nan(""), 4.9e-324, 123456.0000005};
    for (const double value : values) {
        char want[64];
        // NaN fails the comparison and so takes the exponent form with the infinities, where
        // printf writes a word instead of digits.
        std::snprintf(want, sizeof want, std::fabs(value) < 1e10 ? "%f" : "%.6e", value);
        EXPECT_STREQ(exporting::column_value(value).text, want) << value;
    }
}

// Lines open with their line end instead of closing with it, so a report is this text with whole
// point lines appended, and its last line stays open.
const std::string header1 =
    "\n  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION"
    "\n  ----      --------      -------       ---------     -----------";
const std::string header2 =
    "\n  NO.       EASTING      NORTHING      ELEVATION     DESCRIPTION"
    "\n  ----      -------      --------      ---------     -----------";

// folder comes before drive_c because drive_c needs its path. The listing commands ask for no file
// name, so report() reads the one fixed name on drive C.
class ListingTest : public testing_support::HostTest {
protected:
    testing_support::TempFolder folder{"tavrin-export"};
    testing_support::DriveC drive_c{folder.path().string()};
    std::string report() const { return read_file(folder / "nodelist.txt"); }
};

TEST_F(ListingTest, BothReportsListThePointsInNumberOrderInFixedColumns) {
    start("ALL\n\nALL\n\n");
    // Shows the pad rule in a row: 100000 gets one space and 99999.999 two, which line up, while
    // 9.9999999 gets six and prints as 10.000000, one column too wide.
    place_node("1234567", 99999.999, 100000, 9.9999999, "", "");
    place_node("5", 1234.5, 567.25, 10, "", "TREE");
    place_node("-2", 1, 1, 1, "", "NEVER");
    // 33 characters is over the longest description, so the column stays empty but the spaces
    // before it remain.
    place_node("10", -5.5, 0, 0, "", std::string(33, 'X'));
    EXPECT_EQ(call("listnode"), 1);
    EXPECT_EQ(report(), header1 +
                            "\n      5    567.250000   1234.500000     10.000000    TREE"
                            "\n     10      0.000000      -5.500000      0.000000    "
                            "\n 1234567 100000.000000  99999.999000      10.000000    ");
    // Against listnode, x and y change places and the description follows three spaces instead of
    // four.
    EXPECT_EQ(call("listnode2"), 1);
    // The second run replaces the first report whole.
    EXPECT_EQ(report(), header2 +
                            "\n      5   1234.500000    567.250000     10.000000   TREE"
                            "\n     10      -5.500000      0.000000      0.000000   "
                            "\n 1234567  99999.999000 100000.000000      10.000000   ");
    EXPECT_EQ(output().find("error"), std::string::npos) << output();
}

// An elevation of 1e300 was written with its 301 digits, and the report's
// columns with it.
TEST_F(ListingTest, AValueBeyondAnySurveyKeepsItsColumnInExponentForm) {
    start("ALL\n\n");
    // The pad still goes by the value: 1e300 gets one space and -1e12, being below 10, six.
    place_node("3", 1e300, 2, -1e12, "", "BIG");
    // 9999999999.5 is just under the limit and keeps its decimals; 1e10 is the first value in
    // exponent form.
    place_node("4", 9999999999.5, 0, 1e10, "", "EDGE");
    EXPECT_EQ(call("listnode"), 1);
    EXPECT_EQ(report(), header1 +
                            "\n      3      2.000000 1.000000e+300      -1.000000e+12    BIG"
                            "\n      4      0.000000 9999999999.500000 1.000000e+10    EDGE");
}

// The lines are made in blocks written whole: a report of many blocks, its
// values of every width and its descriptions blanked of line ends, is what
// the report's format gives line by line.
TEST_F(ListingTest, AReportOfManyBlocksIsItsFormatLineByLine) {
    start("ALL\n\n");
    const double values[] = {0, -0.5, 9.9999999, 10, 567.25, 99999.999, 100000, 123456.789, -4321.0625,
                             9999999999.5, 1e10, -3e12};
    const char* const descriptions[] = {"", "TREE 12IN", "A\rB\nC"};
    constexpr int count = 1500;  // about 90 KiB of lines
    std::string want = header1;
    // One more than the count, so that a point's number is its index; entry 0 stays unused.
    std::vector<std::string> lines(count + 1);
    // States the column rule separately with snprintf, as a measure for the report's own number
    // writing.
    const auto column = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, std::fabs(value) < 1e10 ? "%s%f" : "%s%.6e", exporting::column_pad(value),
                      value);
        return std::string(text);
    };
    for (int k = 0; k < count; ++k) {
        const int number = count - k;  // placed last first, listed first first
        // x and y together run through all 144 pairs of values, and the step of 7 shares no factor
        // with 12, so z meets each value too. The factor 1.5 lifts 9999999999.5 over the limit
        // into exponent form.
        const double x = values[k % 12], y = values[(k / 12) % 12] * 1.5, z = values[(k * 7) % 12];
        const std::string description = k == 0 ? std::string(32, 'D') : descriptions[k % 3];
        place_node(std::to_string(number), x, y, z, "", description);
        std::string blanked = description;
        // One blank for each line end character, so A\rB\nC becomes A B C with its length kept and
        // the report gets no extra line.
        for (char& c : blanked) c = c == '\r' || c == '\n' ? ' ' : c;
        lines[number] = "\n" + std::string(exporting::column_pad(number)) + std::to_string(number) + column(y) +
                        column(x) + column(z) + "    " + blanked;
    }
    for (int number = 1; number <= count; ++number) want += lines[number];
    EXPECT_EQ(call("listnode"), 1);
    EXPECT_EQ(report(), want);
}

TEST_F(ListingTest, WithNoPointNumberedOneOrMoreTheReportIsTheHeaderAlone) {
    start("ALL\n\n");
    // Selecting a point is enough for the run to go on with status 1, even though that point is
    // never listed; an empty selection is the error.
    place_node("0", 1, 2, 3, "", "ZERO");
    EXPECT_EQ(call("listnode"), 1);
    EXPECT_EQ(report(), header1);
}

TEST_F(ListingTest, NothingSelectedOrACancelLeavesTheReportUntouched) {
    write_file(folder / "nodelist.txt", "earlier report");
    // The first empty line ends the selection of listnode with nothing in it; the ^C then cancels
    // that of listnode2. Hence status 3 for one and 1 for the other.
    start("\n^C\n");
    place_node("1", 0, 0, 0);
    EXPECT_EQ(call("listnode"), 3);
    EXPECT_NE(output().find("; error: There are no points in the drawing!"), std::string::npos);
    EXPECT_EQ(call("listnode2"), 1);
    EXPECT_EQ(report(), "earlier report");
    EXPECT_EQ(folder.entries(), "nodelist.txt");
}

TEST_F(ListingTest, AReportThatCannotBeWrittenIsReportedAndTheDeviceLeftADevice) {
    // The report's name made a link to a full device, then a folder.
    ASSERT_EQ(symlink("/dev/full", (folder / "nodelist.txt").c_str()), 0);
    start("ALL\n\nALL\n\n");
    place_node("1", 0, 0, 0, "", "A");
    EXPECT_EQ(call("listnode"), 3);
    EXPECT_NE(output().find("; error: Unable to write file " + folder.path().string() + "/nodelist.txt: No space left on device"),
              std::string::npos)
        << output();
    EXPECT_TRUE(testing_support::is_character_device("/dev/full"));

    // Removes the link, not the device, and has to come first because mkdir refuses a name that is
    // taken.
    ASSERT_EQ(unlink((folder / "nodelist.txt").c_str()), 0);
    ASSERT_EQ(mkdir((folder / "nodelist.txt").c_str(), 0755), 0);
    EXPECT_EQ(call("listnode2"), 3);
    EXPECT_NE(output().find("Unable to open file " + folder.path().string() + "/nodelist.txt for writing: Is a directory"),
              std::string::npos)
        << output();
}

}  // namespace
