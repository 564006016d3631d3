// DXF reading and writing: round trips, files from elsewhere, refusals,
// safe saving and symbol drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "hostsim/dxf/dxf.h"
#include "support/files.h"
#include "support/host_fixture.h"
#include "support/tags.h"

namespace {

using hostsim::Drawing;
using hostsim::EntityId;
using hostsim::Tag;
using hostsim::TagList;
namespace group = hostsim::group;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// A drawing holding what a surveyor's drawing holds: a point node with its
// attributes, a marker with extended data, a symbol insert of a block
// defined from elsewhere, and a line, a circle and an entity the host does
// not know.
std::unique_ptr<Drawing> survey_drawing() {
    auto drawing = hostsim::template_drawing();
    drawing->add_application("KV2DNODE");
    const std::int32_t tree = drawing->add_block(
        "TREE",
        {Tag::of_text(0, "BLOCK"), Tag::of_text(8, "0"), Tag::of_text(2, "TREE"), Tag::of_int(70, 0),
         Tag::of_point(10, 0, 0, 0)},
        {Tag::of_text(0, "ENDBLK"), Tag::of_text(8, "0")});
    drawing->append(tree, {Tag::of_text(0, "CIRCLE"), Tag::of_text(8, "0"), Tag::of_point(10, 0, 0, 0),
                           Tag::of_real(40, 1.5)});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1), Tag::of_text(2, "KVNODE"),
                     Tag::of_point(10, 1000.25, 2000.5, 101.125), Tag::of_real(41, 2.5), Tag::of_real(42, 2.5),
                     Tag::of_real(43, 2.5), Tag::of_real(50, 0)});
    const char* values[3][2] = {{"PNTNO", "17"}, {"ELEV", "101.13"}, {"DESC", "TREE oak"}};
    for (const auto& value : values) {
        drawing->append(hostsim::model_space,
                        {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, 1001, 2000.5, 101.125),
                         Tag::of_real(40, 0.5), Tag::of_text(1, value[1]), Tag::of_text(2, value[0]),
                         Tag::of_int(70, 0)});
    }
    drawing->append(hostsim::model_space, {Tag::of_text(0, "SEQEND"), Tag::of_text(8, "0")});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                     Tag::of_point(10, 1000.25, 2000.5, 0), Tag::of_real(41, 2.5), Tag::of_real(42, 2.5),
                     Tag::of_real(43, 2.5), Tag::of_real(50, 0), Tag::of_marker(), Tag::of_text(1001, "KV2DNODE"),
                     Tag::of_text(1000, "KV17")});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "TREE"),
                     Tag::of_point(10, 1000.25, 2000.5, 0), Tag::of_real(41, 2.5), Tag::of_real(42, 2.5),
                     Tag::of_real(43, 2.5), Tag::of_real(50, 30)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "LINE"), Tag::of_text(8, "ROADS"), Tag::of_int(62, 1),
                                           Tag::of_point(10, 990, 1990, 0), Tag::of_point(11, 1010, 2010, 0)});
    drawing->add_layer("ROADS");
    drawing->append(hostsim::model_space, {Tag::of_text(0, "CIRCLE"), Tag::of_text(8, "0"),
                                           Tag::of_point(10, 1005, 2005, 0), Tag::of_real(40, 3)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "ACME_GADGET"), Tag::of_text(8, "0"),
                                           Tag::of_text(300, "kept as it is"), Tag::of_int(280, 7),
                                           Tag::of_point(10, 1, 2, 3), Tag::of_real(20, 99)});
    return drawing;
}

std::unique_ptr<Drawing> read_ok(const std::string& text) {
    std::string error;
    auto drawing = hostsim::read_dxf(text, "test.dxf", error);
    EXPECT_NE(drawing, nullptr) << error;
    return drawing;
}

// The tags of entity id without its handle, which a save adds.
TagList without_handle(const Drawing& drawing, EntityId id) {
    TagList tags = drawing.tags(id);
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const Tag& tag) { return tag.code == group::handle; }),
               tags.end());
    return tags;
}

