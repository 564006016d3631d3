// Unpacking an entity into a list kept from an earlier entity gives exactly
// what a fresh unpack gives: no text, number or point of the earlier one
// is left behind in a reused slot. Entities taken back give back their
// memory, and blocks taken back their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/drawing/drawing.h"

namespace {

using hostsim::Tag;
using hostsim::TagList;

void expect_same(const TagList& got, const TagList& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].code, want[k].code) << k;
        EXPECT_EQ(got[k].text, want[k].text) << k;
        EXPECT_EQ(got[k].integer, want[k].integer) << k;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got[k].real[c], want[k].real[c]) << k;
    }
}

TEST(DrawingStorage, UnpackingIntoAReusedListLeavesNothingOfTheEntityBefore) {
    hostsim::Drawing drawing;
    const TagList wide = {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "a layer name longer than sixteen"),
                          Tag::of_point(10, 1, 2, 3), Tag::of_real(40, 0.2), Tag::of_text(1, "value"),
                          Tag::of_text(2, "TAG"), Tag::of_int(70, 9), Tag::of_marker(),
                          Tag::of_text(1001, "APP"), Tag::of_text(1000, "KV1")};
    const TagList narrow = {Tag::of_real(0 + 40, 7.5), Tag::of_int(70, 3), Tag::of_text(8, ""),
                            Tag::of_point(10, -1, 0, 0)};
    const auto first = drawing.append(hostsim::model_space, wide);
    const auto second = drawing.append(hostsim::model_space, narrow);

    TagList reused;
    drawing.tags_into(first, reused);
    expect_same(reused, wide);
    drawing.tags_into(second, reused);
    expect_same(reused, drawing.tags(second));
    expect_same(reused, narrow);
    drawing.tags_into(first, reused);
    expect_same(reused, wide);
}

}  // namespace

namespace {

// UNDO of a large import once kept all of its memory: taking back entities
// gives back the chunks they filled, keeps every chunk that an entity still
// uses (one replaced after the mark, whose new bytes lie at the end), and
// writes new entities where the old ones were.
TEST(DrawingStorage, EntitiesTakenBackGiveTheirMemoryBack) {
    hostsim::Drawing drawing;
    const TagList tags = {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "KVNODE"),
                          Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1), Tag::of_text(1000, std::string(60, 'x'))};
    std::vector<hostsim::EntityId> kept;
    for (int k = 0; k < 1000; ++k) kept.push_back(drawing.append(hostsim::model_space, tags));
    const hostsim::Drawing::Mark mark = drawing.mark();
    const std::size_t before = drawing.reserved_bytes();
    for (int k = 0; k < 100000; ++k) drawing.append(hostsim::model_space, tags);
    const std::size_t peak = drawing.reserved_bytes();
    ASSERT_GT(peak, before + (std::size_t{4} << 20)) << "the entities filled several chunks";

    drawing.roll_back(mark);
    drawing.release_unused();
    EXPECT_EQ(drawing.reserved_bytes(), before);
    for (const hostsim::EntityId id : kept) expect_same(drawing.tags(id), tags);
    for (int k = 0; k < 100000; ++k) drawing.append(hostsim::model_space, tags);
    EXPECT_EQ(drawing.reserved_bytes(), peak) << "the same room again, not twice as much";

    // An entity from before the mark, replaced after it: its new bytes lie
    // in the last chunk, which therefore stays.
    TagList replaced = tags;
    replaced.push_back(Tag::of_text(1000, "replaced"));
    drawing.replace(kept[7], replaced);
    drawing.roll_back(mark);
    drawing.release_unused();
    EXPECT_EQ(drawing.reserved_bytes(), peak);
    expect_same(drawing.tags(kept[7]), replaced);
    expect_same(drawing.tags(kept[8]), tags);
}

}  // namespace

namespace {

// Blocks are found by name in any case through a hash; a block taken back
// is no longer found, and its name may be defined again.
TEST(DrawingStorage, BlocksAreFoundByNameInAnyCaseUntilTakenBack) {
    hostsim::Drawing drawing;
    const std::int32_t first = static_cast<std::int32_t>(drawing.block_count());
    auto define = [&](const std::string& name) {
        return drawing.add_block(name, {Tag::of_text(0, "BLOCK"), Tag::of_text(2, name)}, {Tag::of_text(0, "ENDBLK")});
    };
    for (int k = 0; k < 2000; ++k) EXPECT_EQ(define("Sym" + std::to_string(k)), first + k);
    const hostsim::Drawing::Mark mark = drawing.mark();
    EXPECT_EQ(define("Tree"), first + 2000);
    EXPECT_EQ(define("manhole"), first + 2001);
    for (int k = 0; k < 2000; k += 37) {
        EXPECT_EQ(drawing.block_index("SYM" + std::to_string(k)), first + k);
        EXPECT_EQ(drawing.block_index("sym" + std::to_string(k)), first + k);
    }
    EXPECT_EQ(drawing.block_index("tREE"), first + 2000);
    EXPECT_EQ(drawing.block_index("MANHOLE"), first + 2001);
    EXPECT_EQ(drawing.block_index("TREES"), -1);
    EXPECT_EQ(drawing.block_index("TRE"), -1);
    EXPECT_EQ(drawing.block_index(""), -1);

    drawing.roll_back(mark);
    EXPECT_EQ(drawing.block_index("TREE"), -1);
    EXPECT_EQ(drawing.block_index("manhole"), -1);
    EXPECT_EQ(drawing.block_index("sym1999"), first + 1999);
    EXPECT_EQ(define("MANHOLE"), first + 2000);
    EXPECT_EQ(drawing.block_index("Manhole"), first + 2000);
    EXPECT_EQ(drawing.find_block("manhole")->name, "MANHOLE");
}

}  // namespace
