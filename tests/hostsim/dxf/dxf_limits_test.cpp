// What a drawing may not hold, and depths it may: blocks that insert
// themselves, numbers that are not finite, a line type scale of 0, lines
// longer than any drawing has, and blocks nested thousands deep, loaded,
// measured, defined as a symbol and saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/drawing/geometry.h"
#include "hostsim/dxf/dxf.h"
#include "support/files.h"

namespace {

using hostsim::Drawing;
using hostsim::Tag;

std::string section(const std::string& name, const std::string& body) {
    return "  0\nSECTION\n  2\n" + name + "\n" + body + "  0\nENDSEC\n";
}

std::string block(const std::string& name, const std::string& members) {
    return "  0\nBLOCK\n  8\n0\n  2\n" + name + "\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n" + members +
           "  0\nENDBLK\n  8\n0\n";
}

std::string insert(const std::string& name, double x = 0) {
    return "  0\nINSERT\n  8\n0\n  2\n" + name + "\n 10\n" + std::to_string(x) + "\n 20\n0.0\n 30\n0.0\n";
}

const std::string a_line = "  0\nLINE\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n2.0\n 31\n0.0\n";

// Blocks C0 .. C<depth>, each inserting the next one unit along, the last
// holding a line; model space inserts C0.
std::string nested(int depth, const std::string& last = a_line) {
    std::string blocks;
    for (int k = 0; k < depth; ++k) blocks += block("C" + std::to_string(k), insert("C" + std::to_string(k + 1), 1));
    blocks += block("C" + std::to_string(depth), last);
    return section("BLOCKS", blocks) + section("ENTITIES", insert("C0")) + "  0\nEOF\n";
}

// The number of the line at which text's nth occurrence of what starts.
std::size_t line_of(const std::string& text, const std::string& what, int nth = 1) {
    std::size_t at = std::string::npos;
    for (int k = 0; k < nth; ++k) at = text.find(what, at + 1);
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

struct Refused {
    const char* what;
    std::string text;
    std::string message;
};

// Each is refused alike on one thread and when model space is read in parts
// by workers, whose faults the main reader reads again.
TEST(DxfLimits, ADrawingHoldingWhatNoDrawingMayIsRefusedAtItsLine) {
    const std::string self = section("BLOCKS", block("A", insert("B") + insert("A") + insert("A"))) + "  0\nEOF\n";
    const std::string pair =
        section("BLOCKS", block("A", insert("B")) + block("B", a_line + insert("A"))) + "  0\nEOF\n";
    const std::string looped_deep = nested(30000, insert("c0"));
    std::string many_points;
    for (int k = 0; k < 300; ++k) many_points += "  0\nPOINT\n  8\n0\n 10\n" + std::to_string(k) + ".5\n 20\n1.0\n 30\n0.0\n";
    const std::string nan_late = section("ENTITIES", many_points + "  0\nPOINT\n  8\n0\n 10\n1.0\n 20\nnan\n 30\n0\n" +
                                                         many_points) + "  0\nEOF\n";
    const Refused cases[] = {
        {"a block inserting itself", self, "t.dxf line " + std::to_string(line_of(self, "INSERT", 2) - 1) +
                                               ": block A inserts itself"},
        {"two blocks inserting each other", pair,
         "t.dxf line " + std::to_string(line_of(pair, "INSERT", 2) - 1) +
             ": block B inserts block A, which inserts B in turn (A -> B -> A): a block may not insert itself"},
        {"a loop 30001 blocks long", looped_deep,
         "t.dxf line " + std::to_string(line_of(looped_deep, "\nc0\n") - 4) +
             ": block C30000 inserts block C0, which inserts C30000 in turn (C0 -> C1 -> C2 -> C3 -> C4 -> ... "
             "(29995 more) -> C30000 -> C0)"},
        {"nan in an entity", nan_late, "t.dxf line " + std::to_string(line_of(nan_late, "nan")) +
                                           ": the value of group 20 \"nan\" is not a finite number"},
        {"inf in a block", section("BLOCKS", block("A", "  0\nCIRCLE\n  8\n0\n 10\n0\n 20\n0\n 40\n-inf\n")),
         "t.dxf line 28: the value of group 40 \"-inf\" is not a finite number"},
        {"infinity in a header variable",
         section("HEADER", "  9\n$INSBASE\n 10\n0.0\n 20\ninfinity\n 30\n0.0\n"),
         "t.dxf line 10: the value of group 20 \"infinity\" is not a finite number"},
        {"nan in a table entry",
         section("TABLES", "  0\nTABLE\n  2\nLTYPE\n 70\n1\n  0\nLTYPE\n  2\nDASHED\n 40\nNAN\n  0\nENDTAB\n"),
         "t.dxf line 16: the value of group 40 \"NAN\" is not a finite number"},
        {"LTSCALE 0", section("HEADER", "  9\n$LTSCALE\n 40\n0.0\n"),
         "t.dxf line 8: $LTSCALE 0.0 is not a scale: it must be above 0"},
        {"LTSCALE below 0", section("HEADER", "  9\n$LTSCALE\n 40\n-2\n"), "t.dxf line 8: $LTSCALE -2 is not a scale"},
    };
    hostsim::DxfLoadThreads alone;
    hostsim::DxfLoadThreads parts;
    parts.workers = 4;
    parts.batch = 256;
    parts.part = 48;
    for (const Refused& refused : cases) {
        for (const auto& threads : {alone, parts}) {
            std::string error;
            EXPECT_FALSE(hostsim::read_dxf(refused.text, "t.dxf", error, threads)) << refused.what;
            EXPECT_EQ(error.substr(0, refused.message.size()), refused.message) << refused.what;
        }
    }
    // The same numbers are read where they are finite.
    std::string error;
    EXPECT_TRUE(hostsim::read_dxf(section("HEADER", "  9\n$LTSCALE\n 40\n1e-5\n") + "  0\nEOF\n", "t.dxf", error))
        << error;
}

TEST(DxfLimits, AFileWithoutLineEndsIsRefusedAtItsFirstLongLine) {
    testing_support::TempFolder folder("tavrin-dxf-limits");
    // A line of 16 MB and more is refused before more of it is read.
    folder.write("long.dxf", section("ENTITIES", "  0\nTEXT\n  1\n" + std::string(std::size_t{16} << 20, 'x') + "\n") +
                                 "  0\nEOF\n");
    std::string error;
    EXPECT_FALSE(hostsim::load_dxf(folder / "long.dxf", error));
    EXPECT_EQ(error, folder / "long.dxf" + " line 8: the line is longer than 16 MB, which no DXF line is");
    // One just below it is read.
    folder.write("below.dxf", section("ENTITIES", "  0\nTEXT\n  1\n" + std::string((std::size_t{16} << 20) - 1, 'x') +
                                                      "\n") + "  0\nEOF\n");
    EXPECT_TRUE(hostsim::load_dxf(folder / "below.dxf", error)) << error;
    EXPECT_FALSE(hostsim::load_dxf("/dev/zero", error));
    EXPECT_EQ(error, "/dev/zero line 1: the line is longer than 16 MB, which no DXF line is");
}

// 30,000 levels of nesting, which the walks take with stacks of their own:
// measured to the line at the bottom, defined as a symbol in a drawing,
// saved and read back.
TEST(DxfLimits, BlocksNestedThirtyThousandDeepLoadMeasureAndSave) {
    constexpr int depth = 30000;
    const std::string text = nested(depth);
    std::string error;
    const auto drawing = hostsim::read_dxf(text, "deep.dxf", error);
    ASSERT_NE(drawing, nullptr) << error;
    // Each level moves the line one unit along x; the box holds the
    // insertion point at the origin too.
    const auto box = hostsim::extents_of(*drawing, drawing->model().front());
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->min_x, 0);
    EXPECT_EQ(box->max_x, depth + 1);
    EXPECT_EQ(box->max_y, 2);

    testing_support::TempFolder folder("tavrin-dxf-limits");
    folder.write("DEEP.dxf", text);
    const auto target = hostsim::template_drawing();
    const std::size_t blocks = target->block_count();
    ASSERT_TRUE(hostsim::load_symbol(*target, folder / "DEEP.dxf", "DEEP", error)) << error;
    EXPECT_EQ(target->block_count(), blocks + depth + 2);
    // The innermost block is defined first, so that each block's inserts
    // are defined before it.
    EXPECT_EQ(target->block(static_cast<std::int32_t>(blocks)).name, "C30000");
    EXPECT_EQ(target->block(static_cast<std::int32_t>(blocks + depth)).name, "C0");
    const auto symbol = hostsim::block_extents(*target, target->block_index("DEEP"));
    ASSERT_TRUE(symbol.has_value());
    EXPECT_EQ(symbol->max_x, depth + 1);

    const std::string saved = hostsim::dxf_text(*target);
    const auto again = hostsim::read_dxf(saved, "saved.dxf", error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*again), saved);
}