using testing_support::same_tags;

TEST(DxfRoundTrip, SaveLoadSaveGivesTheSameFileAndTheSameEntities) {
    const auto drawing = survey_drawing();
    const std::string first = hostsim::dxf_text(*drawing);
    const auto loaded = read_ok(first);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(hostsim::dxf_text(*loaded), first);

    ASSERT_EQ(loaded->model().size(), drawing->model().size());
    for (std::size_t k = 0; k < drawing->model().size(); ++k) {
        EXPECT_TRUE(same_tags(without_handle(*loaded, loaded->model()[k]), drawing->tags(drawing->model()[k])))
            << "model entity " << k << " (" << drawing->type_of(drawing->model()[k]) << ")";
    }
    ASSERT_EQ(loaded->block_count(), drawing->block_count());
    for (std::size_t index = 0; index < drawing->block_count(); ++index) {
        const auto& block = loaded->block(static_cast<std::int32_t>(index));
        EXPECT_EQ(block.name, drawing->block(static_cast<std::int32_t>(index)).name);
        EXPECT_EQ(block.attdefs.size(), drawing->block(static_cast<std::int32_t>(index)).attdefs.size());
    }
    EXPECT_TRUE(loaded->has_application("KV2DNODE"));
    EXPECT_EQ(loaded->layers(), (std::vector<std::string>{"0", "ROADS"}));
    EXPECT_EQ(loaded->variables().at("LTSCALE").real, 1.0);
}

TEST(DxfRoundTrip, ExtendedDataIsWrittenLastWithoutItsMarker) {
    const std::string text = hostsim::dxf_text(*survey_drawing());
    const auto at = text.find("1001\nKV2DNODE\n1000\nKV17\n  0\nINSERT\n");
    EXPECT_NE(at, std::string::npos) << "the marker's extended data must end it";
    EXPECT_EQ(text.find("\n -3\n"), std::string::npos);
    EXPECT_NE(text.find("  0\nTABLE\n  2\nAPPID\n 70\n2\n  0\nAPPID\n  2\nACAD\n"), std::string::npos);
    EXPECT_NE(text.find("  0\nAPPID\n  2\nKV2DNODE\n"), std::string::npos);
}

TEST(DxfRoundTrip, RealsReadBackToTheSameDouble) {
    const double values[] = {0.1, 1.0 / 3.0, -0.0, 1e20, 123456789.123456789, 5e-324, 1.7976931348623157e308,
                             2000.0000000000002, -1e-7, 1000.25, -0.35, 999999999.999999, 0.000001, 4790.123457,
                             1e9, -12.5};
    auto drawing = hostsim::template_drawing();
    for (double value : values) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "LINE"), Tag::of_text(8, "0"),
                                               Tag::of_point(10, value, -value, value), Tag::of_point(11, 0, 0, 0)});
    }
    const auto loaded = read_ok(hostsim::dxf_text(*drawing));
    ASSERT_NE(loaded, nullptr);
    for (std::size_t k = 0; k < std::size(values); ++k) {
        const auto point = loaded->point_of(loaded->model()[k], 10);
        ASSERT_TRUE(point);
        EXPECT_EQ(std::memcmp(&(*point)[0], &values[k], sizeof(double)), 0) << values[k];
        EXPECT_EQ((*point)[1], -values[k]);
    }
}

TEST(DxfRoundTrip, DecimalTextsReadAsStrtodReadsThem) {
    const char* const texts[] = {"0.1",   "-0.0",    "5.",   ".5",   "  12.75  ", "123456789012345", "1234567890123456",
                                 "0.000000000000000000001", "9007199254740993", "1.5e3", "+2.25", "-4790.000001",
                                 "0.30000000000000004"};
    for (const char* text : texts) {
        const std::string dxf = std::string("  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n 40\n") + text +
                                "\n  0\nENDSEC\n  0\nEOF\n";
        const auto drawing = read_ok(dxf);
        ASSERT_NE(drawing, nullptr) << text;
        const TagList tags = drawing->tags(drawing->model()[0]);
        const double expected = std::strtod(text, nullptr);
        EXPECT_EQ(std::memcmp(&tags[1].real[0], &expected, sizeof expected), 0) << text;
    }
}

