// A HATCH in the pictures: the loops its style fills by (odd parity, the
// outermost area, islands ignored), told by the loops' flags or, where the
// flags do not tell the levels apart, by their nesting; islands running
// the other way round, so that a fill by the non-zero rule leaves them
// empty; the SVG and the viewer page drawing it as one region.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostsim/dxf/dxf.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/scene.h"
#include "hostsim/pictures/svg.h"

namespace {

// A loop of a hatch: a square of half side `half` about (x, 0), its 92
// flags (the polyline bit added), running counter-clockwise or not.
struct Square {
    int flags;
    double half;
    bool counter_clockwise = true;
    double x = 0;
};

std::string number(double v) { return std::to_string(v); }

std::string hatch_of(int style, const std::vector<Square>& loops, bool solid = true) {
    std::string text = "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n" + std::string(solid ? "1" : "0") +
                       "\n71\n0\n91\n" + std::to_string(loops.size()) + "\n";
    for (const Square& s : loops) {
        text += "92\n" + std::to_string(s.flags | 2) + "\n72\n0\n73\n1\n93\n4\n";
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int n = 0; n < 4; ++n) {
            const int k = s.counter_clockwise ? n : 3 - n;
            text += "10\n" + number(s.x + corners[k][0] * s.half) + "\n20\n" + number(corners[k][1] * s.half) + "\n";
        }
        text += "97\n0\n";
    }
    return text + "75\n" + std::to_string(style) + "\n76\n1\n98\n0\n";
}

std::unique_ptr<hostsim::Drawing> drawing_of(const std::string& entities) {
    const std::string text = "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    std::string error;
    auto drawing = hostsim::read_dxf(text, "hatch.dxf", error);
    EXPECT_NE(drawing, nullptr) << error;
    return drawing;
}

// The shapes of model space.
std::vector<hostsim::Shape> shapes_of(const hostsim::Drawing& drawing) {
    const hostsim::Styles styles(drawing);
    hostsim::ShapeReader reader(drawing, styles);
    std::vector<hostsim::Shape> shapes;
    reader.read(drawing.model(), false, [&](const hostsim::Shape& s) { shapes.push_back(s); }, [] {});
    return shapes;
}

// Twice the signed area of the loop's outline through its vertices.
double doubled_area(const std::vector<double>& p, std::size_t begin, std::size_t end) {
    double area = 0;
    for (std::size_t k = begin; k < end; k += 3) {
        const std::size_t next = k + 3 < end ? k + 3 : begin;
        area += p[k] * p[next + 1] - p[next] * p[k + 1];
    }
    return area;
}

// A kept loop: its half side, and whether it is an island (clockwise).
struct Kept {
    double half;
    bool island;
    bool operator==(const Kept& o) const { return half == o.half && island == o.island; }
};

std::vector<Kept> kept_loops(const hostsim::Shape& region) {
    std::vector<Kept> kept;
    std::size_t begin = 0;
    for (const std::size_t end : region.loop_ends) {
        kept.push_back({std::fabs(region.points[begin]), doubled_area(region.points, begin, end) < 0});
        begin = end;
    }
    return kept;
}

