// The DXF save on several threads: the same text as one thread writes,
// whatever the split, and a failed save still fails whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/write.h"
#include "support/files.h"

namespace {

using hostsim::Drawing;
using hostsim::DxfSaveThreads;
using hostsim::Tag;
using testing_support::FileSizeLimit;
using testing_support::read_file;
using testing_support::TempFolder;
namespace fs = std::filesystem;

// No workers, so the calling thread writes the whole text itself; the tests below take this text
// as the one each split must match.
constexpr DxfSaveThreads one_thread{0, 1, 0};

// More model-space entities than a save does alone: entities with and
// without handles of their own (so that the handles a save adds are not
// simply consecutive per batch), extended data, reals that take the long
// form, a text with a line end, and blocks with and without handles.
std::unique_ptr<Drawing> large_drawing() {
    auto drawing = hostsim::template_drawing();
    drawing->add_application("KV2DNODE");
    // The BLOCK tag carries a handle while its ENDBLK and the circles appended to it have none, so
    // a save both keeps a handle and gives new ones within one block.
    const std::int32_t tree = drawing->add_block(
        "TREE",
        {Tag::of_text(0, "BLOCK"), Tag::of_text(5, "7FFF0"), Tag::of_text(8, "0"), Tag::of_text(2, "TREE"),
         Tag::of_int(70, 0), Tag::of_point(10, 0, 0, 0)},
        {Tag::of_text(0, "ENDBLK"), Tag::of_text(8, "0")});
    for (int k = 0; k < 50; ++k) {
        drawing->append(tree, {Tag::of_text(0, "CIRCLE"), Tag::of_text(8, "0"), Tag::of_point(10, k, -k, 0),
                               Tag::of_real(40, 1.5 + k)});
    }
    // Points lie on a grid of 997 columns, 1.25 apart, with up to 0.006 added to x; the row comes
    // from integer division. For i = 1000 that is column 3 of row 1: x = 5000 + 3.75 + 0.006 =
    // 5003.756 and y = 10001.25.
    for (int i = 0; i < 31000; ++i) {
        const double x = 5000.0 + (i % 997) * 1.25 + 0.001 * (i % 7);
        const double y = 10000.0 + (i / 997) * 1.25;
        switch (i % 5) {
            case 0:
                drawing->append(hostsim::model_space,
                                {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                                 Tag::of_point(10, x, y, 0), Tag::of_real(41, 1), Tag::of_real(50, 0),
                                 Tag::of_marker(), Tag::of_text(1001, "KV2DNODE"),
                                 Tag::of_text(1000, "KV" + std::to_string(i))});
                break;
            // The decimal digits after the F are hex digits too, so these run from F100001 to
            // F130996 without a repeat.
            case 1:  // a handle of its own, well above those the save gives
                drawing->append(hostsim::model_space,
                                {Tag::of_text(0, "POINT"), Tag::of_text(5, "F" + std::to_string(100000 + i)),
                                 Tag::of_text(8, "0"), Tag::of_point(10, x / 3, y / 7, -0.0)});
                break;
            // Within this case i ends in 2 or 7, so every second text has the line end: i = 2
            // gives two lines, i = 7 gives TOPO.
            case 2:
                drawing->append(hostsim::model_space,
                                {Tag::of_text(0, "TEXT"), Tag::of_text(8, "0"), Tag::of_point(10, x, y, 1e12 + i),
                                 Tag::of_real(40, 0.2), Tag::of_text(1, i % 10 == 2 ? "two\nlines" : "TOPO")});
                break;
            case 3:
                drawing->append(hostsim::model_space,
                                {Tag::of_text(0, "LINE"), Tag::of_text(8, "ROADS"), Tag::of_int(62, i % 256),
                                 Tag::of_point(10, x, y, 0), Tag::of_point(11, x + 1e-9, y - 1.0 / 3, 0)});
                break;
            default:
                drawing->append(hostsim::model_space,
                                {Tag::of_text(0, "ACME_GADGET"), Tag::of_text(8, "0"), Tag::of_int(280, 7),
                                 Tag::of_int(90, 70000 + i), Tag::of_text(300, "kept")});
        }
    }
    drawing->add_layer("ROADS");
    return drawing;
}

// Built once, on the first call, and shared by the tests in this process, since appending 31000
// entities for each would be slow. It is handed out const because a change by one test would reach
// the others; a test that appends works on a drawing of its own.
const Drawing& shared_drawing() {
    static const std::unique_ptr<Drawing> drawing = large_drawing();
    return *drawing;
}

// The entity kinds repeat every 5, so batches of 7 start on a different kind each time, and the
// last one holds only 4 of the 31000. Batches of 2048 make 16, the last of 280. The texts are
// compared inside EXPECT_TRUE so that a mismatch names its split and does not print the whole
// drawing twice.
TEST(DxfSaveThreads, EverySplitGivesTheTextOfOneThread) {
    const Drawing& drawing = shared_drawing();
    ASSERT_GE(drawing.model().size(), 30000u);
    const std::string expected = hostsim::dxf_text(drawing, one_thread);
    const struct {
        const char* what;
        DxfSaveThreads threads;
    } cases[] = {
        {"one worker, a batch per entity", {1, 1, 0}},
        {"batches that end inside a point's entities", {3, 7, 0}},
        {"more workers than batches in the window", {8, 2048, 0}},
        {"a single batch", {4, 1000000, 0}},
        {"this machine's choice", hostsim::default_save_threads()},
    };
    for (const auto& split : cases) {
        EXPECT_TRUE(hostsim::dxf_text(drawing, split.threads) == expected) << split.what;
    }
    EXPECT_TRUE(hostsim::dxf_text(drawing) == expected);
}

TEST(DxfSaveThreads, ADrawingReadBackSavesTheSameOnThreads) {
    // A drawing read from a file numbers new handles above the file's.
    const std::string first = hostsim::dxf_text(shared_drawing(), one_thread);
    std::string error;
    auto loaded = hostsim::read_dxf(first, "large.dxf", error);
    ASSERT_NE(loaded, nullptr) << error;
    // The new point has no code 5, so the save has to give it a handle above F130996, the highest
    // among the entities read.
    loaded->append(hostsim::model_space,
                   {Tag::of_text(0, "POINT"), Tag::of_text(8, "0"), Tag::of_point(10, 1, 2, 3)});
    // Both texts come from the same drawing, one after the other, so they match only if handles
    // given during the first save do not carry over into the second.
    const std::string again = hostsim::dxf_text(*loaded, one_thread);
    EXPECT_TRUE(hostsim::dxf_text(*loaded, {6, 500, 0}) == again);
    EXPECT_NE(again.find("\n  0\nPOINT\n  5\n"), std::string::npos);
}

// First no entities at all, so the four workers have nothing to share out, then five in batches of
// 2, 2 and 1.
TEST(DxfSaveThreads, SmallAndEmptyModelSpacesTakeTheSameText) {
    auto drawing = hostsim::template_drawing();
    EXPECT_EQ(hostsim::dxf_text(*drawing, {4, 1, 0}), hostsim::dxf_text(*drawing, one_thread));
    for (int k = 0; k < 5; ++k) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "POINT"), Tag::of_text(8, "0"),
                                               Tag::of_point(10, k, k, k)});
    }
    EXPECT_EQ(hostsim::dxf_text(*drawing, {4, 2, 0}), hostsim::dxf_text(*drawing, one_thread));
}