// Plain decimals of every length up to and past the short form the lexer
// reads at once (16 bytes, 15 digits), the point anywhere or nowhere, read
// exactly as strtod reads them.
TEST(DxfRoundTrip, PlainDecimalsOfEveryLengthReadAsStrtodReadsThem) {
    std::uint32_t random = 2026;
    auto next = [&random](std::uint32_t count) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % count;
    };
    std::vector<std::string> texts = {"0", "-0", "0.", ".0", "-.5", "99999999", "999999999", "12345678.9",
                                      "1.23456789", "999999999999999", "-999999999999999.", "1234567890123456",
                                      "0.000000000000001", "00000000000000.1", "100000000.00000001"};
    for (int k = 0; k < 4000; ++k) {
        std::string text = next(3) == 0 ? "-" : "";
        const std::uint32_t digits = 1 + next(17);
        const std::uint32_t point = next(digits + 2);  // past the digits: none
        for (std::uint32_t d = 0; d < digits; ++d) {
            if (d == point) text.push_back('.');
            text.push_back(static_cast<char>('0' + next(10)));
        }
        if (point == digits) text.push_back('.');
        texts.push_back(text);
    }
    std::string dxf = "  0\nSECTION\n  2\nENTITIES\n";
    for (const std::string& text : texts) dxf += "  0\nCIRCLE\n 40\n" + text + "\n";
    dxf += "  0\nENDSEC\n  0\nEOF\n";
    const auto drawing = read_ok(dxf);
    ASSERT_NE(drawing, nullptr);
    ASSERT_EQ(drawing->entity_count(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const TagList tags = drawing->tags(drawing->model()[k]);
        const double expected = std::strtod(texts[k].c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&tags[1].real[0], &expected, sizeof expected), 0) << texts[k];
    }
}

TEST(DxfRoundTrip, HandlesAreUniqueAndBelowTheSeed) {
    const std::string text = hostsim::dxf_text(*survey_drawing());
    std::istringstream lines(text);
    std::string code;
    std::string value;
    std::set<unsigned long> handles;
    unsigned long seed = 0;
    bool seed_next = false;
    while (std::getline(lines, code) && std::getline(lines, value)) {
        if (code == "  9") seed_next = value == "$HANDSEED";
        if (code == "  5") {
            const unsigned long handle = std::stoul(value, nullptr, 16);
            if (seed_next) {
                seed = handle;
                seed_next = false;
            } else {
                EXPECT_TRUE(handles.insert(handle).second) << "handle " << value << " twice";
            }
        }
    }
    ASSERT_FALSE(handles.empty());
    EXPECT_GT(seed, *handles.rbegin());
}

