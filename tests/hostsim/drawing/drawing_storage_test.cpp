// Unpacking an entity into a list kept from an earlier entity gives exactly
// what a fresh unpack gives: no text, number or point of the earlier one
// is left behind in a reused slot.
#include <gtest/gtest.h>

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
