// The line library's lines and codes, and the strings found from what the
// crew typed and from the geometry, on small surveys whose strings are
// known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "linework/library.h"
#include "linework/strings.h"

namespace {

using linework::LineCode;
using linework::LinePoint;
using linework::LineString;
using linework::Mark;

linework::LineLibrary library_of(const std::vector<std::string>& codes) {
    linework::LineLibrary library;
    for (const std::string& code : codes) {
        library.index.emplace(code, static_cast<int>(library.styles.size()));
        library.styles.push_back({code, code, 7, "CONTINUOUS", false});
    }
    return library;
}

TEST(LineCode, FirstWordNamesTheCodeAndSecondTheMark) {
    const linework::LineLibrary library = library_of({"EP", "CL", "CURB.TOP", "DITCH2"});
    struct Case {
        const char* description;
        int code;
        long string;
        Mark mark;
    } cases[] = {
        {"EP", 0, -1, Mark::none},
        {"ep", 0, -1, Mark::none},
        {"EP B", 0, -1, Mark::begin},
        {"EP e", 0, -1, Mark::end},
        {"CL CL", 1, -1, Mark::close},
        {"EP12", 0, 12, Mark::none},
        {"EP3 B ASPHALT", 0, 3, Mark::begin},
        {"CURB.TOP", 2, -1, Mark::none},
        {"DITCH2", 3, -1, Mark::none},   // a code of the library that ends in a digit is taken whole
        {"EP OLD", 0, -1, Mark::none},   // a second word that is no mark says nothing
        {"  EP  E ", 0, -1, Mark::end},
        {"ep\tcl", 0, -1, Mark::close},
        {"EP BE", 0, -1, Mark::none},    // a mark is the whole word
        {"EPX", -1, -1, Mark::none},
        {"12", -1, -1, Mark::none},      // digits alone name no code
        {"EP1234567890", -1, -1, Mark::none},  // too many digits for a string number
        {"", -1, -1, Mark::none},
        {"TREE 12IN", -1, -1, Mark::none},
    };
    for (const Case& c : cases) {
        const LineCode found = linework::line_code_of(library, c.description);
        EXPECT_EQ(found.code, c.code) << c.description;
        if (found.code < 0) continue;
        EXPECT_EQ(found.string, c.string) << c.description;
        EXPECT_EQ(found.mark, c.mark) << c.description;
    }
}

// Points numbered from 1 in the order given, all of code 0 unless marked.
std::vector<LinePoint> numbered(const std::vector<LinePoint>& given) {
    std::vector<LinePoint> points = given;
    for (std::size_t k = 0; k < points.size(); ++k) {
        points[k].number = static_cast<std::int32_t>(k + 1);
        if (points[k].code < 0) points[k].code = 0;
    }
    return points;
}

LinePoint at(double x, double y, Mark mark = Mark::none, long string = -1, int code = -1) {
    LinePoint p;
    p.x = x;
    p.y = y;
    p.mark = mark;
    p.string = string;
    p.code = code;
    return p;
}

// The strings as lists of point numbers, and which were closed.
std::vector<std::vector<int>> numbers_of(const std::vector<LinePoint>& points, const std::vector<LineString>& strings) {
    std::vector<std::vector<int>> result;
    for (const LineString& string : strings) {
        std::vector<int> numbers;
        for (const std::uint32_t index : string.points) numbers.push_back(points[index].number);
        result.push_back(numbers);
    }
    return result;
}

std::vector<std::vector<int>> found(const std::vector<LinePoint>& points) {
    return numbers_of(points, linework::find_strings(points, linework::derive_reach(points)));
}

// Both edges of a road of width shot at each station, left then right, or
// in the order each station's flag says.
std::vector<LinePoint> ladder(int stations, double step, double width, bool zigzag) {
    std::vector<LinePoint> given;
    for (int s = 0; s < stations; ++s) {
        const LinePoint left = at(0, s * step), right = at(width, s * step);
        const bool right_first = zigzag && s % 2 == 1;
        given.push_back(right_first ? right : left);
        given.push_back(right_first ? left : right);
    }
    return numbered(given);
}

TEST(Strings, EdgesShotAcrossTheRoadBecomeOneStringEach) {
    struct Case {
        double step, width;
        bool zigzag;
    } cases[] = {{25, 30, false}, {25, 30, true}, {20, 7, false}, {20, 7, true}, {10, 40, false}};
    for (const Case& c : cases) {
        const std::vector<LinePoint> points = ladder(8, c.step, c.width, c.zigzag);
        std::vector<std::vector<int>> left, right;
        std::vector<int> l, r;
        for (const LinePoint& p : points) (p.x == 0 ? l : r).push_back(p.number);
        EXPECT_EQ(found(points), (std::vector<std::vector<int>>{l, r}))
            << "step " << c.step << ", width " << c.width << (c.zigzag ? ", zigzag" : "");
    }
}

TEST(Strings, AGapLongerThanTheCrewsStepsBreaksTheString) {
    std::vector<LinePoint> given;
    for (int s = 0; s < 6; ++s) given.push_back(at(0, s * 10));
    for (int s = 0; s < 6; ++s) given.push_back(at(0, 200 + s * 10));
    const std::vector<LinePoint> points = numbered(given);
    EXPECT_EQ(found(points), (std::vector<std::vector<int>>{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
}

TEST(Strings, ACurveIsFollowedAndNoStringDoublesBack) {
    // Shots every 10 along a circle of radius 40, a quarter and more; then
    // one behind the last and off to the side, which starts a string of its
    // own.
    std::vector<LinePoint> given;
    for (int s = 0; s < 9; ++s) {
        const double a = s * 0.25;
        given.push_back(at(40 * std::cos(a), 40 * std::sin(a)));
    }
    const LinePoint& last = given.back();
    const double ux = -std::sin(2.0), uy = std::cos(2.0);  // the heading at the last shot
    given.push_back(at(last.x - 3 * ux - 8 * uy, last.y - 3 * uy + 8 * ux));
    const std::vector<LinePoint> points = numbered(given);
    EXPECT_EQ(found(points), (std::vector<std::vector<int>>{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10}}));
}

TEST(Strings, TypedNumbersAndMarksDecideWhateverTheGeometry) {
    // EP1 and EP2 zigzag across each other; in code 1 B starts a string
    // beside an open one, and E ends it, so that the point after joins
    // neither; CL closes a string round a corner.
    const std::vector<LinePoint> points = numbered({
        at(0, 0, Mark::none, 1), at(0, 10, Mark::none, 2), at(10, 10, Mark::none, 1), at(10, 0, Mark::none, 2),
        at(100, 0, Mark::none, -1, 1), at(110, 0, Mark::none, -1, 1), at(100, 30, Mark::begin, -1, 1),
        at(110, 30, Mark::end, -1, 1), at(120, 30, Mark::none, -1, 1),
        at(300, 0, Mark::none, -1, 2), at(310, 0, Mark::none, -1, 2), at(317, 7, Mark::none, -1, 2),
        at(317, 17, Mark::none, -1, 2), at(310, 24, Mark::none, -1, 2), at(300, 24, Mark::close, -1, 2),
    });
    const std::vector<LineString> strings = linework::find_strings(points, linework::derive_reach(points));
    EXPECT_EQ(numbers_of(points, strings),
              (std::vector<std::vector<int>>{{1, 3}, {2, 4}, {5, 6}, {7, 8}, {9}, {10, 11, 12, 13, 14, 15}}));
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[0].string, 1);
    EXPECT_EQ(strings[1].string, 2);
    EXPECT_TRUE(strings[5].closed);
    EXPECT_FALSE(strings[2].closed);
    EXPECT_FALSE(strings[4].typed);  // point 9, after the E, joined nothing the crew typed
}

TEST(Strings, ParallelStringsShotTogetherStayApart) {
    // Three strings 4 apart (a curb, an edge, a ditch) shot in turn every
    // 20: each point goes to the string it lies on, not the nearest end.
    std::vector<LinePoint> given;
    for (int s = 0; s < 10; ++s) {
        for (int k = 0; k < 3; ++k) given.push_back(at(k * 4.0, s * 20.0));
    }
    const std::vector<LinePoint> points = numbered(given);
    const std::vector<std::vector<int>> strings = found(points);
    ASSERT_EQ(strings.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        for (std::size_t s = 0; s < strings[static_cast<std::size_t>(k)].size(); ++s)
            EXPECT_EQ(strings[static_cast<std::size_t>(k)][s], static_cast<int>(s) * 3 + k + 1);
    }
}

TEST(Strings, AStringLeftBehindIsNotTakenUpAgain) {
    // A road shot south to north, then a side road whose first shot lies
    // within reach of the road's last point, long after it.
    std::vector<LinePoint> given;
    for (int s = 0; s < 10; ++s) given.push_back(at(0, s * 10));
    for (int k = 0; k < 30; ++k) given.push_back(at(500 + k * 10, 500, Mark::none, -1, 1));
    for (int s = 0; s < 5; ++s) given.push_back(at(5 + s * 10, 100));
    const std::vector<LinePoint> points = numbered(given);
    const std::vector<std::vector<int>> strings = found(points);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0].size(), 10u);
    EXPECT_EQ(strings[1].size(), 5u);
    EXPECT_EQ(strings[1].front(), 41);
}