// R12 as other programs write it: CRLF line ends, padded codes, comments,
// a 2D point, a header variable, a table and a section the host does not
// model, an entity with handles of its own.
const char* const foreign_r12 =
    "999\r\nwritten elsewhere\r\n"
    "  0\r\nSECTION\r\n  2\r\nHEADER\r\n"
    "  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n"
    "  9\r\n$LIMMAX\r\n 10\r\n420.0\r\n 20\r\n297.0\r\n"
    "  9\r\n$LTSCALE\r\n 40\r\n2.5\r\n"
    "  9\r\n$HANDSEED\r\n  5\r\n40\r\n"
    "  0\r\nENDSEC\r\n"
    "  0\r\nSECTION\r\n  2\r\nTABLES\r\n"
    "  0\r\nTABLE\r\n  2\r\nLAYER\r\n 70\r\n     2\r\n"
    "  0\r\nLAYER\r\n  2\r\n0\r\n 70\r\n     0\r\n 62\r\n     7\r\n  6\r\nCONTINUOUS\r\n"
    "  0\r\nLAYER\r\n  2\r\nWALLS\r\n 70\r\n     0\r\n 62\r\n     3\r\n  6\r\nDASHED\r\n"
    "  0\r\nENDTAB\r\n"
    "  0\r\nTABLE\r\n  2\r\nVIEW\r\n 70\r\n     1\r\n"
    "  0\r\nVIEW\r\n  2\r\nNORTH\r\n 70\r\n     0\r\n 40\r\n10.0\r\n 10\r\n5.0\r\n 20\r\n6.0\r\n"
    "  0\r\nENDTAB\r\n"
    "  0\r\nENDSEC\r\n"
    "  0\r\nSECTION\r\n  2\r\nBLOCKS\r\n"
    "  0\r\nBLOCK\r\n  8\r\n0\r\n  2\r\nWELL\r\n 70\r\n     0\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n"
    "  0\r\nCIRCLE\r\n  8\r\n0\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 40\r\n1.0\r\n"
    "  0\r\nENDBLK\r\n  8\r\n0\r\n"
    "  0\r\nENDSEC\r\n"
    "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
    "  0\r\nLINE\r\n  5\r\n3F\r\n  8\r\nWALLS\r\n 10\r\n1.5\r\n 20\r\n2.5\r\n 30\r\n0.0\r\n 11\r\n+4\r\n 21\r\n5.\r\n 31\r\n0.0\r\n"
    "  0\r\nINSERT\r\n  8\r\nPITS\r\n  2\r\nWELL\r\n 10\r\n7.0\r\n 20\r\n8.0\r\n 30\r\n0.0\r\n"
    "  0\r\nENDSEC\r\n"
    "  0\r\nSECTION\r\n  2\r\nNOTES\r\n  1\r\nfree text\r\n  0\r\nENDSEC\r\n"
    "  0\r\nEOF\r\n";

TEST(DxfForeign, AnR12FileFromElsewhereLoadsWithWhatItHolds) {
    const auto drawing = read_ok(foreign_r12);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->variables().at("LTSCALE").real, 2.5);
    ASSERT_EQ(drawing->model().size(), 2u);
    const auto end = drawing->point_of(drawing->model()[0], 11);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[0], 4.0);
    EXPECT_EQ((*end)[1], 5.0);
    EXPECT_EQ(drawing->text_of(drawing->model()[0], 5).value_or(""), "3F");
    const auto well = drawing->find_block("WELL");
    ASSERT_NE(well, nullptr);
    ASSERT_EQ(well->entities.size(), 1u);
    // Layers of the table, and the one an entity uses without a table entry.
    EXPECT_EQ(drawing->layers(), (std::vector<std::string>{"0", "WALLS", "PITS"}));
}

TEST(DxfForeign, WhatTheHostDoesNotModelIsWrittenBack) {
    const auto drawing = read_ok(foreign_r12);
    ASSERT_NE(drawing, nullptr);
    const std::string saved = hostsim::dxf_text(*drawing);
    // Kept header variable, table entry, layer details and section, verbatim.
    EXPECT_NE(saved.find("  9\n$LIMMAX\n 10\n420.0\n 20\n297.0\n"), std::string::npos);
    EXPECT_NE(saved.find("  0\nVIEW\n  2\nNORTH\n 70\n     0\n 40\n10.0\n 10\n5.0\n 20\n6.0\n"), std::string::npos);
    EXPECT_NE(saved.find("  0\nLAYER\n  2\nWALLS\n 70\n     0\n 62\n     3\n  6\nDASHED\n"), std::string::npos);
    EXPECT_NE(saved.find("  0\nLAYER\n  2\nPITS\n"), std::string::npos);
    EXPECT_NE(saved.find("  0\nSECTION\n  2\nNOTES\n  1\nfree text\n  0\nENDSEC\n"), std::string::npos);
    // The file's handles are kept and new ones start above its seed.
    EXPECT_NE(saved.find("  0\nLINE\n  5\n3F\n"), std::string::npos);
    EXPECT_NE(saved.find("  9\n$HANDSEED\n  5\n"), std::string::npos);
    EXPECT_NE(saved.find("  0\nINSERT\n  5\n4"), std::string::npos);
    EXPECT_EQ(hostsim::dxf_text(*read_ok(saved)), saved);
}

