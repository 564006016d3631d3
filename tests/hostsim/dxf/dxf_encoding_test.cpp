// The texts of DXF files held as UTF-8: read from a code page before R2007
// and from UTF-8 after, with \U+XXXX escapes in any text, written back in
// the save version's encoding, and nothing lost on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/write.h"

namespace {

using hostsim::Drawing;
using hostsim::Tag;
namespace group = hostsim::group;

// An R12 drawing naming code page (none when empty) whose one TEXT, on
// layer, says text, and whose header's $PROJECTNAME is project.
std::string r12_drawing(const std::string& page, const std::string& text, const std::string& layer = "0",
                        const std::string& project = "site") {
    std::string header = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$PROJECTNAME\n  1\n" + project + "\n";
    if (!page.empty()) header += "  9\n$DWGCODEPAGE\n  3\n" + page + "\n";
    return header + "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nTEXT\n  8\n" + layer +
           "\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 40\n1.0\n  1\n" + text + "\n  0\nENDSEC\n  0\nEOF\n";
}

// The value of the first group code of the drawing's first entity.
std::string first_text(const Drawing& drawing, int code) {
    for (const Tag& tag : drawing.tags(drawing.model().front())) {
        if (tag.code == code) return tag.text;
    }
    return "(none)";
}

std::string header_text(const Drawing& drawing, const std::string& name) {
    for (const hostsim::RawTags& variable : drawing.file_parts()->header) {
        if (variable.size() >= 2 && variable[0].value == name) return variable[1].value;
    }
    return "(none)";
}

// The number of the line of text on which needle starts.
std::size_t line_of(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

std::unique_ptr<Drawing> read(const std::string& text, std::string& error) {
    return hostsim::read_dxf(text, "site.dxf", error);
}

struct PageCase {
    const char* page;  // empty: the file names none
    std::string bytes;  // the text in the file
    std::string utf8;   // as the drawing holds it
};

const std::vector<PageCase> page_cases = {
    {"ANSI_1252", "Gr\xF6\xDF" "e \xC4 \x80", u8"Größe Ä €"},
    {"", "Gr\xF6\xDF" "e \xC4 \x80", u8"Größe Ä €"},
    {"ansi_1252", "Baum \xC4\xF6\xFC", u8"Baum Äöü"},
    {"ANSI_1251", "\xC4\xE5\xF0\xE5\xE2\xEE \xC6", u8"Дерево Ж"},
    {"ANSI_1250", "\xA3\xF3" "d\x9F \x8C" "wi\xEA" "tokrzyska", u8"Łódź Świętokrzyska"},
    {"DOS850", "M\x81" "ller \xAB", u8"Müller ½"},
};

TEST(DxfEncoding, TextsOfACodePageAreHeldAsUtf8AndSavedBackAsTheyCame) {
    for (const PageCase& c : page_cases) {
        SCOPED_TRACE(c.page);
        const std::string file = r12_drawing(c.page, c.bytes, c.bytes, c.bytes);
        std::string error;
        const auto drawing = read(file, error);
        ASSERT_NE(drawing, nullptr) << error;
        EXPECT_TRUE(drawing->file_parts()->notes.empty());
        // Entity texts, layer names and header texts alike.
        EXPECT_EQ(first_text(*drawing, group::text), c.utf8);
        EXPECT_EQ(first_text(*drawing, group::layer), c.utf8);
        EXPECT_EQ(drawing->layers().back(), c.utf8);
        EXPECT_EQ(header_text(*drawing, "$PROJECTNAME"), c.utf8);
        const std::string saved = hostsim::dxf_text(*drawing);
        EXPECT_NE(saved.find("  1\n" + c.bytes + "\n"), std::string::npos) << saved;
        EXPECT_EQ(saved.find(c.utf8), std::string::npos);
        // As a later version before R2007, the same bytes; from R2007 on, UTF-8.
        drawing->set_save_version(hostsim::DxfVersion::r2004);
        EXPECT_NE(hostsim::dxf_text(*drawing).find("  1\n" + c.bytes + "\n"), std::string::npos);
        drawing->set_save_version(hostsim::DxfVersion::r2007);
        const std::string later = hostsim::dxf_text(*drawing);
        EXPECT_NE(later.find("  1\n" + c.utf8 + "\n"), std::string::npos);
        const auto again = read(later, error);
        ASSERT_NE(again, nullptr) << error;
        EXPECT_EQ(first_text(*again, group::text), c.utf8);
        EXPECT_EQ(hostsim::dxf_text(*again), later);
    }
}

// A second HEADER section: the first's texts are not decoded again.
TEST(DxfEncoding, AHeaderReadTwiceIsDecodedOnce) {
    const std::string first = r12_drawing("ANSI_1252", "x", "0", "Gr\xF6\xDF" "e");
    const std::string text = first.substr(0, first.find("  0\nSECTION\n  2\nENTITIES")) +
                             "  0\nSECTION\n  2\nHEADER\n  9\n$MENU\n  1\n\xC4\n  0\nENDSEC\n" +
                             first.substr(first.find("  0\nSECTION\n  2\nENTITIES"));
    std::string error;
    const auto drawing = read(text, error);
    ASSERT_NE(drawing, nullptr) << error;
    EXPECT_EQ(header_text(*drawing, "$PROJECTNAME"), u8"Größe");
    EXPECT_EQ(header_text(*drawing, "$MENU"), u8"Ä");
}

struct EscapeCase {
    std::string bytes;  // in an R12 file of ANSI_1252
    std::string utf8;   // as the drawing holds it
    std::string saved;  // as it is saved back in R12
};

TEST(DxfEncoding, EscapesAreReadAsTheirCharactersAndWrittenForWhatThePageLacks) {
    const std::vector<EscapeCase> cases = {
        {"Gr\\U+00F6\\U+00dfe", u8"Größe", "Gr\xF6\xDF" "e"},           // the page holds them
        {"\\U+0416uk \\U+4E2D", u8"Жuk 中", "\\U+0416uk \\U+4E2D"},     // it does not
        {"\\U+D83D\\U+DE00!", u8"😀!", "\\U+D83D\\U+DE00!"},             // a pair of halves
        // Escapes that name no character the host holds stay as written:
        // a half alone, an ASCII control, too few digits, \M+ of a
        // double-byte page, a lower-case u, a backslash (which would make
        // an escape of what follows).
        {"\\U+D83D x \\U+000A \\U+12 \\M+18140 \\u+00E4 \\U+005CU+0041 \\",
         "\\U+D83D x \\U+000A \\U+12 \\M+18140 \\u+00E4 \\U+005CU+0041 \\",
         "\\U+D83D x \\U+000A \\U+12 \\M+18140 \\u+00E4 \\U+005CU+0041 \\"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string error;
        const auto drawing = read(r12_drawing("ANSI_1252", c.bytes), error);
        ASSERT_NE(drawing, nullptr) << error;
        EXPECT_EQ(first_text(*drawing, group::text), c.utf8);
        const std::string saved = hostsim::dxf_text(*drawing);
        EXPECT_NE(saved.find("  1\n" + c.saved + "\n"), std::string::npos) << saved;
        const auto again = read(saved, error);
        ASSERT_NE(again, nullptr) << error;
        EXPECT_EQ(first_text(*again, group::text), c.utf8);
        EXPECT_EQ(hostsim::dxf_text(*again), saved);
    }
}

TEST(DxfEncoding, WhatTheFilesEncodingDoesNotSayIsKeptWithANote) {
    struct Case {
        std::string page;
        std::string bytes;  // of the text in the file
        std::string note;   // the one note, after "site.dxf line N: ", N the line of what it names
        std::string text;   // the text as the drawing holds it
    };
    const std::vector<Case> cases = {
        // Bytes ANSI_1252 does not define: held as U+0081 and U+008D.
        {"ANSI_1252", "a\x81" "b\x8D", "a text holds bytes that code page ANSI_1252 does not define", u8"a\u0081b\u008D"},
        // A code page the host does not know: read as ANSI_1252.
        {"ANSI_9999", "Gr\xF6\xDF" "e",
         "code page ANSI_9999 is not one this host knows: its texts are read as ANSI_1252", u8"Größe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string file = r12_drawing(c.page, c.bytes);
        std::string error;
        const auto drawing = read(file, error);
        ASSERT_NE(drawing, nullptr) << error;
        ASSERT_EQ(drawing->file_parts()->notes.size(), 1u);
        const std::size_t line = line_of(file, c.note[0] == 'a' ? c.bytes : "$DWGCODEPAGE");
        EXPECT_EQ(drawing->file_parts()->notes[0].rfind("site.dxf line " + std::to_string(line) + ": " + c.note, 0), 0u)
            << drawing->file_parts()->notes[0];
        EXPECT_EQ(first_text(*drawing, group::text), c.text);
        // Saved in its version, the file's bytes and its code page's name come back.
        const std::string saved = hostsim::dxf_text(*drawing);
        EXPECT_NE(saved.find("  1\n" + c.bytes + "\n"), std::string::npos);
        EXPECT_NE(saved.find("$DWGCODEPAGE\n  3\n" + c.page + "\n"), std::string::npos);
        const auto again = read(saved, error);
        ASSERT_NE(again, nullptr) << error;
        EXPECT_EQ(hostsim::dxf_text(*again), saved);
    }
}

// The host's own texts (what the module and the user give it) are UTF-8;
// bytes that are not are taken as Latin-1, as the pictures show them.
TEST(DxfEncoding, TextsTheHostAddsReachEveryVersionInItsEncoding) {
    struct Case {
        hostsim::DxfVersion version;
        std::string written;  // "Größe Жuk" and the byte E4 alone
    };
    const std::vector<Case> cases = {
        {hostsim::DxfVersion::r12, "Gr\xF6\xDF" "e \\U+0416uk\xE4"},
        {hostsim::DxfVersion::r2000, "Gr\xF6\xDF" "e \\U+0416uk\xE4"},
        {hostsim::DxfVersion::r2018, u8"Größe Жuk" "\xE4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(hostsim::version_code(c.version)));
        auto drawing = hostsim::template_drawing();
        drawing->add_layer(u8"Bäume");
        drawing->append(hostsim::model_space,
                        {Tag::of_text(group::entity_type, "TEXT"), Tag::of_text(group::layer, u8"Bäume"),
                         Tag::of_point(group::first_point, 0, 0, 0), Tag::of_real(40, 1),
                         Tag::of_text(group::text, u8"Größe Жuk" "\xE4")});
        drawing->set_save_version(c.version);
        const std::string saved = hostsim::dxf_text(*drawing);
        EXPECT_NE(saved.find("  1\n" + c.written + "\n"), std::string::npos) << saved;
        std::string error;
        const auto again = read(saved, error);
        ASSERT_NE(again, nullptr) << error;
        // Latin-1's ä from R2000 on; kept as the byte in UTF-8.
        EXPECT_EQ(first_text(*again, group::text), c.version < hostsim::DxfVersion::r2007 ? u8"Größe Жukä" : u8"Größe Жuk" "\xE4");
        EXPECT_NE(std::find(again->layers().begin(), again->layers().end(), u8"Bäume"), again->layers().end());
        EXPECT_EQ(hostsim::dxf_text(*again), saved);
    }
}

// Workers read parts of a large ENTITIES section: they decode as the main
// reader does, and the note names the first line whichever read it.
TEST(DxfEncoding, ReadingInPartsDecodesAsOneThreadDoes) {
    // Most parts of plain ASCII, which the workers need not look into.
    std::string body;
    for (int k = 0; k < 400; ++k) {
        const std::string text = k == 250 ? "odd \x81" : k % 40 == 0 ? "Ma\xDF \\U+0416 " : "plain ";
        body += "  0\nTEXT\n  8\nL" + std::string(k % 60 == 0 ? "\xC4" : "") + std::to_string(k % 3) + "\n 10\n" +
                std::to_string(k) + "\n 20\n0.0\n 30\n0.0\n 40\n1.0\n  1\n" + text + std::to_string(k) + "\n";
    }
    const std::string text = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$DWGCODEPAGE\n  3\nANSI_1252\n"
                             "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
    hostsim::DxfLoadThreads alone;
    hostsim::DxfLoadThreads parts;
    parts.workers = 4;
    parts.batch = 512;
    parts.part = 64;
    std::string error;
    const auto one = hostsim::read_dxf(text, "t.dxf", error, alone);
    ASSERT_NE(one, nullptr) << error;
    const auto many = hostsim::read_dxf(text, "t.dxf", error, parts);
    ASSERT_NE(many, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*many), hostsim::dxf_text(*one));
    EXPECT_EQ(many->layers(), one->layers());
    EXPECT_EQ(one->layers().at(1), u8"LÄ0");
    ASSERT_EQ(one->file_parts()->notes.size(), 1u);
    EXPECT_EQ(many->file_parts()->notes, one->file_parts()->notes);
    EXPECT_EQ(one->file_parts()->notes[0].rfind("t.dxf line " + std::to_string(line_of(text, "odd \x81")) + ":", 0), 0u)
        << one->file_parts()->notes[0];
    EXPECT_EQ(first_text(*one, group::text), u8"Maß Ж 0");
    EXPECT_NE(hostsim::dxf_text(*many).find("  1\nMa\xDF \\U+0416 120\n"), std::string::npos);
}

}  // namespace
