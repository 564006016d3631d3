// Reading DXF text: the forms of code and value lines, entities packed as
// the drawing packs them, and files read in blocks whose ends fall anywhere
// in a line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hostsim/dxf/dxf.h"
#include "support/files.h"
#include "support/tags.h"

namespace {

using hostsim::Drawing;
using hostsim::Tag;
using hostsim::TagList;

std::string entities(const std::string& body) {
    return "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

std::unique_ptr<Drawing> read(const std::string& text, std::string& error) {
    return hostsim::read_dxf(text, "t.dxf", error);
}

using testing_support::same_tags;

// A file holding text in a folder of its own, both removed at the end of
// the test.
class TempFile {
public:
    explicit TempFile(const std::string& text) { folder_.write("drawing", text); }
    const std::string& path() const { return path_; }

private:
    testing_support::TempFolder folder_{"tavrin-dxf-read"};
    const std::string path_ = folder_ / "drawing";
};

// Every kind of value, a point joined from its codes, one whose y does not
// follow its x, and extended data, read into the tags the drawing would
// hold had they been appended as a list, in the same packed bytes.
TEST(DxfRead, AnEntityIsStoredAsTheSameTagsAppendedAsAList) {
    const std::string text = entities(
        "  0\nACME\n  5\n2A\n  8\nROADS\n 10\n1.5\n 20\n-2.25\n 30\n3\n 11\n4\n 31\n6\n 21\n5\n"
        " 40\n0.5\n 62\n-7\n 90\n2147483647\n160\n-9223372036854775808\n300\n  kept  \n"
        "1001\nACME_APP\n1000\nnote\n1010\n7\n1020\n8\n1030\n9\n1070\n12\n");
    std::string error;
    const auto drawing = read(text, error);
    ASSERT_NE(drawing, nullptr) << error;

    const TagList expected = {Tag::of_text(0, "ACME"),     Tag::of_text(5, "2A"),
                              Tag::of_text(8, "ROADS"),    Tag::of_point(10, 1.5, -2.25, 3),
                              Tag::of_point(11, 4, 0, 0),  Tag::of_real(31, 6),
                              Tag::of_real(21, 5),         Tag::of_real(40, 0.5),
                              Tag::of_int(62, -7),         Tag::of_int(90, 2147483647),
                              Tag::of_int(160, INT64_MIN), Tag::of_text(300, "  kept  "),
                              Tag::of_marker(),            Tag::of_text(1001, "ACME_APP"),
                              Tag::of_text(1000, "note"),  Tag::of_point(1010, 7, 8, 9),
                              Tag::of_int(1070, 12)};
    ASSERT_EQ(drawing->model().size(), 1u);
    EXPECT_TRUE(same_tags(drawing->tags(drawing->model()[0]), expected));
    EXPECT_TRUE(drawing->has_handle(drawing->model()[0]));

    TagList as_read = expected;
    as_read[4].dims = 1;  // the file wrote the x of 11 alone
    Drawing listed;
    listed.append(hostsim::model_space, as_read);
    EXPECT_EQ(drawing->packed_bytes(), listed.packed_bytes());
    EXPECT_EQ(drawing->applications(), std::vector<std::string>{"ACME_APP"});
    EXPECT_EQ(drawing->layers(), (std::vector<std::string>{"0", "ROADS"}));
}

// Block members are packed too: ATTDEFs in any case are the block's
// attribute definitions, and a 5 in extended data is no handle.
TEST(DxfRead, BlockMembersKeepTheirAttributeDefinitionsAndHandles) {
    const std::string text =
        "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nNODE\n 70\n2\n 10\n0\n 20\n0\n 30\n0\n"
        "  0\nATTDEF\n  5\n10\n  8\n0\n  2\nPNTNO\n"
        "  0\nCIRCLE\n  8\n0\n 40\n1\n1001\nAPP\n  5\n11\n"
        "  0\nattdef\n  8\n0\n  2\nELEV\n  0\nENDBLK\n  8\n0\n  0\nENDSEC\n  0\nEOF\n";
    std::string error;
    const auto drawing = read(text, error);
    ASSERT_NE(drawing, nullptr) << error;
    const hostsim::Block* node = drawing->find_block("NODE");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->entities.size(), 3u);
    EXPECT_EQ(node->attdefs, (std::vector<hostsim::EntityId>{node->entities[0], node->entities[2]}));
    EXPECT_TRUE(drawing->has_handle(node->entities[0]));
    EXPECT_FALSE(drawing->has_handle(node->entities[1]));
    EXPECT_EQ(node->header.size(), 5u);
}

struct Line {
    const char* text;  // the value line, or the code line for the code cases
    bool read;         // read, or refused
    double value;      // as read, when read
};

// Value lines in the forms writers use and in the rarer ones, both read as
// before: blanks around the number, signs, exponents, leading zeros.
TEST(DxfRead, IntegerLinesReadWithTheirFormsAndRanges) {
    const Line cases[] = {
        {"7", true, 7},           {"  -7", true, -7},      {"+7", true, 7},           {"0007", true, 7},
        {"\t7 ", true, 7},        {"7\r", true, 7},        {"-0", true, 0},           {"32767", true, 32767},
        {"-32768", true, -32768}, {"32768", false, 0},     {"1.0", false, 0},         {"", false, 0},
        {"7 7", false, 0},        {"99999999999999999999", false, 0}, {"000000000000000000000000012", true, 12},
    };
    for (const Line& line : cases) {
        std::string error;
        const auto drawing = read(entities("  0\nLINE\n 62\n" + std::string(line.text) + "\n"), error);
        if (!line.read) {
            EXPECT_EQ(drawing, nullptr) << line.text;
            EXPECT_EQ(error.rfind("t.dxf line 8: the value of group 62 ", 0), 0u) << line.text << ": " << error;
            continue;
        }
        ASSERT_NE(drawing, nullptr) << line.text << ": " << error;
        EXPECT_EQ(drawing->tags(drawing->model()[0])[1].integer, static_cast<std::int64_t>(line.value)) << line.text;
    }
}

// Each real both at the end of the text and with more after it, where the
// fast reader takes its digits in words rather than one at a time.
TEST(DxfRead, RealLinesReadAsStrtodReadsThem) {
    const char* const reals[] = {"5021.089", "-0.0",  "1.", ".5",     "-.5",      " 2.5",  "2.5 ",  "2.5\r",
                                 "\t2.5",    "+2.5",  "1e3", "1E-3",  "007.25",   "123456789012345",
                                 "999999999999999.9",  "1234567890123456", "0.000000000000000000000001",
                                 "5080.6720000000005", "1e-400", "4.9e-324", "-2.5e-310", "0", "7", "-7",
                                 "12345678", "123456789", "1234567.8", "12345678.9", "0.12345678", "0.123456789",
                                 "10000.529999999999", "-123456.789012345", "999999999999999", "0000000000000000.5",
                                 "000000000000000000000000012.5", "  -  5"};
    const std::string more = "  0\nPOINT\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  0\nPOINT\n 10\n0.0\n";
    for (const std::string& after : {std::string(), more}) {
        for (const char* text : reals) {
            std::string error;
            const auto drawing = read(entities("  0\nCIRCLE\n 40\n" + std::string(text) + "\n" + after), error);
            if (std::string(text) == "  -  5") {
                EXPECT_EQ(drawing, nullptr);
                continue;
            }
            ASSERT_NE(drawing, nullptr) << text << ": " << error;
            const double read_value = drawing->tags(drawing->model()[0])[1].real[0];
            const double expected = std::strtod(text, nullptr);
            EXPECT_EQ(std::memcmp(&read_value, &expected, sizeof expected), 0) << text << " " << after.size();
        }
        // An underflow reads as the nearest real, as in a point file; a value
        // beyond the largest, 1.7976931348623159e308 too, is not finite.
        const char* const refused[] = {"",    ".",   "-",    "1.2.3", "1,5", "1e400", "1.7976931348623159e308",
                                       "0x10", "2.5 x", "--5", "-.",   "1.-5", "12345678.9x", "1234.5678.9"};
        for (const char* text : refused) {
            std::string error;
            EXPECT_EQ(read(entities("  0\nCIRCLE\n 40\n" + std::string(text) + "\n" + after), error), nullptr) << text;
            EXPECT_EQ(error.rfind("t.dxf line 8: the value of group 40 ", 0), 0u) << text << ": " << error;
        }
    }
}

TEST(DxfRead, CodeLinesReadWithBlanksAndRefusedOutsideDxf) {
    const Line cases[] = {
        {"62", true, 62},  {"  62", true, 62}, {"062", true, 62},   {"62 ", true, 62},
        {"\t62", true, 62}, {"62\r", true, 62}, {"000000062", true, 62},
        {"6 2", false, 0}, {"-62", false, 0},  {"1072", false, 0}, {"0000000062", false, 0}, {"", false, 0},
    };
    for (const Line& line : cases) {
        std::string error;
        const auto drawing = read(entities("  0\nLINE\n" + std::string(line.text) + "\n5\n"), error);
        if (!line.read) {
            EXPECT_EQ(drawing, nullptr) << line.text;
            EXPECT_EQ(error.rfind("t.dxf line 7: group code ", 0), 0u) << line.text << ": " << error;
            continue;
        }
        ASSERT_NE(drawing, nullptr) << line.text << ": " << error;
        const TagList tags = drawing->tags(drawing->model()[0]);
        ASSERT_EQ(tags.size(), 2u) << line.text;
        EXPECT_EQ(tags[1].code, 62) << line.text;
        EXPECT_EQ(tags[1].integer, 5) << line.text;
    }
}

// New handles start above the highest handle of the file in any form that
// reads as hex; one that does not fit 64 bits is no handle, and its entity
// is given handle 1.
TEST(DxfRead, NewHandlesStartAboveTheFilesHighest) {
    const struct {
        const char* handle;
        std::uint64_t next;
    } cases[] = {{"2A", 0x2B}, {" ff ", 0x100}, {"00000000000000000100", 0x101}, {"FFFFFFFFFFFFFFFF0", 2},
                 {"G1", 2},    {"", 2}};
    for (const auto& c : cases) {
        std::string error;
        const auto drawing = read(entities("  0\nLINE\n  5\n" + std::string(c.handle) + "\n"), error);
        ASSERT_NE(drawing, nullptr) << c.handle << ": " << error;
        EXPECT_EQ(drawing->file_parts()->next_handle, c.next) << c.handle;
    }
}

// Layers and applications are one each whatever the case they are named
// in: the first spelling is kept, a lookup in another case finds it, and
// the save writes the file's own table entry for it, not a second one.
TEST(DxfRead, LayersAndApplicationsAreFoundInAnyCase) {
    const std::string text =
        "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n2\n"
        "  0\nLAYER\n  2\nRoads\n 70\n0\n 62\n3\n  6\nCONTINUOUS\n"
        "  0\nLAYER\n  2\nROADS\n 70\n0\n 62\n5\n  6\nCONTINUOUS\n  0\nENDTAB\n"
        "  0\nTABLE\n  2\nAPPID\n 70\n1\n  0\nAPPID\n  2\nSurvey\n 70\n0\n  0\nENDTAB\n  0\nENDSEC\n" +
        entities("  0\nLINE\n  8\nroads\n1001\nSURVEY\n1000\nx\n  0\nLINE\n  8\nWalls\n  0\nLINE\n  8\nWALLS\n");
    std::string error;
    const auto drawing = read(text, error);
    ASSERT_NE(drawing, nullptr) << error;
    EXPECT_EQ(drawing->layers(), (std::vector<std::string>{"0", "Roads", "Walls"}));
    EXPECT_EQ(drawing->applications(), std::vector<std::string>{"Survey"});
    EXPECT_TRUE(drawing->has_application("sUrVeY"));
    EXPECT_FALSE(drawing->add_layer("WALLS"));
    EXPECT_FALSE(drawing->add_application("SURVEY"));
    const auto entry = drawing->table_entry("layer", "rOADS");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(hostsim::find_tag(*entry, 2)->text, "Roads");

    const std::string saved = hostsim::dxf_text(*drawing);
    EXPECT_NE(saved.find("  2\nRoads\n 70\n0\n 62\n3\n"), std::string::npos);
    EXPECT_EQ(saved.find("  2\nROADS\n"), std::string::npos);
    EXPECT_NE(saved.find("  2\nWalls\n"), std::string::npos);
    EXPECT_EQ(saved.find("  2\nWALLS\n"), std::string::npos);
}

// Reading the entities in parts of a few dozen bytes on several threads, so
// that every kind of line falls at a part's start somewhere, gives the
// drawing or the refusal the reading thread alone gives.
TEST(DxfRead, ReadingInSmallPartsGivesWhatOneThreadGives) {
    auto drawing = hostsim::template_drawing();
    for (int k = 0; k < 300; ++k) {
        TagList tags = {Tag::of_text(0, k % 2 == 0 ? "INSERT" : "TEXT"), Tag::of_text(8, k % 3 == 0 ? "0" : "SITE"),
                        Tag::of_point(10, k * 1.5, -k / 7.0, 0.25 * k), Tag::of_real(40, 0.5 + k % 7)};
        tags.push_back(k % 2 == 0 ? Tag::of_text(2, "KVNODE") : Tag::of_text(1, std::string(k % 40, 'q')));
        if (k % 5 == 4) tags.insert(tags.end(), {Tag::of_marker(), Tag::of_text(1001, "APP"), Tag::of_text(1000, "KV")});
        drawing->append(hostsim::model_space, tags);
    }
    const std::string text = hostsim::dxf_text(*drawing);
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    std::vector<std::string> variants = {text, crlf};
    const std::size_t entities_at = text.find("ENTITIES");
    for (std::size_t at = entities_at; at < text.size(); at += (text.size() - entities_at) / 9) {
        const std::size_t line = text.find("\n 40\n", at);
        if (line == std::string::npos) break;
        std::string bad = text;
        bad.replace(line + 5, bad.find('\n', line + 5) - line - 5, "4O.5");  // a letter for a digit
        variants.push_back(bad);
        std::string commented = text;
        commented.insert(line + 1, "999\na comment\n");
        variants.push_back(commented);
    }
    hostsim::DxfLoadThreads alone;
    hostsim::DxfLoadThreads parts;
    parts.workers = 4;
    parts.batch = 256;
    parts.part = 48;
    int refused = 0;
    for (std::size_t k = 0; k < variants.size(); ++k) {
        std::string alone_error;
        std::string parts_error;
        const auto one = hostsim::read_dxf(variants[k], "t.dxf", alone_error, alone);
        const auto many = hostsim::read_dxf(variants[k], "t.dxf", parts_error, parts);
        ASSERT_EQ(one == nullptr, many == nullptr) << "variant " << k << ": " << alone_error << parts_error;
        if (one == nullptr) {
            EXPECT_EQ(parts_error, alone_error) << "variant " << k;
            ++refused;
        } else {
            EXPECT_TRUE(hostsim::dxf_text(*many) == hostsim::dxf_text(*one)) << "variant " << k;
        }
    }
    EXPECT_GE(refused, 8) << "the faults are refused";
}

// The workers encode each entity on shapes of their own, which a guess may
// give a looser shape than its own key (a scale of 1 where the shape's
// first entity had 2); the drawing read in parts holds the same shapes and
// the same bytes as the one read by one thread, also once it has made as
// many shapes as it may and keeps the rest without one.
TEST(DxfRead, ReadingInPartsStoresWhatOneThreadStores) {
    auto drawing = hostsim::template_drawing();
    // Entities of a few types in an order that no guess foresees, each
    // with values its own key may fix or leave open.
    const char* const types[] = {"INSERT", "TEXT", "CIRCLE", "ARC"};
    const double scales[] = {2.0, 1.0, 0.0, -0.0, 3.5};
    std::uint32_t random = 12345;
    auto next = [&random](std::uint32_t count) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % count;
    };
    for (int k = 0; k < 4000; ++k) {
        TagList tags = {Tag::of_text(0, types[next(4)]), Tag::of_text(8, "0"),
                        Tag::of_point(10, next(3) == 0 ? 1.0 : k * 0.5, next(3) == 0 ? 0.0 : -k / 3.0, 0.0),
                        Tag::of_real(41, scales[next(5)])};
        if (next(2) == 0) {
            Tag flat = Tag::of_point(11, next(2) == 0 ? 0.0 : 4.5, next(2) == 0 ? 1.0 : 2.5, 0.0);
            flat.dims = 2;
            tags.push_back(flat);
        }
        if (next(4) == 0) tags.push_back(Tag::of_text(7, next(2) == 0 ? std::string(300, 's') : "STANDARD"));
        drawing->append(hostsim::model_space, tags);
    }
    // Entities of a layer each: more shapes than a drawing this size may make.
    for (int k = 0; k < 6000; ++k) {
        drawing->append(hostsim::model_space, {Tag::of_text(0, "POINT"), Tag::of_text(8, "L" + std::to_string(k)),
                                               Tag::of_point(10, k, 2.0 * k, 0.0)});
    }
    const std::string text = hostsim::dxf_text(*drawing);
    hostsim::DxfLoadThreads alone;
    hostsim::DxfLoadThreads parts;
    parts.workers = 4;
    parts.batch = 1024;
    parts.part = 96;
    std::string error;
    const auto one = hostsim::read_dxf(text, "t.dxf", error, alone);
    ASSERT_NE(one, nullptr) << error;
    const auto many = hostsim::read_dxf(text, "t.dxf", error, parts);
    ASSERT_NE(many, nullptr) << error;
    ASSERT_GT(one->shape_count(), std::size_t{4096}) << "the drawing made as many shapes as it may";
    EXPECT_EQ(many->shape_count(), one->shape_count());
    EXPECT_EQ(many->packed_bytes(), one->packed_bytes());
    EXPECT_TRUE(hostsim::dxf_text(*many) == hostsim::dxf_text(*one));
}