struct BadFile {
    const char* what;
    std::string text;
    const char* message;
};

TEST(DxfRefused, BadFilesAreRefusedWithTheirReason) {
    const std::string good = hostsim::dxf_text(*survey_drawing());
    const std::string r2000 =
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n  0\nSECTION\n  2\nCLASSES\n"
        "  0\nENDSEC\n  0\nEOF\n";
    const BadFile cases[] = {
        {"empty", "", "test.dxf: the file is empty, not a DXF drawing"},
        {"blank lines", "\n\n  \n", "test.dxf: the file is empty, not a DXF drawing"},
        {"truncated", good.substr(0, good.size() / 2), "the file ends before EOF (truncated?)"},
        {"no EOF", good.substr(0, good.rfind("  0\nEOF")), "the file ends before EOF (truncated?)"},
        {"code not a number", "  0\nSECTION\n  2\nENTITIES\nabc\nLINE\n", "test.dxf line 5: group code \"abc\" is not a number"},
        {"value not a number", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n1,5\n", "test.dxf line 8: the value of group 10 \"1,5\" is not a number"},
        {"code without value", "  0\nSECTION\n  2\nENTITIES\n  0\n", "test.dxf line 5: group code 0 has no value"},
        {"R14", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1014\n  0\nENDSEC\n  0\nEOF\n",
         "test.dxf: DXF version AC1014 (R14) is not one this host reads (R12, R2000, R2004, R2007, R2010, R2013, "
         "R2018); save it as one of them to open it here"},
        {"R2000 without model space", r2000,
         "test.dxf: the drawing has no model space: its BLOCK_RECORD table has no *Model_Space entry"},
        {"binary", std::string("Binary DXF\r\n\x1a\0", 14) + std::string("\0SECTION\0\2HEADER\0\x09$ACADVER\0\1AC1018\0", 36),
         "test.dxf: a binary DXF file of version AC1018 (R2004); this host reads ASCII DXF only"},
        // A writer's name may stand before the words on the first line.
        {"binary after a name", std::string("Drafter Binary DXF\r\n\x1a\0junk", 26),
         "test.dxf: a binary DXF file; this host reads ASCII DXF only"},
        // The words on a later line are no binary sentinel.
        {"words on a later line", std::string("  0\nBinary DXF\r\n\x1a\0", 18),
         "test.dxf line 1: expected 0 SECTION or 0 EOF, found 0 \"Binary DXF\""},
        {"no section", "  0\nLINE\n  8\n0\n", "test.dxf line 1: expected 0 SECTION or 0 EOF, found 0 \"LINE\""},
        {"block twice", "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nA\n  0\nENDBLK\n  0\nBLOCK\n  2\na\n  0\nENDBLK\n",
         "test.dxf line 11: block a is defined twice"},
        {"integer out of range", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 70\n70000\n", "line 8: the value of group 70 70000 is out of range"},
    };
    for (const BadFile& bad : cases) {
        std::string error;
        EXPECT_EQ(hostsim::read_dxf(bad.text, "test.dxf", error), nullptr) << bad.what;
        EXPECT_NE(error.find(bad.message), std::string::npos) << bad.what << ": " << error;
    }
}

TEST(DxfRefused, AMissingFileIsNamed) {
    std::string error;
    EXPECT_EQ(hostsim::load_dxf("/nonexistent/site.dxf", error), nullptr);
    EXPECT_EQ(error, "cannot open /nonexistent/site.dxf: No such file or directory");
}

TEST(DxfFiles, LoadReadsWhatSaveWrote) {
    TempFolder folder;
    const fs::path path = folder.path() / "site.dxf";
    std::string error;
    ASSERT_TRUE(hostsim::save_dxf(*survey_drawing(), path.string(), error)) << error;
    const auto loaded = hostsim::load_dxf(path.string(), error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*loaded), read_file(path));
}

