// Regressions found by fuzzing and by the bad-input suite in the DXF loader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "hostsim/dxf.h"

namespace {

// The z of a group 18 point (group 38) was read as a real of its own, so a
// drawing saved and loaded again gained a group 38 on every round.
TEST(DxfFindings, Group18PointSavesAndLoadsToTheSameText) {
    const std::string text =
        "  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n  8\n0\n 18\n1\n 20\n2\n 30\n3\n 40\n0.5\n  0\nENDSEC\n  0\nEOF\n";
    std::string error;
    const auto first = hostsim::read_dxf(text, "first.dxf", error);
    ASSERT_NE(first, nullptr) << error;
    const std::string saved = hostsim::dxf_text(*first);
    const auto second = hostsim::read_dxf(saved, "second.dxf", error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*second), saved);
}

// A layer named by blanks was left out of the table's order and added again
// from its entity, so the layers changed places on every save and load.
TEST(DxfFindings, BlankLayerNameKeepsTheLayerOrder) {
    const std::string text =
        "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n  8\n \n 10\n1\n 20\n2\n 30\n0\n"
        "  0\nPOINT\n  8\nB\n 10\n1\n 20\n2\n 30\n0\n  0\nENDSEC\n  0\nEOF\n";
    std::string error;
    const auto first = hostsim::read_dxf(text, "first.dxf", error);
    ASSERT_NE(first, nullptr) << error;
    const std::string saved = hostsim::dxf_text(*first);
    const auto second = hostsim::read_dxf(saved, "second.dxf", error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*second), saved);
    EXPECT_EQ(first->layers(), second->layers());
}

// Group code 48330 was stored in 16 bits as -17206, which the next load
// refused: a drawing that loaded could not be loaded once saved.
TEST(DxfFindings, GroupCodeBeyondDxfIsRefusedWithItsLine) {
    const std::string text = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n48330\n0\n  0\nENDSEC\n  0\nEOF\n";
    std::string error;
    EXPECT_EQ(hostsim::read_dxf(text, "big.dxf", error), nullptr);
    EXPECT_EQ(error, "big.dxf line 9: group code 48330 has no place in a DXF file");
}

// A directory given as a drawing was called an empty file.
TEST(DxfFindings, DirectoryIsRefusedAsUnreadable) {
    char pattern[] = "/tmp/tavrin-dxf-dir-XXXXXX";
    const char* folder = mkdtemp(pattern);
    ASSERT_NE(folder, nullptr);
    std::string error;
    EXPECT_EQ(hostsim::load_dxf(folder, error), nullptr);
    EXPECT_EQ(error, std::string("cannot read ") + folder + ": Is a directory");
    rmdir(folder);
}

}  // namespace
