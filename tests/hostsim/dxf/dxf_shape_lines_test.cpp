// Entities written from their shapes' lines: the same text, and the same
// handles given, as the formatter writes from their tags, in every
// version, owner and code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/dxf/encoding.h"
#include "hostsim/dxf/out.h"
#include "hostsim/dxf/shape_lines.h"

namespace {

using hostsim::Drawing;
using hostsim::EntityId;
using hostsim::Tag;
using hostsim::TagList;
using hostsim::TagViews;
using hostsim::dxf::Formatter;
using hostsim::dxf::Out;
using hostsim::dxf::ShapeLines;

// Entities of R12 and of later files, each stored twice with other values
// (the second of a shape made by the first): handles and none, points of
// one to three coordinates, a paper-space flag, extended data, texts with
// a line end or beyond ASCII, an LWPOLYLINE, one kept without a shape.
std::unique_ptr<Drawing> varied_drawing() {
    auto drawing = hostsim::template_drawing();
    for (int round = 0; round < 2; ++round) {
        const double d = round * 1.25 + 1.0 / 3;
        const std::string own = std::to_string(round);
        const std::vector<TagList> entities = {
            {Tag::of_text(0, "POINT"), Tag::of_text(8, "0"), Tag::of_point(10, d, -d, 1e15 + d)},
            {Tag::of_text(0, "POINT"), Tag::of_text(5, "A" + own), Tag::of_text(8, "0"),
             Tag::of_point(10, d, 0, 0)},
            {Tag::of_text(0, "INSERT"), Tag::of_text(8, "POINTS"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
             Tag::of_point(10, d, d, 0), Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(50, 0),
             Tag::of_marker(), Tag::of_text(1001, "KVNODE"), Tag::of_text(1000, "node " + own)},
            {Tag::of_text(0, "TEXT"), Tag::of_text(8, "Straße"), Tag::of_point(10, d, d, d),
             Tag::of_real(40, 0.2 + d), Tag::of_text(1, round == 0 ? "two\nlines\r" : "Grüße, Ж")},
            {Tag::of_text(0, "LINE"), Tag::of_text(8, "0"), Tag::of_int(67, 1), Tag::of_point(10, d, d, 0),
             Tag::of_point(11, -d, d, 0)},
            {Tag::of_text(0, "CIRCLE"), Tag::of_text(5, "B" + own), Tag::of_text(330, "1F"),
             Tag::of_text(100, "AcDbEntity"), Tag::of_text(8, "0"), Tag::of_text(100, "AcDbCircle"),
             Tag::of_point(10, d, d, 0), Tag::of_real(40, d)},
            {Tag::of_text(0, "ARC"), Tag::of_text(5, "C" + own), Tag::of_text(100, "AcDbEntity"),
             Tag::of_text(8, "0"), Tag::of_text(100, "AcDbCircle"), Tag::of_point(10, d, d, 0),
             Tag::of_real(40, d), Tag::of_text(100, "AcDbArc"), Tag::of_real(50, 0), Tag::of_real(51, 90 + d)},
            {Tag::of_text(0, "LINE"), Tag::of_text(100, "AcDbEntity"), Tag::of_int(67, 1), Tag::of_text(8, "0"),
             Tag::of_text(100, "AcDbLine"), Tag::of_point(10, d, 0, 0), Tag::of_point(11, 0, d, 0)},
            {Tag::of_text(0, "LWPOLYLINE"), Tag::of_text(100, "AcDbEntity"), Tag::of_text(8, "0"),
             Tag::of_text(100, "AcDbPolyline"), Tag::of_int(90, 2), Tag::of_int(70, 1), Tag::of_real(38, d),
             Tag::of_point(10, d, d, 0), Tag::of_point(10, -d, d, 0)},
        };
        for (TagList tags : entities) {
            tags.back().dims = tags.back().code == 10 && round == 1 ? 2 : tags.back().dims;
            drawing->append(hostsim::model_space, tags);
        }
        TagList many = {Tag::of_text(0, "POINT"), Tag::of_text(8, "0")};
        for (int k = 0; k < 70; ++k) many.push_back(Tag::of_text(1000, std::to_string(k + round)));
        drawing->append(hostsim::model_space, many);
    }
    return drawing;
}

TEST(DxfShapeLines, EachEntityIsWrittenAsFromItsTags) {
    const auto drawing = varied_drawing();
    ASSERT_GT(drawing->shape_count(), 0u);
    ASSERT_NE(hostsim::dxf::code_page_named("ANSI_1251"), nullptr);
    const struct {
        const char* what;
        bool later;
        std::uint64_t owner, paper_owner;
        const hostsim::dxf::CodePage* page;
    } cases[] = {
        {"R12 in UTF-8", false, 0, 0, nullptr},
        {"R12 in a code page", false, 0, 0, &hostsim::dxf::default_code_page()},
        {"R12 in another code page", false, 0, 0, hostsim::dxf::code_page_named("ANSI_1251")},
        {"later, with owners", true, 0x1F, 0x3A, nullptr},
        {"later, no paper space", true, 0x1F, 0, &hostsim::dxf::default_code_page()},
    };
    for (const auto& settings : cases) {
        auto configure = [&](Formatter& format) {
            format.set_later(settings.later);
            format.set_owner(settings.owner, settings.paper_owner);
            format.set_code_page(settings.page);
        };
        Out expected, written;
        Formatter from_tags(expected, 0x100), from_shapes(written, 0x100);
        configure(from_tags);
        configure(from_shapes);
        ShapeLines lines(*drawing);
        TagViews views, scratch;
        // Twice over, the second time with every shape's lines made.
        for (int pass = 0; pass < 2; ++pass) {
            for (const EntityId id : drawing->model()) {
                drawing->views_into(id, views);
                from_tags.entity(views);
                lines.entity(from_shapes, id, scratch);
                ASSERT_EQ(written.text(), expected.text()) << settings.what << ", entity " << id;
                ASSERT_EQ(from_shapes.next_handle(), from_tags.next_handle()) << settings.what;
            }
        }
    }
}

// Lines made for one formatter are not those of another: a block's owner
// differs from model space's.
TEST(DxfShapeLines, LinesFollowTheFormatterTheyWriteThrough) {
    const auto drawing = varied_drawing();
    ShapeLines lines(*drawing);
    TagViews views, scratch;
    for (const std::uint64_t owner : {0x1Fu, 0x2Bu, 0x1Fu}) {
        Out expected, written;
        Formatter from_tags(expected, 0x100), from_shapes(written, 0x100);
        for (Formatter* format : {&from_tags, &from_shapes}) {
            format->set_later(true);
            format->set_owner(owner);
        }
        for (const EntityId id : drawing->model()) {
            drawing->views_into(id, views);
            from_tags.entity(views);
            lines.entity(from_shapes, id, scratch);
        }
        EXPECT_EQ(written.text(), expected.text()) << owner;
    }
}

// The handles a save gives are counted up in their lines' text: across a
// digit more, and from wherever the next handle is set.
TEST(DxfFormatter, NewHandlesAreCountedUpAcrossTheirDigits) {
    Out counted, formatted;
    Formatter format(counted, 1), reference(formatted, 1);
    for (const std::uint64_t from : {std::uint64_t{1}, std::uint64_t{0xFFD}, std::uint64_t{0x19FFE},
                                     std::uint64_t{0x0FFFFFFFFFFFFFFE}, std::uint64_t{0x9F}}) {
        format.set_next_handle(from);
        for (std::uint64_t k = 0; k < 5; ++k) {
            format.new_handle_line();
            reference.handle_line(5, from + k);
        }
        EXPECT_EQ(format.next_handle(), from + 5);
    }
    EXPECT_EQ(counted.text(), formatted.text());
}

}  // namespace