TEST(DxfFiles, ADrawingReadFromAPipeLosesNothing) {
    // Longer than the first look at a file, which a pipe cannot take back.
    auto drawing = survey_drawing();
    for (int k = 0; k < 200; ++k) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "POINT"), Tag::of_text(8, "0"),
                                               Tag::of_point(10, k, k, k)});
    }
    const std::string text = hostsim::dxf_text(*drawing);
    ASSERT_GT(text.size(), 3 * 4096u);
    TempFolder folder;
    const fs::path pipe = folder.path() / "drawing.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] { write_file(pipe, text); });
    std::string error;
    const auto loaded = hostsim::load_dxf(pipe.string(), error);
    writer.join();
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*loaded), text);
}

TEST(DxfFiles, SavingOverADrawingReplacesItWholeAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const fs::path path = folder.path() / "site.dxf";
    write_file(path, std::string(1 << 20, 'x'));
    ::chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(hostsim::save_dxf(*survey_drawing(), path.string(), error)) << error;
    EXPECT_EQ(read_file(path), hostsim::dxf_text(*survey_drawing()));
    EXPECT_EQ(folder.file_count(), 1u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
}

TEST(DxfFiles, ASaveThatCannotBeWrittenSaysSo) {
    std::string error;
    EXPECT_FALSE(hostsim::save_dxf(*survey_drawing(), "/nonexistent/folder/site.dxf", error));
    EXPECT_NE(error.find("cannot create a file beside /nonexistent/folder/site.dxf"), std::string::npos) << error;
    // A device is written in place, and a full one fails the save.
    EXPECT_FALSE(hostsim::save_dxf(*survey_drawing(), "/dev/full", error));
    EXPECT_NE(error.find("cannot write /dev/full"), std::string::npos) << error;
    EXPECT_TRUE(hostsim::save_dxf(*survey_drawing(), "/dev/null", error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Wherever the line end is: texts are looked at for them in pieces of 16
// bytes, and those longer than 256 apart.
TEST(DxfFiles, ALineEndInsideATextDoesNotBreakTheFile) {
    std::vector<std::pair<std::string, std::string>> texts = {{"two\nlines\r", "two^Jlines^M"}, {"\n", "^J"}};
    for (const std::size_t at : {std::size_t{7}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{31},
                                 std::size_t{255}, std::size_t{256}, std::size_t{300}}) {
        const std::string before(at, 'x');
        texts.push_back({before + "\r" + "yz", before + "^Myz"});
    }
    for (const auto& [text, written] : texts) {
        auto drawing = hostsim::template_drawing();
        drawing->append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_text(8, "0"), Tag::of_point(10, 0, 0, 0),
                                               Tag::of_real(40, 1), Tag::of_text(1, text)});
        const auto loaded = read_ok(hostsim::dxf_text(*drawing));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->text_of(loaded->model()[0], 1).value_or(""), written) << text.size();
    }
}

// --- symbol drawings, through the host's INSERT -----------------------------

const char* const tree_symbol =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n"
    "  9\n$INSBASE\n 10\n1.0\n 20\n2.0\n 30\n0.0\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n"
    "  0\nLAYER\n  2\nGREEN\n 70\n0\n 62\n3\n  6\nCONTINUOUS\n  0\nENDTAB\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nBLOCKS\n"
    "  0\nBLOCK\n  5\n20\n  8\n0\n  2\nLEAF\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
    "  0\nLINE\n  5\n21\n  8\nGREEN\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n0.5\n 21\n0.5\n 31\n0.0\n"
    "  0\nENDBLK\n  5\n22\n  8\n0\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nENTITIES\n"
    "  0\nCIRCLE\n  5\n30\n  8\nGREEN\n 10\n1.0\n 20\n2.0\n 30\n0.0\n 40\n0.75\n"
    "  0\nINSERT\n  5\n31\n  8\n0\n  2\nLEAF\n 10\n1.0\n 20\n2.75\n 30\n0.0\n"
    "  0\nENDSEC\n  0\nEOF\n";

class DxfSymbol : public testing_support::HostTest {
protected:
    void SetUp() override {
        start();
        host->set_symbol_loader(&hostsim::load_symbol);
        fs::create_directories(folder.path() / "vurovi" / "dwglib");
        host->set_drive_c(folder.path().string());
    }

    int insert(const std::string& name) {
        int result = 0;
        host->within_invocation([&] {
            const double at[2] = {10, 20};
            const double scale = 2;
            result = sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, name.c_str(), SDS_TYPE_POINT2D, at,
                                 SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "", SDS_TYPE_STRING, "",
                                 SDS_TYPE_STRING, "", SDS_TYPE_END);
        });
        return result;
    }

    TempFolder folder;
};

