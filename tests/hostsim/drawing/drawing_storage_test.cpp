// Unpacking an entity into a list kept from an earlier entity gives exactly
// what a fresh unpack gives: no text, number or point of the earlier one
// is left behind in a reused slot. Entities taken back give back their
// memory, and blocks taken back their names. Entities that share a shape
// keep their own values, and model space its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/packed.h"
#include "support/tags.h"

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

// Extended data appended to an entity: in place when it was packed last
// and its chunk has the room, copied whole with it when the chunk has not
// (the marker at the end of a full chunk) or another entity follows; the
// entities around it keep their tags either way.
TEST(DrawingStorage, ExtendedDataGoesAfterTheEntityWhereverItsBytesLie) {
    hostsim::Drawing drawing;
    const TagList marker = {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                            Tag::of_point(10, 1, 2, 0), Tag::of_real(41, 1)};
    const TagList data = {Tag::of_marker(), Tag::of_text(1001, "KV2DNODE"), Tag::of_text(1000, "KV12345")};
    hostsim::TagViews views;
    for (const Tag& tag : data) views.push_back(hostsim::TagView::of(tag));
    TagList extended = marker;
    extended.insert(extended.end(), data.begin(), data.end());
    auto filler = [](std::size_t size) {
        return TagList{Tag::of_text(0, "LINE"), Tag::of_text(1000, std::string(size, 'f'))};
    };
    auto grown = [&](auto&& change) {
        const std::size_t before = drawing.packed_bytes();
        change();
        return drawing.packed_bytes() - before;
    };

    // In place: the entity packed last, in a chunk with room.
    hostsim::EntityId first = 0;
    const std::size_t marker_size = grown([&] { first = drawing.append(hostsim::model_space, marker); });
    const std::size_t data_size = grown([&] { drawing.extend(first, views); });
    expect_same(drawing.tags(first), extended);
    // A filler's bytes beside its text, whose length takes as many bytes as
    // that of the long one below.
    const std::size_t long_text = std::size_t{1} << 14;
    const std::size_t filler_size = grown([&] { drawing.append(hostsim::model_space, filler(long_text)); }) - long_text;

    // A marker that ends its chunk with fewer bytes left than its data needs.
    const std::size_t chunk = drawing.reserved_bytes();
    const std::size_t left = data_size - 1;
    const std::size_t text = chunk - drawing.packed_bytes() - marker_size - left - filler_size;
    const hostsim::EntityId before = drawing.append(hostsim::model_space, filler(text));
    const hostsim::EntityId full = drawing.append(hostsim::model_space, marker);
    ASSERT_EQ(drawing.reserved_bytes(), chunk) << "still in the first chunk";
    ASSERT_EQ(chunk - drawing.packed_bytes(), left);
    drawing.extend(full, views);
    EXPECT_GT(drawing.reserved_bytes(), chunk) << "copied to a new chunk";
    const hostsim::EntityId after = drawing.append(hostsim::model_space, marker);
    expect_same(drawing.tags(full), extended);
    expect_same(drawing.tags(before), filler(text));
    expect_same(drawing.tags(after), marker);

    // Not packed last: copied whole, its neighbours untouched.
    drawing.extend(before, views);
    TagList filler_extended = filler(text);
    filler_extended.insert(filler_extended.end(), data.begin(), data.end());
    expect_same(drawing.tags(before), filler_extended);
    expect_same(drawing.tags(full), extended);
    expect_same(drawing.tags(after), marker);
    expect_same(drawing.tags(first), extended);
}

using hostsim::EntityId;
using hostsim::TagViews;

// Every code, text, integer, the bytes of every real, and the coordinates
// a point's file wrote.
void expect_stored(const TagList& got, const TagList& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_TRUE(testing_support::same_tags(got, want)) << what;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k].dims, want[k].dims) << what << ", tag " << k;
}

Tag flat(Tag point, std::uint8_t dims) {
    point.dims = dims;
    return point;
}

