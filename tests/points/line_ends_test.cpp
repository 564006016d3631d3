// Regressions found by fuzzing the point file readers: line ends of a
// carriage return alone, and NUL bytes, which no description can carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "points/formats.h"
#include "support/files.h"

namespace {

using points::Form;
using points::Layout;
using points::ReadResult;

using testing_support::File;
using testing_support::stream_of;

// Each call's outcome: "N DESCRIPTION" for a point, "bad L" for a bad line.
std::vector<std::string> read_numbered(const std::string& content) {
    File file = stream_of(content);
    points::LineSource source(file.get());
    std::vector<std::string> got;
    for (int guard = 0; guard < 100; ++guard) {
        points::PointLine point;
        const ReadResult read = points::read_point_line(source, Layout::pnezd, Form::comma, point);
        if (read == ReadResult::end_of_file) return got;
        got.push_back(read == ReadResult::point ? std::to_string(point.number) + " " + point.description
                                                : "bad " + std::to_string(source.line));
    }
    ADD_FAILURE() << "reading did not end";
    return got;
}

// A file with carriage returns alone as line ends read as one line: the
// first point took the others into its description.
TEST(PointLineEnds, CarriageReturnAloneEndsALine) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(read_numbered("1,2,3,4,TREE\r2,3,4,5,MH\r"), (Lines{"1 TREE", "2 MH"}));
    EXPECT_EQ(read_numbered("1,2,3,4,TREE\r\n2,3,4,5,MH\n3,1,1,1,FH\r4,1,1,1,CB"),
              (Lines{"1 TREE", "2 MH", "3 FH", "4 CB"}));
    // A carriage return and line feed is one line end, so line numbers of
    // bad lines stay right; two carriage returns are two.
    EXPECT_EQ(read_numbered("1,2,3,4,A\r\nbad\r\rbad\r\n"), (Lines{"1 A", "bad 2", "bad 4"}));

    File file = stream_of("1,2,3\r4,5,6\r");
    points::LineSource source(file.get());
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(points::read_xyz_line(source, Form::comma, x, y, z), ReadResult::point);
    ASSERT_EQ(points::read_xyz_line(source, Form::comma, x, y, z), ReadResult::point);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(points::read_xyz_line(source, Form::comma, x, y, z), ReadResult::end_of_file);
}

// The pair split over two blocks of the reader is still one line end.
TEST(PointLineEnds, PairSplitAcrossBlocksIsOneLineEnd) {
    const points::LineSource probe(nullptr);
    std::string first = "1,2,3,4,";
    first.append(probe.buffer.size() - first.size() - 1, 'X');
    const std::string content = first + "\r\nbad\n";
    const auto got = read_numbered(content);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), first.size() - 8 + 2);  // "1 " and the description
    EXPECT_EQ(got[1], "bad 2");
}

// A NUL byte cut the description short when written back or placed.
TEST(PointLineEnds, LineWithNulIsBad) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(read_numbered(std::string("1,2,3,4,A\0B\n2,2,3,4,C\n", 22)), (Lines{"bad 1", "2 C"}));
    File file = stream_of(std::string("1,2\0,3\n4,5,6\n", 13));
    points::LineSource source(file.get());
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(points::read_xyz_line(source, Form::comma, x, y, z), ReadResult::bad_line);
    EXPECT_EQ(points::read_xyz_line(source, Form::comma, x, y, z), ReadResult::point);
}

}  // namespace
