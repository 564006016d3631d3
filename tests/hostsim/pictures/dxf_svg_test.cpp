// The SVG picture: inserts placed as they stand, colours and linetypes
// resolved through the drawing's tables, arcs, fills and texts as drawn,
// texts that always parse, and drawings that cannot be drawn whole still
// giving a picture. Every picture a test here makes must pass xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "hostsim/dxf/dxf.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/scene.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/svg.h"
#include "support/files.h"

namespace {

using hostsim::Tag;

// The SVG of drawing, which xmllint must find well-formed.
std::string picture(const hostsim::Drawing& drawing) {
    const std::string svg = hostsim::svg_text(drawing);
    const testing_support::TempFolder folder("tavrin-svg");
    testing_support::write_file(folder / "picture.svg", svg);
    EXPECT_EQ(testing_support::xmllint_complaints(folder / "picture.svg"), "");
    return svg;
}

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

// A DXF drawing of the given tables, blocks and entities (tag lines).
std::unique_ptr<hostsim::Drawing> dxf(const std::string& tables, const std::string& blocks,
                                      const std::string& entities) {
    const std::string text = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$LTSCALE\n40\n2.0\n0\nENDSEC\n"
                             "0\nSECTION\n2\nTABLES\n" + tables + "0\nENDSEC\n"
                             "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n"
                             "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    std::string error;
    auto drawing = hostsim::read_dxf(text, "test.dxf", error);
    EXPECT_NE(drawing, nullptr) << error;
    return drawing;
}

const std::string tables =
    "0\nTABLE\n2\nLTYPE\n70\n2\n"
    "0\nLTYPE\n2\nCONTINUOUS\n70\n0\n3\nSolid\n72\n65\n73\n0\n40\n0.0\n"
    "0\nLTYPE\n2\nDASHED\n70\n0\n3\n__ __\n72\n65\n73\n2\n40\n0.75\n49\n0.5\n49\n-0.25\n"
    "0\nENDTAB\n"
    "0\nTABLE\n2\nLAYER\n70\n3\n"
    "0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
    "0\nLAYER\n2\nRED\n70\n0\n62\n1\n6\nCONTINUOUS\n"
    "0\nLAYER\n2\nHIDDEN\n70\n0\n62\n-3\n6\nDASHED\n"
    "0\nLAYER\n2\nCUT\n70\n0\n62\n5\n6\nDASHED\n"
    "0\nENDTAB\n";

std::string line(const std::string& more, double y) {
    return "0\nLINE\n" + more + "10\n0\n20\n" + std::to_string(y) + "\n30\n0\n11\n10\n21\n" + std::to_string(y) +
           "\n31\n0\n";
}

// The element of svg that holds needle, whole.
std::string element_with(const std::string& svg, const std::string& needle) {
    const auto at = svg.find(needle);
    if (at == std::string::npos) return "";
    const auto start = svg.rfind('<', at);
    return svg.substr(start, svg.find('>', at) - start + 1);
}

TEST(DxfSvg, FillsItsWindowWhateverTheDrawingsSize) {
    const std::string svg = picture(*drawing_with_symbol());
    EXPECT_NE(svg.find("width=\"100%\" height=\"100%\" viewBox=\""), std::string::npos) << svg.substr(0, 300);
}

TEST(DxfSvg, AnInsertIsItsBlockAtItsPlaceScaleAndRotation) {
    const std::string svg = picture(*drawing_with_symbol());
    // Model coordinates count from the extent's corner, blocks' from their
    // base point (1, 2).
    const auto origin = svg.find("<use xlink:href=\"#b2\" transform=\"translate(");
    ASSERT_NE(origin, std::string::npos) << svg;
    EXPECT_NE(svg.find("<g id=\"b2\">\n<path d=\"M0,0L0,2\"/>\n</g>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(") rotate(30) scale(2,3)\"/>", origin), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path d=\"M0,0L40,30\"/>"), std::string::npos) << svg;
}