// Entities of the same codes share what a shape fixes: the names, flags
// and default reals. Each must still read back its own values, those that
// look like a default without being one (-0, a z beside a flat point's x
// and y) and names too long for a shape among them.
// Extended data given back after an entity's own tags is appended to it.
// Entities of one shape each keep their own values and application (the
// shape grown for the last one must not be taken for another's), also when
// the grown shape's number takes a byte more than the entity's own and the
// entity, packed last, grows where it lies; a marker with no application
// after it changes nothing.
TEST(DrawingStorage, ExtendedDataGivenBackAfterAnEntityIsAppendedToIt) {
    hostsim::Drawing drawing;
    for (const char* app : {"KV2DNODE", "OTHER", "THIRD"}) drawing.add_application(app);
    auto point = [](double x) {
        return TagList{Tag::of_text(0, "POINT"), Tag::of_text(8, "0"), Tag::of_point(10, x, 2, 0)};
    };
    auto data = [](const char* app, const char* text) {
        return TagList{Tag::of_marker(), Tag::of_text(1001, app), Tag::of_text(1000, text)};
    };
    auto joined = [](TagList tags, const TagList& more) {
        tags.insert(tags.end(), more.begin(), more.end());
        return tags;
    };
    TagList current;
    hostsim::TagViews merged;
    TagList given;
    auto give_back = [&](hostsim::EntityId id, const TagList& more) {
        given = joined(drawing.tags(id), more);
        hostsim::TagViews wanted;
        for (const Tag& tag : given) wanted.push_back(hostsim::TagView::of(tag));
        return drawing.modify(id, wanted, current, merged);
    };

    const hostsim::EntityId first = drawing.append(hostsim::model_space, point(1));
    ASSERT_TRUE(give_back(first, data("KV2DNODE", "KV1")));
    const hostsim::EntityId second = drawing.append(hostsim::model_space, point(2));
    ASSERT_TRUE(give_back(second, data("OTHER", "X")));
    const hostsim::EntityId third = drawing.append(hostsim::model_space, point(3));
    ASSERT_TRUE(give_back(third, data("KV2DNODE", "KV3")));
    expect_same(drawing.tags(first), joined(point(1), data("KV2DNODE", "KV1")));
    expect_same(drawing.tags(second), joined(point(2), data("OTHER", "X")));
    expect_same(drawing.tags(third), joined(point(3), data("KV2DNODE", "KV3")));

    // Shapes enough that the next one's number takes two bytes.
    for (int k = 0; drawing.shape_count() < 70; ++k) {
        drawing.append(hostsim::model_space,
                       TagList{Tag::of_text(0, "POINT"), Tag::of_text(8, "L" + std::to_string(k))});
    }
    const hostsim::EntityId grown = drawing.append(hostsim::model_space, point(4));
    const std::size_t before = drawing.reserved_bytes();
    ASSERT_TRUE(give_back(grown, data("THIRD", "T")));
    EXPECT_EQ(drawing.reserved_bytes(), before);
    const hostsim::EntityId after = drawing.append(hostsim::model_space, point(5));
    expect_same(drawing.tags(grown), joined(point(4), data("THIRD", "T")));
    expect_same(drawing.tags(after), point(5));
    expect_same(drawing.tags(third), joined(point(3), data("KV2DNODE", "KV3")));

    ASSERT_TRUE(give_back(after, TagList{Tag::of_marker()}));
    expect_same(drawing.tags(after), point(5));

    // An application taken back is refused, though it was found just before
    // and another has its place now.
    const hostsim::Drawing::Mark mark = drawing.mark();
    drawing.add_application("LATER");
    ASSERT_TRUE(give_back(drawing.append(hostsim::model_space, point(6)), data("LATER", "L")));
    drawing.roll_back(mark);
    drawing.add_application("NEWER");
    const hostsim::EntityId later = drawing.append(hostsim::model_space, point(7));
    EXPECT_FALSE(give_back(later, data("LATER", "L")));
    expect_same(drawing.tags(later), point(7));
}

