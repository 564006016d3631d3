// Labels of points placed where they are free: moved about their point,
// fewer of them where there is no room, none covering another or a dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostsim/pictures/labels.h"

namespace {

using hostsim::Box;
using hostsim::Label;

// A survey point's three labels as the point node lays them out: number,
// elevation and description stacked to the right of (x, y), 0.2 high.
std::vector<Label> node_labels(double x, double y, const char* description) {
    return {Label{x + 0.3, y + 0.15, 0.2, 0, 1, 0, 0, "150"}, Label{x + 0.3, y - 0.1, 0.2, 0, 1, 0, 0, "110.26"},
            Label{x + 0.3, y - 0.35, 0.2, 0, 1, 0, 0, description}};
}

bool overlap(const Box& a, const Box& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

TEST(Labels, WidthsAreTheFontsAdvances) {
    EXPECT_DOUBLE_EQ(hostsim::text_width("150"), 3 * 0.636);
    EXPECT_DOUBLE_EQ(hostsim::text_width("CL"), 0.698 + 0.557);
    EXPECT_DOUBLE_EQ(hostsim::text_width("\xc3\xa9"), 1.0) << "a character outside ASCII counts once, as an M";
    const Box box = hostsim::label_box(Label{10, 20, 0.72, 0, 2, 2, 0, "11"});
    EXPECT_NEAR(box.min_x, 10 - 2 * 1.272, 1e-12) << "right aligned, twice as wide";
    EXPECT_NEAR(box.max_x, 10, 1e-12);
    EXPECT_NEAR(box.min_y, 20 - 0.25, 1e-12) << "descenders below the baseline";
    EXPECT_NEAR(box.max_y, 20 + 0.8, 1e-12);
}

TEST(Labels, AFreePointKeepsItsLabelsWhereTheDrawingPutsThem) {
    hostsim::LabelPlacer placer;
    placer.add_point(0, 0);
    std::vector<Label> labels = node_labels(0, 0, "MH.SAN");
    EXPECT_EQ(placer.place(0, 0, labels), 3u);
    EXPECT_DOUBLE_EQ(labels[0].x, 0.3);
    EXPECT_DOUBLE_EQ(labels[2].y, -0.35);
}

TEST(Labels, CrowdedPointsMoveTheirLabelsThenDropTheLast) {
    // The curb and the edge of the pavement half a metre apart, rows of
    // such pairs, labelled in drawing order.
    hostsim::LabelPlacer placer;
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 6; ++k) {
        for (const double y : {0.0, 0.9}) {
            points.emplace_back(k * 1.0, y);
            points.emplace_back(k * 1.0 + 0.5, y);
        }
    }
    for (const auto& [x, y] : points) placer.add_point(x, y);
    std::vector<Box> drawn;  // the labels of the points before
    std::vector<std::size_t> kept;
    for (const auto& [x, y] : points) {
        std::vector<Label> labels = node_labels(x, y, "CURB.TOP");
        const std::size_t shown = placer.place(x, y, labels);
        kept.push_back(shown);
        // A point's own labels stand as the drawing stacks them.
        std::vector<Box> own;
        for (std::size_t e = 0; e < shown; ++e) {
            const Box box = hostsim::label_box(labels[e]);
            for (const Box& other : drawn) EXPECT_FALSE(overlap(box, other)) << x << "," << y;
            for (const auto& [px, py] : points) {
                EXPECT_FALSE(box.min_x < px && px < box.max_x && box.min_y < py && py < box.max_y) << "over a dot";
            }
            own.push_back(box);
        }
        drawn.insert(drawn.end(), own.begin(), own.end());
    }
    std::string counts;
    for (const std::size_t n : kept) counts += std::to_string(n);
    // Two streets of points far closer than their labels are long: the
    // first keeps all three, later ones lose their description, or their
    // elevation too, or find no room even for their number.
    EXPECT_EQ(counts[0], '3') << counts;
    for (const char fewer : {'2', '1', '0'}) EXPECT_NE(counts.find(fewer), std::string::npos) << counts;
}

TEST(Labels, APointWithNoRoomShowsNone) {
    hostsim::LabelPlacer placer;
    // A ring of points tight about the middle one.
    for (int dx = -12; dx <= 12; ++dx) {
        for (int dy = -12; dy <= 12; ++dy) placer.add_point(dx * 0.06, dy * 0.06);
    }
    std::vector<Label> labels = node_labels(0, 0, "TREE");
    EXPECT_EQ(placer.place(0, 0, labels), 0u);
}

}  // namespace

namespace {

TEST(Labels, AHugeLabelOrOneFarAwayIsPlacedWithoutListingItsCells) {
    // The grid's cells are made for the first label, 0.2 high; a label a
    // million times taller, or one at 1e15, would cover more cells than
    // can be listed.
    hostsim::LabelPlacer placer;
    placer.add_point(0, 0);
    std::vector<Label> small = node_labels(0, 0, "CL");
    ASSERT_EQ(placer.place(0, 0, small), 3u);
    std::vector<Label> huge{Label{-1e5, -1e5, 2e5, 0, 1, 0, 0, "BIG"}};
    EXPECT_EQ(placer.place(5e5, 5e5, huge), 1u) << "moved clear of the small ones";
    EXPECT_FALSE(overlap(hostsim::label_box(huge[0]), hostsim::label_box(small[0])));
    std::vector<Label> far{Label{1e15, 1e15, 0.2, 0, 1, 0, 0, "FAR"}};
    EXPECT_EQ(placer.place(1e15, 1e15, far), 1u);
}

}  // namespace
