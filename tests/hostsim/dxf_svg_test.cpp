// The SVG picture: inserts placed as they stand, texts that always parse,
// and drawings that cannot be drawn whole still giving a picture.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/svg.h"

namespace {

using hostsim::Tag;

// The drawing the insert tests share: block SIGN has base point (1,2) and a line from there to
// (1,4), inserted at (110,220) with scale 2 by 3 and turned by 30 degrees. The insert's line
// reaches from (110,220) to about (107,225.2), inside the box of the model space line, so the
// extent's corner stays (100,200). An entity added outside that box would shift the numbers
// expected below.
std::unique_ptr<hostsim::Drawing> drawing_with_symbol() {
    auto drawing = hostsim::template_drawing();
    const std::int32_t sign = drawing->add_block(
        "SIGN", {Tag::of_text(0, "BLOCK"), Tag::of_text(2, "SIGN"), Tag::of_int(70, 0), Tag::of_point(10, 1, 2, 0)},
        {Tag::of_text(0, "ENDBLK")});
    drawing->append(sign, {Tag::of_text(0, "LINE"), Tag::of_point(10, 1, 2, 0), Tag::of_point(11, 1, 4, 0)});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "SIGN"), Tag::of_point(10, 110, 220, 0),
                     Tag::of_real(41, 2), Tag::of_real(42, 3), Tag::of_real(50, 30)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "LINE"), Tag::of_point(10, 100, 200, 0),
                                           Tag::of_point(11, 140, 230, 0)});
    return drawing;
}

// SVG applies a transform list from right to left: the base point (1,2) is moved to the origin,
// then scaled, turned and put at its place, 110-100 and 220-200. In another order the base point
// would be scaled and turned too, and the block would land elsewhere.
TEST(DxfSvg, AnInsertIsItsBlockAtItsPlaceScaleAndRotation) {
    const std::string svg = hostsim::svg_text(*drawing_with_symbol());
    // Model coordinates count from the extent's corner (100, 200).
    EXPECT_NE(svg.find("<use xlink:href=\"#b2\" transform=\"translate(10,20) rotate(30) scale(2,3) translate(-1,-2)\"/>"),
              std::string::npos)
        << svg;
    // Inside the block's group the coordinates are the block's own; the corner is taken off once,
    // in the insert's translate.
    EXPECT_NE(svg.find("<g id=\"b2\">\n<line x1=\"1\" y1=\"2\" x2=\"1\" y2=\"4\"/>\n</g>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<line x1=\"0\" y1=\"0\" x2=\"40\" y2=\"30\"/>"), std::string::npos) << svg;
}

TEST(DxfSvg, TextsAreEscapedAndAlwaysValidUtf8) {
    auto drawing = hostsim::template_drawing();
    // Each pair is the text in the drawing and what the picture must hold. In the last one E2
    // announces three bytes but only two are there, so E2 becomes C3 A2 and 82 becomes C2 82.
    const std::pair<std::string, std::string> texts[] = {
        {"A<B & \"C\">", "A&lt;B &amp; &quot;C&quot;&gt;"},
        {"\xC8" "esma", "\xC3\x88" "esma"},          // a Latin-1 byte becomes its UTF-8 form
        {"\xC5\xBEuto", "\xC5\xBEuto"},              // UTF-8 stays as it is
        {"tab\there", "tab here"},
        {"cut\xE2\x82", "cut\xC3\xA2\xC2\x82"},  // a sequence cut short is read as Latin-1
    };
    double y = 0;
    for (const auto& [text, shown] : texts) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_point(10, 0, y, 0),
                                               Tag::of_real(40, 1), Tag::of_text(1, text)});
        y += 2;
    }
    const std::string svg = hostsim::svg_text(*drawing);
    // The search takes in the bracket before and the closing tag after, so a stray byte at either
    // end of the text fails too.
    for (const auto& [text, shown] : texts) EXPECT_NE(svg.find(">" + shown + "</text>"), std::string::npos) << shown;
}

TEST(DxfSvg, BlocksThatInsertThemselvesAreLeftOutAndTheRestDrawn) {
    auto drawing = drawing_with_symbol();
    // LOOP holds an insert of itself, so following its inserts without a check would never end.
    const std::int32_t loop = drawing->add_block(
        "LOOP", {Tag::of_text(0, "BLOCK"), Tag::of_text(2, "LOOP"), Tag::of_point(10, 0, 0, 0)}, {});
    drawing->append(loop, {Tag::of_text(0, "INSERT"), Tag::of_text(2, "LOOP"), Tag::of_point(10, 1, 1, 0)});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "LOOP"), Tag::of_point(10, 0, 0, 0)});
    const std::string svg = hostsim::svg_text(*drawing);
    // Only references to LOOP are looked for, by their "#"; SIGN, added before it, must still be
    // used.
    EXPECT_EQ(svg.find("#b3"), std::string::npos);
    EXPECT_NE(svg.find("#b2"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// With no entity added there is no point to measure, and an extent left at its starting values
// could put inf or nan into the viewBox.
TEST(DxfSvg, AnEmptyDrawingStillGivesAPicture) {
    const std::string svg = hostsim::svg_text(*hostsim::template_drawing());
    EXPECT_NE(svg.find("viewBox=\""), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