TEST(DrawingStorage, EntitiesOfOneShapeEachKeepTheirOwnValues) {
    const double negative_zero = -0.0;
    const double next_to_one = 1.0000000000000002;
    const std::string long_layer(300, 'L');
    const std::string with_nul("a\0b", 3);
    struct Case {
        const char* what;
        TagList tags;
    };
    const std::vector<Case> cases = {
        {"a node", {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
                    Tag::of_point(10, 5000.594, 10000.48, 112.429), Tag::of_real(41, 1), Tag::of_real(42, 1),
                    Tag::of_real(43, 1), Tag::of_real(50, 0)}},
        {"another node", {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1),
                          Tag::of_text(2, "KVNODE"), Tag::of_point(10, -1, 2, 3), Tag::of_real(41, negative_zero),
                          Tag::of_real(42, next_to_one), Tag::of_real(43, 2), Tag::of_real(50, 1)}},
        {"units", {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 0), Tag::of_text(2, "KVNODE"),
                   Tag::of_point(10, 0, 1, 0), Tag::of_real(41, 0), Tag::of_real(42, 0), Tag::of_real(43, 0),
                   Tag::of_real(50, negative_zero)}},
        {"an attribute", {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, 1, 2, 3),
                          Tag::of_real(40, 0.2), Tag::of_text(1, "17"), Tag::of_text(2, "PNTNO"), Tag::of_int(70, 0)}},
        {"its value empty, another layer", {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, long_layer),
                                           Tag::of_point(10, 1, 2, 3), Tag::of_real(40, 0.2), Tag::of_text(1, ""),
                                           Tag::of_text(2, "PNTNO"), Tag::of_int(70, -8)}},
        {"a text of a NUL", {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, 1, 2, 3),
                             Tag::of_real(40, 0.25), Tag::of_text(1, with_nul), Tag::of_text(2, with_nul),
                             Tag::of_int(70, 0)}},
        {"a marker", {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                      Tag::of_point(10, 1, 2, 0), Tag::of_marker(), Tag::of_text(1001, "KV2DNODE"),
                      Tag::of_text(1000, "KV1"), Tag::of_int(1070, 1), Tag::of_real(1040, 0),
                      Tag::of_point(1010, 0, 0, 0), Tag::of_int(1071, 7)}},
        {"another marker", {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                            Tag::of_point(10, 1, 2, 0), Tag::of_marker(), Tag::of_text(1001, "KV2DNODE"),
                            Tag::of_text(1000, "KV2"), Tag::of_int(1070, -3), Tag::of_real(1040, 2.5),
                            Tag::of_point(1010, 4, 5, 6), Tag::of_int(1071, -7)}},
        {"flat points", {Tag::of_text(0, "LWPOLYLINE"), Tag::of_text(5, "2A"), Tag::of_int(90, 3),
                         flat(Tag::of_point(10, 1.5, 2.5, 0), 2), flat(Tag::of_point(10, 0, 1, 0), 2),
                         flat(Tag::of_point(10, 3.5, 4.5, 9), 2), flat(Tag::of_point(11, 4, 0, 0), 1),
                         Tag::of_int(160, INT64_MIN), Tag::of_int(420, 0x123456)}},
    };
    hostsim::Drawing drawing;
    std::vector<EntityId> ids;
    for (const Case& c : cases) ids.push_back(drawing.append(hostsim::model_space, c.tags));
    // The same once more from views, as INSERT's attributes are appended.
    for (const Case& c : cases) {
        TagViews views;
        for (const Tag& tag : c.tags) views.push_back(hostsim::TagView::of(tag));
        ids.push_back(drawing.append(hostsim::model_space, views));
    }
    EXPECT_LT(drawing.shape_count(), cases.size()) << "entities of the same codes share a shape";

    TagViews views;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const Case& c = cases[k % cases.size()];
        expect_stored(drawing.tags(ids[k]), c.tags, c.what);
        drawing.views_into(ids[k], views);
        TagList viewed;
        for (const hostsim::TagView& view : views) {
            Tag tag;
            tag.code = view.code;
            tag.text = std::string(view.text);
            std::copy(view.real, view.real + 3, tag.real);
            tag.integer = view.integer;
            tag.dims = view.dims;
            viewed.push_back(tag);
        }
        expect_stored(viewed, c.tags, c.what);
        EXPECT_EQ(drawing.type_of(ids[k]), c.tags[0].text) << c.what;
        EXPECT_EQ(drawing.has_handle(ids[k]), hostsim::find_tag(c.tags, 5) != nullptr) << c.what;
    }
    EXPECT_EQ(drawing.text_of(ids[4], 8).value_or(""), long_layer);
    EXPECT_EQ(drawing.text_of(ids[3], 1).value_or("none"), "17");
    EXPECT_EQ(drawing.text_of(ids[6], 1000), std::nullopt) << "extended data is not searched";
    const auto point = drawing.point_of(ids[1], 10);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(*point, (std::array<double, 3>{-1, 2, 3}));

    // Replaced, an entity gets the shape and the handle of its new tags.
    drawing.replace(ids[0], cases[8].tags);
    drawing.replace(ids[8], cases[0].tags);
    expect_stored(drawing.tags(ids[0]), cases[8].tags, "replaced by flat points");
    expect_stored(drawing.tags(ids[8]), cases[0].tags, "replaced by a node");
    EXPECT_TRUE(drawing.has_handle(ids[0]));
    EXPECT_FALSE(drawing.has_handle(ids[8]));
}