TEST(Hatch, ItsStyleAndItsLoopsFlagsSayWhatIsFilled) {
    constexpr int external = 1, outermost = 16;
    const struct {
        const char* what;
        int style;
        std::vector<Square> loops;
        std::vector<Kept> kept;
    } cases[] = {
        {"odd parity, every loop external as ezdxf writes them", 0,
         {{external, 10}, {external, 6}, {external, 3}},
         {{10, false}, {6, true}, {3, false}}},
        {"odd parity, the islands given clockwise already and the outer clockwise too", 0,
         {{0, 10, false}, {0, 6, false}},
         {{10, false}, {6, true}}},
        {"the outermost area, no flags: by nesting", 1,
         {{0, 10}, {0, 6}, {0, 3}},
         {{10, false}, {6, true}}},
        {"islands ignored, every loop external: by nesting", 2,
         {{external, 10}, {external, 6}, {external, 3}},
         {{10, false}}},
        {"the outermost area by the flags, in any order", 1,
         {{outermost, 6}, {0, 3}, {external, 10}},
         {{6, true}, {10, false}}},
        {"islands ignored by the flags", 2,
         {{outermost, 6}, {external, 10}, {0, 3}},
         {{10, false}}},
    };
    for (const auto& c : cases) {
        const auto drawing = drawing_of(hatch_of(c.style, c.loops));
        ASSERT_NE(drawing, nullptr);
        const auto shapes = shapes_of(*drawing);
        ASSERT_EQ(shapes.size(), 1u) << c.what;
        EXPECT_EQ(shapes[0].kind, hostsim::Shape::Kind::region) << c.what;
        EXPECT_TRUE(shapes[0].solid) << c.what;
        EXPECT_EQ(kept_loops(shapes[0]), c.kept) << c.what;
    }
}

TEST(Hatch, AnIslandOfArcsIsTurnedWithItsBulges) {
    // A circle of two half circles counter-clockwise, in a square: its
    // chords enclose nothing, its arcs do.
    const std::string hatch =
        "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n71\n0\n91\n2\n"
        "92\n3\n72\n0\n73\n1\n93\n4\n10\n-10\n20\n-10\n10\n10\n20\n-10\n10\n10\n20\n10\n10\n-10\n20\n10\n97\n0\n"
        "92\n2\n72\n1\n73\n1\n93\n2\n10\n2\n20\n0\n42\n1\n10\n-2\n20\n0\n42\n1\n97\n0\n"
        "75\n0\n76\n1\n98\n0\n";
    const auto drawing = drawing_of(hatch);
    ASSERT_NE(drawing, nullptr);
    const auto shapes = shapes_of(*drawing);
    ASSERT_EQ(shapes.size(), 1u);
    const std::vector<double>& p = shapes[0].points;
    ASSERT_EQ(shapes[0].loop_ends, (std::vector<std::size_t>{12, 18}));
    // Clockwise: the same two half circles the other way, from (-2, 0).
    EXPECT_EQ(std::vector<double>(p.begin() + 12, p.end()), (std::vector<double>{-2, 0, -1, 2, 0, -1}));
    EXPECT_GT(doubled_area(p, 0, 12), 0);
}

TEST(Hatch, TheSvgAndThePageDrawASquareWithAHoleAsOneRegion) {
    const std::vector<Square> square_with_hole = {{1, 10}, {16, 4}};
    const auto solid = drawing_of(hatch_of(0, square_with_hole));
    ASSERT_NE(solid, nullptr);
    const std::string svg = hostsim::svg_text(*solid);
    // The SVG's coordinates from the extent's corner (-10, -10), the page's
    // from the origin: the hole clockwise in both.
    EXPECT_NE(svg.find("<path d=\"M0,0L20,0L20,20L0,20ZM6,14L14,14L14,6L6,6Z\" class=\"f\"/>"), std::string::npos)
        << svg;
    const std::string page = hostsim::html_text(*solid, "hatch");
    EXPECT_NE(page.find("[8,0,1,4,-10,-10,0,10,-10,0,10,10,0,-10,10,0,4,-4,4,0,4,4,0,4,-4,0,-4,-4,0]"), std::string::npos)
        << page.substr(page.find("\"shapes\":[[8"), 120);

    // A pattern: the outlines of the loops it fills by.
    const auto pattern = drawing_of(hatch_of(2, square_with_hole, false));
    ASSERT_NE(pattern, nullptr);
    const std::string outline = hostsim::svg_text(*pattern);
    EXPECT_NE(outline.find("<path d=\"M0,0L20,0L20,20L0,20Z\"/>"), std::string::npos) << outline;
    EXPECT_NE(hostsim::html_text(*pattern, "hatch").find("[8,0,0,4,-10,-10,0,10,-10,0,10,10,0,-10,10,0]"), std::string::npos);
}

}  // namespace