TEST(DxfSvg, ColoursAndLinetypesComeFromTheEntityItsLayerOrItsInsert) {
    const std::string blocks =
        "0\nBLOCK\n8\n0\n2\nMARK\n70\n0\n10\n0\n20\n0\n30\n0\n"
        "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1.5\n"              // layer 0 by layer: the insert's
        "0\nCIRCLE\n8\nRED\n62\n0\n10\n0\n20\n0\n30\n0\n40\n2.5\n"     // by block: the insert's
        "0\nCIRCLE\n8\n0\n62\n3\n10\n0\n20\n0\n30\n0\n40\n3.5\n"       // its own
        "0\nENDBLK\n8\n0\n";
    const std::string entities = line("8\nRED\n", 0) + line("8\nRED\n62\n30\n", 1) + line("8\nCUT\n", 2) +
                                 line("8\nRED\n6\nDASHED\n48\n0.5\n", 3) + line("8\nHIDDEN\n", 4) +
                                 line("8\n0\n62\n256\n", 5) +
                                 "0\nINSERT\n8\nRED\n2\nMARK\n10\n20\n20\n10\n30\n0\n"
                                 "0\nINSERT\n8\n0\n62\n5\n2\nMARK\n10\n30\n20\n10\n30\n0\n";
    const auto drawing = dxf(tables, blocks, entities);
    ASSERT_NE(drawing, nullptr);
    const std::string svg = picture(*drawing);
    struct Case {
        const char* what;
        std::string needle;  // in the element
        std::string shown;   // expected in the same element ("" : none of colour)
    };
    const Case cases[] = {
        {"by layer", "M0,0L10,0\"", "color=\"#ff0000\""},
        // Orange (30) and green (3) are darkened to stand out from the white ground.
        {"the entity's own over its layer's", "M0,1L10,1\"", "color=\"#e67200\""},
        {"its layer's linetype, times LTSCALE", "M0,2L10,2\"", "stroke-dasharray=\"1 0.5\""},
        {"its own linetype, times its own scale", "M0,3L10,3\"", "stroke-dasharray=\"0.5 0.25\""},
        {"layer 0's colour 7: black", "M0,5L10,5\"", "M0,5L10,5\"/>"},
        {"a layer's insert", "#b0\" transform=\"translate(20,", "color=\"#ff0000\""},
        {"an insert's own colour", "#b0\" transform=\"translate(30,", "color=\"#0000ff\""},
        {"a member's own", "r=\"3.5\"", "color=\"#00a600\""},
    };
    for (const Case& c : cases) {
        const std::string element = element_with(svg, c.needle);
        EXPECT_NE(element.find(c.shown), std::string::npos) << c.what << ": " << element;
    }
    // Members by block, or on layer 0 by layer, carry no colour of their
    // own: they take the colour their insert's <use> sets.
    EXPECT_NE(svg.find("<circle cx=\"0\" cy=\"0\" r=\"1.5\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<circle cx=\"0\" cy=\"0\" r=\"2.5\"/>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("M0,4L10,4"), std::string::npos) << "a layer that is off is not drawn";
}

TEST(DxfSvg, IndexedColoursAreTheStandardOnes) {
    const std::pair<int, const char*> colours[] = {
        {1, "#ff0000"}, {2, "#ffff00"}, {3, "#00ff00"}, {4, "#00ffff"}, {5, "#0000ff"}, {6, "#ff00ff"},
        {7, "#000000"}, {8, "#808080"}, {9, "#c0c0c0"}, {10, "#ff0000"}, {11, "#ff7f7f"}, {12, "#a50000"},
        {13, "#a55252"}, {18, "#260000"}, {21, "#ff9f7f"}, {30, "#ff7f00"}, {130, "#00ffff"}, {250, "#333333"},
        {255, "#ffffff"}, {0, "#000000"}, {256, "#000000"},
    };
    for (const auto& [index, text] : colours) {
        EXPECT_EQ(hostsim::colour_text(hostsim::indexed_colour(index)), text) << index;
    }
}

double luminance(hostsim::Rgb colour) {
    double sum = 0;
    const double weights[3] = {0.0722, 0.7152, 0.2126};  // blue, green, red
    for (int k = 0; k < 3; ++k) {
        const double c = ((colour >> (8 * k)) & 0xff) / 255.0;
        sum += weights[k] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

TEST(DxfSvg, ShownColoursStandOutFromTheirGroundAndKeepTheirHue) {
    using hostsim::Ground;
    struct Case {
        int index;
        Ground ground;
        const char* shown;
    };
    const Case cases[] = {
        {7, Ground::light, "#000000"}, {7, Ground::dark, "#ffffff"},
        {1, Ground::light, "#ff0000"}, {1, Ground::dark, "#ff0000"},   // red stands out on both
        {2, Ground::dark, "#ffff00"}, {2, Ground::light, "#999900"},   // yellow darkened on white
        {5, Ground::light, "#0000ff"}, {5, Ground::dark, "#4040ff"},   // blue lightened on black
        {250, Ground::dark, "#666666"}, {255, Ground::light, "#8c8c8c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostsim::colour_text(hostsim::shown_colour(c.index, c.ground)), c.shown) << c.index;
    }
    for (const Ground ground : {Ground::light, Ground::dark}) {
        const double back = luminance(hostsim::ground_colour(ground));
        for (int index = 1; index <= 255; ++index) {
            const double shown = luminance(hostsim::shown_colour(index, ground));
            EXPECT_GE((std::max(shown, back) + 0.05) / (std::min(shown, back) + 0.05), 3 - 1e-9) << index;
        }
    }
}

TEST(DxfSvg, BulgesAreArcsAndSolidsAreFilled) {
    const std::string entities =
        // A half circle up from (0,0) to (10,0) (clockwise: bulge -1), then a
        // quarter-ish arc counter-clockwise, closed back to the start.
        "0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n10\n0\n20\n0\n30\n0\n"
        "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n42\n-1\n"
        "0\nVERTEX\n8\n0\n10\n10\n20\n0\n30\n0\n42\n0.5\n"
        "0\nVERTEX\n8\n0\n10\n10\n20\n-10\n30\n0\n"
        "0\nSEQEND\n8\n0\n"
        "0\nSOLID\n8\nRED\n10\n0\n20\n-20\n30\n0\n11\n4\n21\n-20\n31\n0\n12\n0\n22\n-16\n32\n0\n13\n4\n23\n-16\n33\n0\n";
    const auto drawing = dxf(tables, "", entities);
    ASSERT_NE(drawing, nullptr);
    const std::string svg = picture(*drawing);
    // The extent's corner is (0, -20); the half circle reaches y 5.
    EXPECT_NE(svg.find("<path d=\"M0,20A5,5 0 0,0 10,20A6.25,6.25 0 0,1 10,10Z\"/>"), std::string::npos) << svg;
    // Corners 1, 2, 4, 3 round the outline, filled.
    EXPECT_NE(svg.find("<polygon points=\"0,0 4,0 4,4 0,4\" color=\"#ff0000\" class=\"f\"/>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find(".f{fill:currentColor;stroke:none}"), std::string::npos);
}

TEST(DxfSvg, TextsStandAtTheirHeightAndAlignment) {
    const std::string entities =
        "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1000\n21\n1000\n31\n0\n"
        "0\nTEXT\n8\n0\n10\n10\n20\n20\n30\n0\n40\n0.36\n1\nsmall\n"
        "0\nTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n0.72\n1\ncentred\n50\n90\n72\n1\n11\n30\n21\n40\n31\n0\n";
    const auto drawing = dxf(tables, "", entities);
    ASSERT_NE(drawing, nullptr);
    const std::string svg = picture(*drawing);
    // A capital is as high as the text: the font a little larger. No
    // least size however small the text is beside the drawing.
    EXPECT_NE(svg.find("<text transform=\"translate(10,20) scale(1,-1)\" font-size=\"0.5\">small</text>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<text transform=\"translate(30,40) rotate(90) scale(1,-1)\" font-size=\"1\" "
                       "text-anchor=\"middle\">centred</text>"),
              std::string::npos)
        << svg;
}

TEST(DxfSvg, EachPointsDotIsDrawnAboveItsMarker) {
    auto drawing = hostsim::template_drawing();
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "LINE"), Tag::of_point(10, 0, 0, 0), Tag::of_point(11, 20, 30, 0)});
    const double at[2][2] = {{10, 20}, {12, 21}};
    for (const auto& p : at) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(2, "KVNODE"),
                                               Tag::of_int(66, 1), Tag::of_point(10, p[0], p[1], 5)});
        drawing->append(hostsim::model_space, {Tag::of_text(0, "SEQEND")});
        drawing->append(hostsim::model_space,
                        {Tag::of_text(0, "INSERT"), Tag::of_text(2, "2DNODE"), Tag::of_point(10, p[0], p[1], 0)});
    }
    const std::string svg = picture(*drawing);
    const auto dots = svg.find("<path d=\"M10,20h0M12,21h0\"/>");
    ASSERT_NE(dots, std::string::npos) << svg;
    EXPECT_GT(dots, svg.rfind("<use ")) << "the dots come after every marker";
}

TEST(DxfSvg, TextsAreEscapedAndAlwaysValidUtf8) {
    auto drawing = hostsim::template_drawing();
    const std::pair<std::string, std::string> texts[] = {
        {"A<B & \"C\">", "A&lt;B &amp; &quot;C&quot;&gt;"},
        {"\xC8" "esma", "\xC3\x88" "esma"},          // a Latin-1 byte becomes its UTF-8 form
        {"\xC5\xBEuto", "\xC5\xBEuto"},              // UTF-8 stays as it is
        {"tab\there", "tab here"},
        {"cut\xE2\x82", "cut\xC3\xA2\xC2\x82"},  // a sequence cut short is read as Latin-1
        // Sequences of UTF-8's shape that spell nothing XML may hold: U+FFFD.
        {"A\xED\xA0\x80" "B", "A\xEF\xBF\xBD" "B"},      // a surrogate
        {"A\xEF\xBF\xBE" "B", "A\xEF\xBF\xBD" "B"},      // U+FFFE
        {"A\xEF\xBF\xBF" "B", "A\xEF\xBF\xBD" "B"},      // U+FFFF
        {"A\xE0\x80\xBC" "B", "A\xEF\xBF\xBD" "B"},      // '<' in an overlong form
        {"A\xC0\xBC" "B", "A\xEF\xBF\xBD" "B"},          // and in two bytes
        {"A\xF4\x90\x80\x80" "B", "A\xEF\xBF\xBD" "B"},  // above U+10FFFF
        // What XML holds stays: the last code point, U+0800, U+FFFD itself.
        {"\xF4\x8F\xBF\xBF\xE0\xA0\x80\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF\xE0\xA0\x80\xEF\xBF\xBD"},
    };
    double y = 0;
    for (const auto& [text, shown] : texts) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_point(10, 0, y, 0),
                                               Tag::of_real(40, 1), Tag::of_text(1, text)});
        y += 2;
    }
    const std::string svg = picture(*drawing);
    for (const auto& [text, shown] : texts) EXPECT_NE(svg.find(">" + shown + "</text>"), std::string::npos) << shown;
    // The page's data is made of the same text.
    const std::string page = hostsim::html_text(*drawing, "t");
    EXPECT_NE(page.find("\"A\xEF\xBF\xBD" "B\""), std::string::npos);
    EXPECT_EQ(page.find("\xED\xA0\x80"), std::string::npos);
}