// A symbol drawing may use a block of the drawing it goes into; one whose
// inserts there lead to the symbol's own name would make a loop.
TEST(DxfLimits, ASymbolIsRefusedWhereTheDrawingsBlocksWouldLeadBackToIt) {
    const auto target = hostsim::template_drawing();
    const auto define = [&](const std::string& name, const std::string& inserted) {
        const std::int32_t index =
            target->add_block(name, {Tag::of_text(0, "BLOCK"), Tag::of_text(2, name), Tag::of_point(10, 0, 0, 0)},
                              {Tag::of_text(0, "ENDBLK")});
        target->append(index, {Tag::of_text(0, "INSERT"), Tag::of_text(2, inserted), Tag::of_point(10, 0, 0, 0)});
    };
    define("OUTER", "INNER");
    define("INNER", "tree");
    testing_support::TempFolder folder("tavrin-dxf-limits");
    folder.write("TREE.dxf", section("ENTITIES", insert("OUTER")) + "  0\nEOF\n");
    folder.write("BUSH.dxf", section("ENTITIES", insert("OUTER")) + "  0\nEOF\n");
    const std::size_t blocks = target->block_count();
    std::string error;
    EXPECT_FALSE(hostsim::load_symbol(*target, folder / "TREE.dxf", "TREE", error));
    EXPECT_EQ(error, folder / "TREE.dxf" +
                         " inserts block OUTER, whose inserts in this drawing lead to TREE: a block may not insert itself");
    EXPECT_EQ(target->block_count(), blocks);
    // Where they lead elsewhere the block is used as it stands.
    EXPECT_TRUE(hostsim::load_symbol(*target, folder / "BUSH.dxf", "BUSH", error)) << error;
    EXPECT_EQ(target->block_count(), blocks + 1);
}

}  // namespace