TEST_F(DxfSymbol, InsertingAnUndefinedBlockByPathDefinesItFromItsDrawing) {
    write_file(folder.path() / "vurovi" / "dwglib" / "TREE.dxf", tree_symbol);
    ASSERT_EQ(insert("c:\\vurovi\\dwglib\\TREE"), SDS_NORMAL) << output();
    Drawing& drawing = host->drawing();
    const hostsim::Block* tree = drawing.find_block("TREE");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->entities.size(), 2u);
    const Tag* base = hostsim::find_tag(tree->header, 10);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->real[0], 1.0);
    EXPECT_EQ(base->real[1], 2.0);
    EXPECT_NE(drawing.find_block("LEAF"), nullptr);
    // The symbol's handles are given anew, above the drawing's, and its
    // layer comes with its entry (colour 3).
    const auto handle = drawing.text_of(tree->entities[0], group::handle);
    ASSERT_TRUE(handle);
    EXPECT_NE(*handle, "30");
    EXPECT_NE(*handle, drawing.text_of(tree->entities[1], group::handle).value_or(""));
    EXPECT_NE(hostsim::dxf_text(drawing).find("  2\nGREEN\n 70\n0\n 62\n3\n"), std::string::npos);
    EXPECT_EQ(drawing.text_of(*drawing.last_main(), group::name).value_or(""), "TREE");
    EXPECT_NE(std::find(drawing.layers().begin(), drawing.layers().end(), "GREEN"), drawing.layers().end());

    // Defined once: the next insert by name uses the block, and a save
    // loads back clean.
    fs::remove(folder.path() / "vurovi" / "dwglib" / "TREE.dxf");
    EXPECT_EQ(insert("TREE"), SDS_NORMAL) << output();
    const std::string saved = hostsim::dxf_text(drawing);
    EXPECT_EQ(hostsim::dxf_text(*read_ok(saved)), saved);
}

TEST_F(DxfSymbol, AMissingOrBadSymbolFailsTheInsertAndDefinesNothing) {
    write_file(folder.path() / "vurovi" / "dwglib" / "BAD.dxf",
               std::string(tree_symbol).substr(0, std::strlen(tree_symbol) - 20));
    write_file(folder.path() / "vurovi" / "dwglib" / "LOOSE.dxf",
               "  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  8\n0\n  2\nNOWHERE\n 10\n0\n 20\n0\n 30\n0\n  0\nENDSEC\n  0\nEOF\n");
    const std::size_t blocks = host->drawing().block_count();
    const std::size_t entities = host->drawing().entity_count();
    EXPECT_EQ(insert("c:\\vurovi\\dwglib\\NOPE"), SDS_ERROR);
    EXPECT_NE(output().find("Block \"NOPE\" not found: cannot open " + folder.path().string() +
                            "/vurovi/dwglib/NOPE.dxf: No such file or directory"),
              std::string::npos)
        << output();
    EXPECT_EQ(insert("c:\\vurovi\\dwglib\\BAD"), SDS_ERROR);
    EXPECT_NE(output().find("the file ends before EOF"), std::string::npos) << output();
    EXPECT_EQ(insert("c:\\vurovi\\dwglib\\LOOSE"), SDS_ERROR);
    EXPECT_NE(output().find("inserts block NOWHERE, which it does not define"), std::string::npos) << output();
    EXPECT_EQ(host->drawing().block_count(), blocks);
    EXPECT_EQ(host->drawing().entity_count(), entities);
}

}  // namespace