// An entity of more tags than a shape holds, and entities that share
// nothing, past as many shapes as a drawing may make, are kept whole.
TEST(DrawingStorage, EntitiesBeyondTheShapesAreKeptWhole) {
    hostsim::Drawing drawing;
    TagList polyline = {Tag::of_text(0, "LWPOLYLINE"), Tag::of_text(8, "0"), Tag::of_int(90, 500)};
    for (int k = 0; k < 500; ++k) polyline.push_back(flat(Tag::of_point(10, k, k * 0.5, 0), 2));
    // Each tag as the plain format has it, and a few bytes to say it is plain.
    auto plain_size = [](const TagList& tags) {
        std::size_t size = 4;
        for (const Tag& tag : tags) size += 2 + (tag.code >= 10 ? 24 : 4 + tag.text.size());
        return size;
    };
    const EntityId long_one = drawing.append(hostsim::model_space, polyline);
    std::size_t plain = plain_size(polyline);
    EXPECT_EQ(drawing.shape_count(), 0u);

    const int count = 20000;
    std::vector<EntityId> ids;
    for (int k = 0; k < count; ++k) {
        const TagList line = {Tag::of_text(0, "LINE"), Tag::of_text(8, "layer " + std::to_string(k)),
                              Tag::of_point(10, k, 0, 0), Tag::of_point(11, 0, k, 0)};
        ids.push_back(drawing.append(hostsim::model_space, line));
        plain += plain_size(line);
    }
    EXPECT_LT(drawing.shape_count(), std::size_t{count}) << "not a shape for every entity";
    expect_stored(drawing.tags(long_one), polyline, "the long one");
    EXPECT_LE(drawing.packed_bytes(), plain) << "no larger than kept whole";
    for (int k = 0; k < count; k += 997) {
        expect_stored(drawing.tags(ids[static_cast<std::size_t>(k)]),
                      {Tag::of_text(0, "LINE"), Tag::of_text(8, "layer " + std::to_string(k)),
                       Tag::of_point(10, k, 0, 0), Tag::of_point(11, 0, k, 0)},
                      "line " + std::to_string(k));
    }
}

// What a point node of the import is made of takes a fraction of the bytes
// of its tags: their names, flags and default scales are kept once.
TEST(DrawingStorage, APointNodeTakesAFractionOfItsTagsBytes) {
    hostsim::Drawing drawing;
    const int nodes = 1000;
    std::size_t tag_bytes = 0;
    for (int n = 1; n <= nodes; ++n) {
        const double x = 5000 + n * 2.5, y = 10000 + n * 0.25, z = 100 + n * 0.001;
        const std::vector<TagList> node = {
            {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
             Tag::of_point(10, x, y, z), Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1),
             Tag::of_real(50, 0)},
            {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, x + 0.3, y + 0.15, z),
             Tag::of_real(40, 0.2), Tag::of_text(1, std::to_string(n)), Tag::of_text(2, "PNTNO"), Tag::of_int(70, 0)},
            {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, x + 0.3, y - 0.1, z),
             Tag::of_real(40, 0.2), Tag::of_text(1, "112.43"), Tag::of_text(2, "ELEV"), Tag::of_int(70, 0)},
            {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, x + 0.3, y - 0.35, z),
             Tag::of_real(40, 0.2), Tag::of_text(1, "EP"), Tag::of_text(2, "DESC"), Tag::of_int(70, 0)},
            {Tag::of_text(0, "SEQEND"), Tag::of_text(8, "0")},
            {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"), Tag::of_point(10, x, y, 0),
             Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1), Tag::of_real(50, 0), Tag::of_marker(),
             Tag::of_text(1001, "KV2DNODE"), Tag::of_text(1000, "KV" + std::to_string(n))}};
        for (const TagList& entity : node) {
            drawing.append(hostsim::model_space, entity);
            for (const Tag& tag : entity) {
                const hostsim::Kind kind = hostsim::kind_of(tag.code);
                tag_bytes += 2 + (kind == hostsim::Kind::text    ? 4 + tag.text.size()
                                  : kind == hostsim::Kind::point ? 24
                                  : kind == hostsim::Kind::int16 ? 2
                                  : kind == hostsim::Kind::real  ? 8
                                                                 : 0);
            }
        }
    }
    EXPECT_LE(drawing.packed_bytes() / nodes, std::size_t{200});
    EXPECT_LE(drawing.packed_bytes() * 5, tag_bytes * 2) << "at most two fifths of the tags' bytes";
}