TEST(DxfSvg, BlocksThatInsertThemselvesAreLeftOutAndTheRestDrawn) {
    auto drawing = drawing_with_symbol();
    auto block = [&](const std::string& name, const std::string& inserts) {
        const std::int32_t index = drawing->add_block(
            name, {Tag::of_text(0, "BLOCK"), Tag::of_text(2, name), Tag::of_point(10, 0, 0, 0)}, {});
        drawing->append(index, {Tag::of_text(0, "INSERT"), Tag::of_text(2, inserts), Tag::of_point(10, 1, 1, 0)});
        return index;
    };
    block("LOOP", "LOOP");            // b3: itself
    block("PING", "PONG");            // b4 and b5: each other
    block("PONG", "PING");
    block("OUTER", "PING");           // b6: reaches the cycle
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "OUTER"), Tag::of_point(10, 0, 0, 0)});
    // b7 inserts SIGN under its first name; its second, TWICE, drew the
    // block inside itself, a loop of <use> references the plan never saw.
    const std::int32_t twice = drawing->add_block(
        "TWICE", {Tag::of_text(0, "BLOCK"), Tag::of_text(2, "TWICE"), Tag::of_point(10, 0, 0, 0)}, {});
    drawing->append(twice, {Tag::of_text(0, "INSERT"), Tag::of_text(2, "SIGN"), Tag::of_text(2, "TWICE"),
                            Tag::of_point(10, 1, 1, 0)});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "TWICE"), Tag::of_point(10, 0, 0, 0)});
    const std::string svg = picture(*drawing);
    for (const char* left_out : {"#b3", "#b4", "#b5", "#b6", "id=\"b6\""}) {
        EXPECT_EQ(svg.find(left_out), std::string::npos) << left_out;
    }
    EXPECT_NE(svg.find("#b2"), std::string::npos);
    const auto twice_at = svg.find("<g id=\"b7\">\n<use xlink:href=\"#b2\"");
    ASSERT_NE(twice_at, std::string::npos) << svg;
    EXPECT_EQ(svg.substr(twice_at, svg.find("</g>", twice_at) - twice_at).find("#b7"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(DxfSvg, DeepAndWideBlockNestingIsDrawnWithinItsBudget) {
    // Each block inserts the one before it twice: walking the inserts as
    // a tree would take 2^60 steps (the test would never end); 20,000
    // levels would overflow a recursive walk's stack. A browser would
    // draw 2^60 members: the picture draws its budget's worth, the first
    // of them, through parts of the blocks, and says so.
    for (const int levels : {60, 20000}) {
        auto drawing = hostsim::template_drawing();
        std::string inner = "2DNODE";
        for (int level = 0; level < levels; ++level) {
            const std::string name = "L" + std::to_string(level);
            const std::int32_t index = drawing->add_block(
                name, {Tag::of_text(0, "BLOCK"), Tag::of_text(2, name), Tag::of_point(10, 0, 0, 0)}, {});
            for (double x : {0.0, 1.0}) {
                drawing->append(index, {Tag::of_text(0, "INSERT"), Tag::of_text(2, inner), Tag::of_point(10, x, 0, 0)});
            }
            inner = name;
        }
        drawing->append(hostsim::model_space,
                        {Tag::of_text(0, "INSERT"), Tag::of_text(2, inner), Tag::of_point(10, 0, 0, 0)});
        const std::string svg = picture(*drawing);
        EXPECT_NE(svg.find("<use xlink:href=\"#p0\""), std::string::npos) << levels;
        EXPECT_NE(svg.find("<g id=\"p0\">\n<use xlink:href=\"#p1\""), std::string::npos) << levels;
        const auto note = svg.find("Not all of the picture is drawn: its inserts draw ");
        ASSERT_NE(note, std::string::npos) << levels;
        const auto first = svg.find("the picture draws the first ", note);
        ASSERT_NE(first, std::string::npos) << levels;
        const auto drawn = std::stoull(svg.substr(first + 28));
        EXPECT_GT(drawn, 0u) << levels;
        EXPECT_LE(drawn, hostsim::member_budget(*drawing)) << levels;
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    }
    // Within the budget, no parts and no note; and only the blocks drawn
    // are defined (a browser builds every definition's nested inserts).
    const std::string whole = picture(*drawing_with_symbol());
    EXPECT_EQ(whole.find("id=\"p0\""), std::string::npos);
    EXPECT_EQ(whole.find("Not all of the picture is drawn"), std::string::npos);
    EXPECT_NE(whole.find("<g id=\"b2\">"), std::string::npos);
    EXPECT_EQ(whole.find("<g id=\"b0\">"), std::string::npos) << "KVNODE, which nothing inserts";
}

TEST(DxfSvg, WhatLiesBeyondReachIsLeftOutOfThePictureWithANote) {
    // Beside a line from (0, 0) to (10, 5), each of these, which the
    // loader takes, made the extent overflow: a blank picture with a view
    // box of 0 0 0 0, and "NaN" for the page's coordinates.
    const std::string block = "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n" + line("", 1) +
                              "0\nENDBLK\n8\n0\n";
    const std::pair<const char*, std::string> cases[] = {
        {"a line from -1.7e308 to 1.7e308", "0\nLINE\n8\n0\n10\n-1.7e308\n20\n0\n30\n0\n11\n1.7e308\n21\n0\n31\n0\n"},
        {"a circle of radius 1e308", "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1e308\n"},
        {"an insert scaled 1e300", "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n41\n1e300\n42\n1e300\n"},
        {"a text 1e300 high", "0\nTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1e300\n1\nBIG\n"},
    };
    const std::string base = "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n10\n21\n5\n31\n0\n";
    const auto plain = dxf(tables, block, base);
    ASSERT_NE(plain, nullptr);
    const std::string plain_svg = picture(*plain);
    const std::string view = element_with(plain_svg, "viewBox=");
    const std::string plain_page = hostsim::html_text(*plain, "t");
    const std::string extent = plain_page.substr(plain_page.find("\"extent\":"), 40);
    for (const auto& [what, entity] : cases) {
        const auto drawing = dxf(tables, block, base + entity);
        ASSERT_NE(drawing, nullptr) << what;
        const std::string svg = picture(*drawing);
        EXPECT_EQ(element_with(svg, "viewBox="), view) << what;
        EXPECT_NE(svg.find(">1 entity lies more than 1e20 from the origin and is left out of the picture.</text>"),
                  std::string::npos)
            << what;
        const std::string page = hostsim::html_text(*drawing, "t");
        EXPECT_EQ(page.substr(page.find("\"extent\":"), 40), extent) << what;
        EXPECT_NE(page.find("\"notes\":[\"1 entity lies more than 1e20 from the origin"), std::string::npos) << what;
    }
    EXPECT_EQ(plain_svg.find("left out of the picture"), std::string::npos);
    EXPECT_NE(plain_page.find("\"notes\":[]"), std::string::npos);
    // A bulge too small to tell from its chord keeps its polyline in the
    // picture, drawn straight, and the fit to its vertices.
    const auto flat = dxf(tables, "",
                          "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n0\n20\n0\n42\n1e-30\n10\n10\n20\n5\n");
    ASSERT_NE(flat, nullptr);
    const std::string flat_svg = picture(*flat);
    EXPECT_EQ(element_with(flat_svg, "viewBox="), view);
    EXPECT_NE(flat_svg.find("<path d=\"M0,0L10,5\"/>"), std::string::npos) << flat_svg;
}

TEST(DxfSvg, AnEmptyDrawingStillGivesAPicture) {
    const std::string svg = picture(*hostsim::template_drawing());
    EXPECT_NE(svg.find("viewBox=\""), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace

// Drawings of later versions in the pictures: the entities of paper space
// left out of model space's picture and its extent, only point nodes taken
// for points, texts with their %% codes and MTEXT's formatting read, the
// curves and fills of later entity types drawn, and what cannot be drawn
// counted by type in the viewer page's statistics.
TEST(LaterPictures, DrawWhatModelSpaceShowsAndCountTheRest) {
    const std::string blocks =
        "0\nBLOCK\n2\nKVNODE\n70\n2\n10\n0\n20\n0\n30\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n0.15\n0\nENDBLK\n"
        "0\nBLOCK\n2\nTITLE\n70\n2\n10\n0\n20\n0\n30\n0\n"
        "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n60\n21\n0\n31\n0\n0\nENDBLK\n"
        "0\nBLOCK\n2\n*D1\n70\n1\n10\n0\n20\n0\n30\n0\n"
        "0\nLINE\n8\n0\n10\n20\n20\n5\n30\n0\n11\n40\n21\n5\n31\n0\n0\nENDBLK\n";
    auto attributed = [](const std::string& block, double x, const std::string& value) {
        return "0\nINSERT\n8\n0\n66\n1\n2\n" + block + "\n10\n" + std::to_string(x) + "\n20\n0\n30\n0\n" +
               "0\nATTRIB\n8\n0\n10\n" + std::to_string(x) + "\n20\n1\n30\n0\n40\n1\n1\n" + value +
               "\n2\nNO\n70\n0\n0\nSEQEND\n8\n0\n";
    };
    const std::string entities =
        attributed("KVNODE", 10, "7") + attributed("TITLE", 0, "1") +
        "0\nLINE\n8\n0\n67\n1\n10\n0\n20\n0\n30\n0\n11\n100000\n21\n100000\n31\n0\n"  // paper space
        "0\nTEXT\n8\n0\n10\n0\n20\n10\n30\n0\n40\n1\n1\n45%%d %%c8 %%p1 100%%%\n"
        "0\nMTEXT\n8\n0\n10\n0\n20\n20\n30\n0\n40\n1\n71\n1\n1\n{\\fArial|b1;Lot}\\PNo. 7\\~\\{x\\}\n"
        "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n71\n0\n91\n1\n92\n2\n72\n0\n73\n1\n93\n3\n"
        "10\n0\n20\n30\n10\n4\n20\n30\n10\n4\n20\n34\n97\n0\n75\n0\n76\n1\n98\n0\n"
        "0\nELLIPSE\n8\n0\n10\n50\n20\n30\n30\n0\n11\n4\n21\n0\n31\n0\n40\n0.5\n41\n0\n42\n6.283185307\n"
        "0\nSPLINE\n8\n0\n70\n8\n71\n2\n72\n6\n73\n3\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
        "10\n0\n20\n40\n30\n0\n10\n5\n20\n45\n30\n0\n10\n10\n20\n40\n30\n0\n"
        "0\nDIMENSION\n8\n0\n2\n*D1\n10\n40\n20\n5\n30\n0\n70\n0\n"
        "0\nXLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n";
    const auto drawing = dxf(tables, blocks, entities);
    ASSERT_NE(drawing, nullptr);
    const std::string svg = hostsim::svg_text(*drawing);
    // Fitted to model space: the paper space line's 100000 is nowhere.
    const auto box_at = svg.find("viewBox=\"");
    ASSERT_NE(box_at, std::string::npos);
    const std::string box = svg.substr(box_at, svg.find('"', box_at + 9) - box_at);
    EXPECT_EQ(box.find("1000"), std::string::npos) << box;
    EXPECT_EQ(svg.find("100000"), std::string::npos);
    // One red dot: the point node's, not the title block's.
    const auto dots = svg.find("<g stroke=\"#e00000\"");
    ASSERT_NE(dots, std::string::npos);
    EXPECT_EQ(svg.substr(dots).find("h0M"), std::string::npos) << "one dot";
    EXPECT_NE(svg.find(">45\xC2\xB0 \xE2\x8C\x80" "8 \xC2\xB1" "1 100%</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Lot No. 7 {x}</text>"), std::string::npos) << svg;
    // (The picture stands 0.15 above the drawing's y, the node's circle
    // reaching below 0.)
    EXPECT_NE(svg.find("<path d=\"M0,30.15L4,30.15L4,34.15Z\" class=\"f\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path d=\"M54,30.15L"), std::string::npos) << "the ellipse from its major axis' end";
    EXPECT_NE(svg.find("<path d=\"M0,40.15L"), std::string::npos) << "the spline from its first control point";
    EXPECT_NE(svg.find("L10,40.15\"/>"), std::string::npos) << "to its last";
    // The dimension is drawn by its block, where it measures.
    EXPECT_NE(svg.find("<use xlink:href=\"#b2\" transform=\"translate(0,0.15)\"/>"), std::string::npos);

    const std::string page = hostsim::html_text(*drawing, "site");
    EXPECT_NE(page.find("\"notDrawn\":{\"XLINE\":1}"), std::string::npos);
}
// Both pictures count what they cannot draw alike, and say so: model
// space's, and each definition of a block it draws once, however often it
// is inserted; paper space's, a hidden layer's and an unused block's are
// not the picture's to draw.
TEST(LaterPictures, BothPicturesCountWhatTheyCannotDrawAlike) {
    const std::string blocks =
        "0\nBLOCK\n2\nSIGN\n70\n0\n10\n0\n20\n0\n30\n0\n0\nWIPEOUT\n8\n0\n10\n0\n20\n0\n30\n0\n" +
        line("8\n0\n", 0) + "0\nENDBLK\n"
        "0\nBLOCK\n2\nOUTER\n70\n0\n10\n0\n20\n0\n30\n0\n0\nRAY\n8\n0\n10\n0\n20\n0\n30\n0\n"
        "0\nINSERT\n8\n0\n2\nSIGN\n10\n5\n20\n5\n30\n0\n0\nENDBLK\n"
        "0\nBLOCK\n2\nUNUSED\n70\n0\n10\n0\n20\n0\n30\n0\n0\nWIPEOUT\n8\n0\n10\n0\n20\n0\n30\n0\n0\nENDBLK\n";
    const std::string entities =
        "0\nINSERT\n8\n0\n2\nSIGN\n10\n0\n20\n0\n30\n0\n0\nINSERT\n8\n0\n2\nSIGN\n10\n20\n20\n0\n30\n0\n"
        "0\nINSERT\n8\n0\n2\nOUTER\n10\n40\n20\n0\n30\n0\n"
        "0\nXLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
        "0\nXLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n0\n21\n1\n31\n0\n"
        "0\nLEADER\n8\n0\n67\n1\n10\n0\n20\n0\n30\n0\n"      // paper space
        "0\nLEADER\n8\nHIDDEN\n10\n0\n20\n0\n30\n0\n";         // a layer that is off
    const auto drawing = dxf(tables, blocks, entities);
    ASSERT_NE(drawing, nullptr);
    const std::string note = "4 entities of types the pictures cannot draw are left out: 1 RAY, 1 WIPEOUT, 2 XLINE.";
    const std::string svg = picture(*drawing);
    EXPECT_NE(svg.find(">" + note + "</text>"), std::string::npos) << svg;
    const std::string page = hostsim::html_text(*drawing, "site");
    EXPECT_NE(page.find("\"notDrawn\":{\"RAY\":1,\"WIPEOUT\":1,\"XLINE\":2}"), std::string::npos);
    EXPECT_NE(page.find("\"notes\":[\"" + note + "\"]"), std::string::npos);

    // Nothing left out: no note.
    const auto drawn = dxf(tables, "", line("8\n0\n", 0));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(picture(*drawn).find("cannot draw"), std::string::npos);
    EXPECT_NE(hostsim::html_text(*drawn, "site").find("\"notDrawn\":{},"), std::string::npos);
}

namespace {

TEST(DxfSvg, ADrawingTooBigForABrowsersSvgIsPointedToTheViewerPage) {
    auto drawing = hostsim::template_drawing();
    for (std::size_t k = drawing->model().size(); k < hostsim::svg_quick_entities; ++k) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "POINT"), Tag::of_point(10, double(k), 0, 0)});
    }
    EXPECT_EQ(hostsim::svg_advice(*drawing), "") << "at the limit the SVG suits it";
    drawing->append(hostsim::model_space, {Tag::of_text(0, "POINT"), Tag::of_point(10, -1, 0, 0)});
    const std::string advice = hostsim::svg_advice(*drawing);
    EXPECT_NE(advice.find("The drawing has 33001 entities"), std::string::npos) << advice;
    EXPECT_NE(advice.find("the viewer page (--html) is the better picture"), std::string::npos) << advice;
}

}  // namespace