// A file is read in blocks, and a large one in parts at once, the next
// batch's text read ahead while the workers read one: a drawing whose lines
// end at every place of a block, with a text longer than a block, larger
// than the buffer read ahead into, and with CR LF line ends, loads from its
// file exactly as from memory, and saves to the text it was.
TEST(DxfRead, AFileReadInBlocksLoadsAsTheSameTextInMemory) {
    // Layers and applications that only the entities name, the first of
    // each far into the file: the load adds them in the order they appear.
    auto drawing = hostsim::template_drawing();
    std::string label;
    for (int k = 0; k < 100000; ++k) {
        label.push_back(static_cast<char>('a' + k % 26));
        if (label.size() > 37) label.erase(0, k % 5 + 1);
        const std::string part = std::to_string(k / 12500);
        TagList tags = {Tag::of_text(0, "TEXT"), Tag::of_text(8, k % 3 == 0 ? "0" : "L" + part),
                        Tag::of_point(10, k * 0.125, -k / 3.0, 1e-3 * k), Tag::of_real(40, 0.5 + k % 7),
                        Tag::of_text(1, label)};
        if (k % 7 == 6) {
            tags.insert(tags.end(), {Tag::of_marker(), Tag::of_text(1001, "APP" + part), Tag::of_text(1000, "x")});
        }
        drawing->append(hostsim::model_space, tags);
        if (k == 20000) {
            drawing->append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_text(8, "0"),
                                                   Tag::of_text(1, std::string(3 << 19, 'x'))});
        }
    }
    std::string text;
    {
        TempFile first(hostsim::dxf_text(*drawing));
        std::string error;
        const auto loaded = hostsim::load_dxf(first.path(), error);
        ASSERT_NE(loaded, nullptr) << error;
        const std::vector<std::string> layers = {"0", "L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7"};
        const std::vector<std::string> apps = {"ACAD", "APP0", "APP1", "APP2", "APP3", "APP4", "APP5", "APP6", "APP7"};
        EXPECT_EQ(loaded->layers(), layers);
        EXPECT_EQ(loaded->applications(), apps);
        text = hostsim::dxf_text(*loaded);
    }
    ASSERT_GT(text.size(), std::size_t{12} << 20);

    // Without $HANDSEED, new handles start above the highest of the file.
    {
        std::string unseeded = text;
        const std::size_t seed = unseeded.find("  9\n$HANDSEED\n  5\n");
        ASSERT_NE(seed, std::string::npos);
        unseeded.erase(seed, unseeded.find('\n', seed + 20) + 1 - seed);
        std::string error;
        const auto seeded = hostsim::read_dxf(text, "seeded.dxf", error);
        const auto loaded = hostsim::read_dxf(unseeded, "unseeded.dxf", error);
        ASSERT_NE(seeded, nullptr);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_EQ(loaded->file_parts()->next_handle, seeded->file_parts()->next_handle);
        EXPECT_GT(loaded->file_parts()->next_handle, 40000u);
    }

    std::string crlf;
    crlf.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    for (const std::string* variant : {static_cast<const std::string*>(&text), static_cast<const std::string*>(&crlf)}) {
        TempFile file(*variant);
        std::string error;
        const auto loaded = hostsim::load_dxf(file.path(), error);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_EQ(loaded->entity_count(), drawing->entity_count());
        EXPECT_TRUE(hostsim::dxf_text(*loaded) == text);  // not EXPECT_EQ: no diff of megabytes
        const auto in_memory = hostsim::read_dxf(*variant, file.path(), error);
        ASSERT_NE(in_memory, nullptr) << error;
        EXPECT_EQ(in_memory->packed_bytes(), loaded->packed_bytes());
    }

    // A comment after an entity's tags, which stays one of them, and a
    // section after the entities are kept as they are.
    std::string commented = text;
    commented.insert(commented.find("  0\nTEXT\n", commented.size() / 3), "999\na comment\n");
    std::string notes = "  0\nSECTION\n  2\nNOTES\n";
    for (int k = 0; k < 40000; ++k) notes += "  1\nnote " + std::to_string(k) + "\n";
    std::string sectioned = text;
    sectioned.insert(sectioned.rfind("  0\nEOF\n"), notes + "  0\nENDSEC\n");
    using Case = std::pair<const std::string*, const std::string*>;  // the file, its save
    for (const auto& [variant, saved] : {Case(&commented, &commented), Case(&sectioned, &sectioned)}) {
        TempFile file(*variant);
        std::string error;
        const auto loaded = hostsim::load_dxf(file.path(), error);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_TRUE(hostsim::dxf_text(*loaded) == *saved) << (saved == &commented ? "commented" : "sectioned");
    }

    // The last line without its line end, and a fault far into the file,
    // named by its line.
    TempFile unended(text.substr(0, text.size() - 1));
    std::string error;
    EXPECT_NE(hostsim::load_dxf(unended.path(), error), nullptr) << error;
    std::string bad = text;
    const std::size_t at = bad.find("\n 40\n", bad.size() / 2 + 12345) + 5;
    bad.insert(at, "x");
    std::size_t line = 1;
    for (std::size_t k = 0; k < at; ++k) line += bad[k] == '\n';
    TempFile faulty(bad);
    EXPECT_EQ(hostsim::load_dxf(faulty.path(), error), nullptr);
    EXPECT_EQ(error.rfind(faulty.path() + " line " + std::to_string(line) + ": the value of group 40 \"x", 0), 0u)
        << error;
}

}  // namespace