// Model space is kept as runs of consecutive entities: entities of blocks
// between its own, and some taken back, leave its order, its walk and each
// entity's space as they were.
TEST(DrawingStorage, ModelSpaceKeepsItsOrderAcrossBlocksAndTakingBack) {
    hostsim::Drawing drawing;
    const std::int32_t block = drawing.add_block("B", {Tag::of_text(0, "BLOCK")}, {Tag::of_text(0, "ENDBLK")});
    const TagList line = {Tag::of_text(0, "LINE"), Tag::of_text(8, "0")};
    std::vector<EntityId> model, members;
    auto add = [&](std::int32_t space, int count) {
        for (int k = 0; k < count; ++k) {
            const EntityId id = drawing.append(space, line);
            (space == hostsim::model_space ? model : members).push_back(id);
        }
    };
    auto expect_model = [&](const std::string& when) {
        ASSERT_EQ(drawing.model().size(), model.size()) << when;
        EXPECT_EQ(std::vector<EntityId>(drawing.model().begin(), drawing.model().end()), model) << when;
        for (std::size_t k = 0; k < model.size(); ++k) {
            EXPECT_EQ(drawing.model()[k], model[k]) << when;
            EXPECT_EQ(drawing.space_of(model[k]), hostsim::model_space) << when;
            const auto next = drawing.next(model[k]);
            EXPECT_EQ(next, k + 1 < model.size() ? std::optional<EntityId>(model[k + 1]) : std::nullopt) << when;
        }
        for (std::size_t k = 0; k < members.size(); ++k) {
            EXPECT_EQ(drawing.space_of(members[k]), block) << when;
            const auto next = drawing.next(members[k]);
            EXPECT_EQ(next, k + 1 < members.size() ? std::optional<EntityId>(members[k + 1]) : std::nullopt)
                << when;
        }
        EXPECT_EQ(drawing.block(block).entities, members) << when;
    };
    add(hostsim::model_space, 3);
    add(block, 2);
    add(hostsim::model_space, 1);
    add(block, 1);
    add(hostsim::model_space, 4);
    expect_model("appended");

    const hostsim::Drawing::Mark mark = drawing.mark();
    const std::vector<EntityId> model_before = model, members_before = members;
    add(hostsim::model_space, 2);
    add(block, 3);
    add(hostsim::model_space, 2);
    drawing.roll_back(mark);
    model = model_before;
    members = members_before;
    expect_model("taken back");
    add(block, 1);
    add(hostsim::model_space, 2);
    expect_model("appended after taking back");
}

}  // namespace

namespace {

// A file's entities are matched against the shapes that came before by
// their bytes: entities that differ from those in one byte of a name, a
// flag or a default are told apart, whatever order they come in.
TEST(DrawingStorage, FileEntitiesThatNearlyMatchAShapeAreToldApart) {
    const std::vector<TagList> variants = {
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1), Tag::of_real(50, 0)},
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-B"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1), Tag::of_real(50, 0)},
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 0), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1), Tag::of_real(50, 0)},
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 0), Tag::of_real(50, 0)},
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1), Tag::of_real(50, 0.5)},
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1)},
        {Tag::of_text(0, "JNSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         Tag::of_point(10, 1, 2, 3), Tag::of_real(41, 1), Tag::of_real(50, 0)},
        {Tag::of_text(0, "INSERT"), Tag::of_text(8, "ROADS-A"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
         flat(Tag::of_point(10, 1, 2, 0), 2), Tag::of_real(41, 1), Tag::of_real(50, 0)},
    };
    hostsim::Drawing drawing;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < 200; ++k) order.push_back((k * 7 + k / 3) % variants.size());
    std::vector<EntityId> ids;
    hostsim::packed::Buffer buffer;
    for (const std::size_t variant : order) {
        buffer.clear();
        for (const Tag& tag : variants[variant]) {
            switch (hostsim::kind_of(tag.code)) {
                case hostsim::Kind::text: buffer.text(tag.code, tag.text); break;
                case hostsim::Kind::real: buffer.real(tag.code, tag.real[0]); break;
                case hostsim::Kind::int16: buffer.integer(tag.code, hostsim::Kind::int16, tag.integer); break;
                default:
                    buffer.point(tag.code, tag.real[0]);
                    buffer.coordinate(1, tag.real[1]);
                    buffer.coordinate(2, tag.real[2]);
                    if (tag.dims < 3) buffer.flat(tag.dims);
                    break;
            }
        }
        ids.push_back(drawing.append_packed(hostsim::model_space, buffer.data(), buffer.size(), false));
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
        expect_stored(drawing.tags(ids[k]), variants[order[k]], "variant " + std::to_string(order[k]));
    }
}

}  // namespace
