// Regressions found by fuzzing and by the bad-input suite in the DXF loader,
// as a table: each drawing either loads, saves and loads again to the same
// text and layer order, or is refused with its message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hostsim/dxf/dxf.h"
#include "support/files.h"

namespace {

struct Finding {
    const char* name;
    std::string text;
    const char* refusal;  // the message it is refused with; nullptr: it loads
};

void PrintTo(const Finding& finding, std::ostream* out) { *out << finding.name; }

std::string entities(const std::string& body) {
    return "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

const Finding findings[] = {
    // The z of a group 18 point (group 38) was read as a real of its own, so
    // a drawing saved and loaded again gained a group 38 on every round.
    {"Group18PointSavesAndLoadsToTheSameText",
     entities("  0\nCIRCLE\n  8\n0\n 18\n1\n 20\n2\n 30\n3\n 40\n0.5\n"), nullptr},
    // A layer named by blanks was left out of the table's order and added
    // again from its entity, so the layers changed places on every round.
    {"BlankLayerNameKeepsTheLayerOrder",
     entities("  0\nPOINT\n  8\n \n 10\n1\n 20\n2\n 30\n0\n  0\nPOINT\n  8\nB\n 10\n1\n 20\n2\n 30\n0\n"), nullptr},
    // Group code 48330 was stored in 16 bits as -17206, which the next load
    // refused: a drawing that loaded could not be loaded once saved.
    {"GroupCodeBeyondDxfIsRefusedWithItsLine", entities("  0\nLINE\n  8\n0\n48330\n0\n"),
     "t.dxf line 9: group code 48330 has no place in a DXF file"},
};

class DxfFindings : public ::testing::TestWithParam<Finding> {};

TEST_P(DxfFindings, LoadsToTheSameDrawingOnEveryRoundOrIsRefused) {
    const Finding& finding = GetParam();
    std::string error;
    const auto first = hostsim::read_dxf(finding.text, "t.dxf", error);
    if (finding.refusal != nullptr) {
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(error, finding.refusal);
        return;
    }
    ASSERT_NE(first, nullptr) << error;
    const std::string saved = hostsim::dxf_text(*first);
    const auto second = hostsim::read_dxf(saved, "second.dxf", error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*second), saved);
    EXPECT_EQ(first->layers(), second->layers());
}

INSTANTIATE_TEST_SUITE_P(Findings, DxfFindings, ::testing::ValuesIn(findings),
                         [](const ::testing::TestParamInfo<Finding>& info) { return info.param.name; });

// A directory given as a drawing was called an empty file.
TEST(DxfFindingsFiles, DirectoryIsRefusedAsUnreadable) {
    const testing_support::TempFolder folder("tavrin-dxf-dir");
    std::string error;
    EXPECT_EQ(hostsim::load_dxf(folder.path().string(), error), nullptr);
    EXPECT_EQ(error, "cannot read " + folder.path().string() + ": Is a directory");
}

}  // namespace