TEST(Strings, TheSameWhereverTheSurveyLies) {
    // Three parallel strings shot in turn round a bend, moved whole: across
    // the origin, to where the grid's cells are numbered past 2^32, and by
    // amounts that put its cells' borders elsewhere among the points. The
    // strings a point may join lie in the cells around it, whatever those
    // cells are numbered.
    std::vector<LinePoint> given;
    for (int s = 0; s < 24; ++s) {
        const double a = s < 12 ? 0 : (s - 12) * 0.125;
        for (int k = 0; k < 3; ++k) {
            const double r = 200 + k * 4.0;
            given.push_back(s < 12 ? at(200 - r, s * 15.0 - 165) : at(200 - r * std::cos(a), r * std::sin(a)));
        }
    }
    const std::vector<LinePoint> points = numbered(given);
    const std::vector<std::vector<int>> strings = found(points);
    ASSERT_EQ(strings.size(), 3u);
    for (const double dx : {0.0, -1000.0, 37.25, -123456.5, 3e11, -3e11}) {
        for (const double dy : {0.0, 512.0, -77.75, 4e11}) {
            std::vector<LinePoint> moved = points;
            for (LinePoint& p : moved) {
                p.x += dx;
                p.y += dy;
            }
            EXPECT_EQ(found(moved), strings) << "moved by " << dx << ", " << dy;
        }
    }
}

}  // namespace