TEST(DxfSaveThreads, ASavedFileIsTheTextOfOneThread) {
    TempFolder folder;
    const fs::path path = folder.path() / "site.dxf";
    {
        std::ofstream old(path, std::ios::binary);
        old << "an earlier drawing";
    }
    std::string error;
    ASSERT_TRUE(hostsim::save_dxf(shared_drawing(), path.string(), error)) << error;
    EXPECT_TRUE(read_file(path) == hostsim::dxf_text(shared_drawing(), one_thread));
    // A count of one also shows that the save left no other file beside the drawing.
    EXPECT_EQ(folder.file_count(), 1u);
}

// On Linux this device can be opened but refuses each write for lack of space, so the failure
// comes from writing and the message must carry the system's reason.
TEST(DxfSaveThreads, AFullDeviceFailsTheSave) {
    std::string error;
    EXPECT_FALSE(hostsim::save_dxf(shared_drawing(), "/dev/full", error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

TEST(DxfSaveThreads, ASaveThatFailsHalfwayLeavesTheEarlierFileWhole) {
    TempFolder folder;
    const fs::path path = folder.path() / "site.dxf";
    const std::string earlier = hostsim::dxf_text(*hostsim::template_drawing());
    {
        std::ofstream old(path, std::ios::binary);
        old << earlier;
    }
    std::string error;
    {
        // The limit of 1048576 bytes is under 34 bytes for each of the 31000 entities, so the save
        // runs out partway. It sits in a scope of its own so that it is gone before the checks.
        FileSizeLimit limit(1 << 20);  // a part of the drawing's text
        EXPECT_FALSE(hostsim::save_dxf(shared_drawing(), path.string(), error));
    }
    // The message names the resolved path, which may differ from the one passed in where the
    // temporary folder lies behind a symbolic link. Resolving it here needs the file to exist, so
    // the earlier drawing must still be in place.
    EXPECT_EQ(error, "cannot write " + fs::canonical(path).string() + ": File too large");
    EXPECT_EQ(read_file(path), earlier);
    EXPECT_EQ(folder.file_count(), 1u);
}

}  // namespace
