// Drawings of R2000 and later: read with their handles and owners, saved in
// their own version with what they held as it came, what the host adds laid
// out as the version wants, owners that name the wrong record mended with a
// note, and what cannot be mended refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/write.h"
#include "support/files.h"

namespace {

// An R2000 drawing as a writer of that version lays it out: a block record
// table with model space and block PEG, their blocks, and entities.
std::string later_drawing(const std::string& entities, const std::string& peg_owner = "20",
                          const std::string& version = "AC1015", const std::string& objects = "") {
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\n" + version +
           "\n  9\n$HANDSEED\n  5\n40\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nCLASSES\n  0\nCLASS\n  1\nDICTIONARYVAR\n  2\nAcDbDictionaryVar\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nTABLES\n"
           "  0\nTABLE\n  2\nLAYER\n  5\n2\n330\n0\n100\nAcDbSymbolTable\n 70\n1\n"
           "  0\nLAYER\n  5\n10\n330\n2\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n  2\n0\n 70\n0\n"
           " 62\n7\n  6\nContinuous\n  0\nENDTAB\n"
           "  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n100\nAcDbSymbolTable\n 70\n2\n"
           "  0\nBLOCK_RECORD\n  5\n1F\n330\n1\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n"
           "  2\n*Model_Space\n340\n0\n"
           "  0\nBLOCK_RECORD\n  5\n20\n330\n1\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n"
           "  2\nPEG\n340\n0\n  0\nENDTAB\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nBLOCKS\n"
           "  0\nBLOCK\n  5\n21\n330\n" + peg_owner +
           "\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockBegin\n  2\nPEG\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
           "  3\nPEG\n  1\n\n"
           "  0\nCIRCLE\n  5\n22\n330\n20\n100\nAcDbEntity\n  8\n0\n100\nAcDbCircle\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
           " 40\n0.5\n"
           "  0\nENDBLK\n  5\n23\n330\n20\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockEnd\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n"
           "  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n" + objects +
           "  0\nENDSEC\n  0\nEOF\n";
}

// A polyline of two vertices, the second with a bulge: its points have no z.
const std::string lwpolyline =
    "  0\nLWPOLYLINE\n  5\n30\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbPolyline\n 90\n2\n 70\n0\n"
    " 10\n1.5\n 20\n2.5\n 10\n3.5\n 20\n4.5\n 42\n0.5\n";

std::string renamed(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

std::unique_ptr<hostsim::Drawing> read(const std::string& text, std::string& error) {
    return hostsim::read_dxf(text, "site.dxf", error);
}

TEST(DxfVersions, ALaterDrawingIsSavedInItsVersionAsItCame) {
    const std::string text = later_drawing(lwpolyline);
    std::string error;
    const auto drawing = read(text, error);
    ASSERT_NE(drawing, nullptr) << error;
    EXPECT_EQ(drawing->version(), hostsim::DxfVersion::r2000);
    EXPECT_TRUE(drawing->file_parts()->notes.empty());
    const std::string saved = hostsim::dxf_text(*drawing);
    EXPECT_NE(saved.find("$ACADVER\n  1\nAC1015\n"), std::string::npos);
    EXPECT_EQ(saved.find("$HANDLING"), std::string::npos);
    // Every entity, entry, block and object as it came, the 2D points too.
    EXPECT_NE(saved.find(lwpolyline), std::string::npos) << saved;
    for (const char* part : {"  0\nCIRCLE\n  5\n22\n330\n20\n100\nAcDbEntity\n", "  0\nDICTIONARY\n  5\nC\n330\n0\n",
                             "  2\nCLASSES\n  0\nCLASS\n  1\nDICTIONARYVAR\n"}) {
        EXPECT_NE(saved.find(part), std::string::npos) << part;
    }
    // CLASSES after the header, OBJECTS after the entities.
    EXPECT_LT(saved.find("CLASSES"), saved.find("TABLES"));
    EXPECT_LT(saved.find("ENTITIES"), saved.find("OBJECTS"));
    // Saved, read and saved again: the same text.
    const auto again = read(saved, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(hostsim::dxf_text(*again), saved);
}

// Everything of the file that has a handle is found by it: the tables and
// their entries, the blocks' BLOCK and ENDBLK, entities of blocks and of
// model space, and objects; one whose handle repeats another's is found
// by the new handle it is given.
TEST(DxfVersions, EverythingWithAHandleIsFoundByIt) {
    const std::string repeated = "  0\nLINE\n  5\n30\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n"
                                 " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n";
    std::string error;
    const auto drawing = read(later_drawing(lwpolyline + repeated, "20", "AC1015",
                                            "  0\nXRECORD\n  5\n3A\n330\nC\n100\nAcDbXrecord\n280\n1\n"),
                              error);
    ASSERT_NE(drawing, nullptr) << error;
    using Kind = hostsim::HandleHolder::Kind;
    const hostsim::FileParts& parts = *drawing->file_parts();
    const hostsim::Block& peg = *drawing->find_block("PEG");
    const struct {
        const char* handle;
        Kind kind;
        const char* type;  // of what holds it
    } cases[] = {
        {"2", Kind::table, "LAYER"},          {"10", Kind::table_entry, "LAYER"},
        {"1", Kind::table, "BLOCK_RECORD"},   {"20", Kind::table_entry, "BLOCK_RECORD"},
        {"21", Kind::block_header, "BLOCK"},  {"23", Kind::block_end, "ENDBLK"},
        {"22", Kind::entity, "CIRCLE"},       {"30", Kind::entity, "LWPOLYLINE"},
        {"C", Kind::object, "DICTIONARY"},    {"3A", Kind::object, "XRECORD"},
        {"40", Kind::entity, "LINE"},  // the repeated one, given the seed
    };
    for (const auto& c : cases) {
        const hostsim::HandleHolder holder = drawing->holder_of(c.handle);
        ASSERT_EQ(holder.kind, c.kind) << c.handle;
        std::string type;
        switch (holder.kind) {
            case Kind::table: type = parts.tables[holder.first].name; break;
            case Kind::table_entry: type = parts.tables[holder.first].entries[holder.second].front().value; break;
            case Kind::block_header: type = drawing->block(holder.first).header.front().text; break;
            case Kind::block_end: type = drawing->block(holder.first).end.front().text; break;
            case Kind::entity: type = drawing->type_of(holder.first); break;
            case Kind::object: type = parts.sections[holder.first][holder.second].value; break;
            case Kind::none: break;
        }
        EXPECT_EQ(type, c.type) << c.handle;
    }
    EXPECT_EQ(drawing->holder_of("22"), hostsim::HandleHolder::entity(peg.entities[0]));
    EXPECT_EQ(drawing->holder_of("77").kind, Kind::none);
    EXPECT_EQ(drawing->holder_of("not hex").kind, Kind::none);
}

TEST(DxfVersions, WhatTheHostAddsIsLaidOutAsTheVersionWants) {
    std::string error;
    const auto drawing = read(later_drawing(""), error);
    ASSERT_NE(drawing, nullptr) << error;
    using hostsim::Tag;
    namespace group = hostsim::group;
    ASSERT_TRUE(hostsim::define_template_block(*drawing, "KVNODE"));
    drawing->add_layer("POINTS");
    drawing->add_application("KV2DNODE");
    drawing->append(hostsim::model_space,
                    {Tag::of_text(group::entity_type, "INSERT"), Tag::of_text(group::layer, "POINTS"),
                     Tag::of_text(group::name, "PEG"), Tag::of_point(group::first_point, 1, 2, 0), Tag::of_marker(),
                     Tag::of_text(group::xdata_app, "KV2DNODE"), Tag::of_text(group::xdata_text, "KV1")});
    const std::string saved = hostsim::dxf_text(*drawing);
    // The new block's record, owner of its BLOCK and entities; the new
    // layer's and application's entries, owned by their tables; the insert
    // owned by model space, in its subclasses, its extended data last.
    const auto record = saved.find("  0\nBLOCK_RECORD\n  5\n40\n330\n1\n100\nAcDbSymbolTableRecord\n100\n"
                                   "AcDbBlockTableRecord\n  2\nKVNODE\n340\n0\n");
    EXPECT_NE(record, std::string::npos) << saved;
    EXPECT_NE(saved.find("  0\nBLOCK\n  5\n"), std::string::npos);
    EXPECT_NE(saved.find("330\n40\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockBegin\n  2\nKVNODE\n"), std::string::npos);
    EXPECT_NE(saved.find("330\n40\n100\nAcDbEntity\n  8\n0\n100\nAcDbText\n"), std::string::npos);
    EXPECT_NE(saved.find("AcDbAttributeDefinition\n  3\nPoint number\n  2\nPNTNO\n"), std::string::npos);
    EXPECT_NE(saved.find("330\n2\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n  2\nPOINTS\n 70\n0\n"
                         " 62\n7\n  6\nContinuous\n"),
              std::string::npos);
    EXPECT_NE(saved.find("100\nAcDbRegAppTableRecord\n  2\nKV2DNODE\n"), std::string::npos);
    EXPECT_NE(saved.find("  0\nINSERT\n  5\n"), std::string::npos);
    EXPECT_NE(saved.find("330\n1F\n100\nAcDbEntity\n  8\nPOINTS\n100\nAcDbBlockReference\n  2\nPEG\n 10\n1.0\n"
                         " 20\n2.0\n 30\n0.0\n1001\nKV2DNODE\n1000\nKV1\n"),
              std::string::npos)
        << saved;
    // Read back, it is a drawing like the one it came from, and it is saved
    // the same.
    const auto again = read(saved, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_TRUE(again->file_parts()->notes.empty()) << again->file_parts()->notes.front();
    EXPECT_EQ(hostsim::dxf_text(*again), saved);
}

TEST(DxfVersions, ThreadedSavesWriteTheSameText) {
    std::string error;
    const auto drawing = read(later_drawing(""), error);
    ASSERT_NE(drawing, nullptr) << error;
    using hostsim::Tag;
    namespace group = hostsim::group;
    for (int k = 0; k < 500; ++k) {
        drawing->append(hostsim::model_space, {Tag::of_text(group::entity_type, "LINE"), Tag::of_text(group::layer, "0"),
                                               Tag::of_point(group::first_point, k, 0, 0),
                                               Tag::of_point(group::second_point, k, 1, 0)});
    }
    hostsim::DxfSaveThreads alone;
    hostsim::DxfSaveThreads threaded;
    threaded.workers = 3;
    threaded.batch = 7;
    threaded.least_entities = 1;
    const std::string text = hostsim::dxf_text(*drawing, alone);
    EXPECT_EQ(hostsim::dxf_text(*drawing, threaded), text);
    EXPECT_NE(text.find("330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n"), std::string::npos);
}

TEST(DxfVersions, OwnersAreCheckedMendedOrRefused) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // the note of a mended drawing, the error of a refused one
        bool refused;
    };
    const std::string wrong_owner = "  0\nLINE\n  5\n31\n330\n77\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n"
                                    " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n";
    const std::string no_model_space =
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1032\n  0\nENDSEC\n  0\nSECTION\n  2\nTABLES\n"
        "  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n 70\n0\n  0\nENDTAB\n  0\nENDSEC\n  0\nEOF\n";
    const Case cases[] = {
        {"an entity owned by no record", later_drawing(wrong_owner),
         "the LINE here names owner 77, which is not the record of the space it stands in; it is "
         "given 1F",
         false},
        {"a block owned by another record", later_drawing("", "1F"),
         "the BLOCK of block PEG names owner 1F, not its block record 20; it is given that", false},
        {"a block with no record", renamed(later_drawing("", "20", "AC1018"), "  2\nPEG\n340", "  2\nNAIL\n340"),
         "block PEG has no entry in the BLOCK_RECORD table", true},
        {"no model space", no_model_space,
         "site.dxf: the drawing has no model space: its BLOCK_RECORD table has no *Model_Space entry", true},
        {"an object holding an entry's handle",
         later_drawing("", "20", "AC1027", "  0\nDICTIONARY\n  5\n10\n330\nC\n100\nAcDbDictionary\n"),
         "handle 10 of this DICTIONARY is held by an entry or entity before", true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto drawing = read(c.text, error);
        if (c.refused) {
            EXPECT_EQ(drawing, nullptr) << c.what;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
            continue;
        }
        ASSERT_NE(drawing, nullptr) << c.what << ": " << error;
        const auto& notes = drawing->file_parts()->notes;
        ASSERT_EQ(notes.size(), 1u) << c.what;
        EXPECT_NE(notes[0].find(c.message), std::string::npos) << c.what << ": " << notes[0];
        // Saved and read again, nothing more is mended.
        const auto again = read(hostsim::dxf_text(*drawing), error);
        ASSERT_NE(again, nullptr) << c.what << ": " << error;
        EXPECT_TRUE(again->file_parts()->notes.empty()) << c.what;
    }
}

// Pointers to nothing the drawing holds are mended with a note, nothing
// of the drawing lost: a reactor, an extension dictionary or a dictionary's
// entry is left out, another pointer is made 0, and an object whose owner
// is nothing is given what points at it, or the root dictionary. Saved and
// read again, nothing more is mended, and every object is found by its
// handle where it now stands.
TEST(DxfVersions, PointersToNothingAreMendedWithANote) {
    const std::string line_start = "  0\nLINE\n  5\n31\n";
    const std::string line_rest = "330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n"
                                  " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n";
    const std::string xrecord = "  0\nXRECORD\n  5\n3A\n330\nC\n100\nAcDbXrecord\n280\n1\n";
    struct Case {
        const char* what;
        std::string entities, objects;
        const char* note;
        const char* saved;  // in the saved text
        const char* gone;   // not in it
    };
    const Case cases[] = {
        {"a LEADER's 340", "  0\nLEADER\n  5\n32\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLeader\n340\n99\n", "",
         "the LEADER here: its 340 points at \"99\", which is nothing the drawing holds; it is made 0",
         "AcDbLeader\n340\n0\n", "340\n99\n"},
        {"a reactor", line_start + "102\n{ACAD_REACTORS\n330\nC\n330\n99\n102\n}\n" + line_rest, "",
         "the LINE here: its reactor \"99\" is nothing the drawing holds; it is left out",
         "  5\n31\n102\n{ACAD_REACTORS\n330\nC\n102\n}\n330\n1F\n", "330\n99\n"},
        {"an extension dictionary", line_start + "102\n{ACAD_XDICTIONARY\n360\n99\n102\n}\n" + line_rest, "",
         "the LINE here: its extension dictionary \"99\" is nothing the drawing holds; it is left out",
         "  5\n31\n330\n1F\n", "ACAD_XDICTIONARY"},
        {"a dictionary's entry", "", "  3\nGONE\n350\n99\n  3\nKEPT\n350\n3A\n" + xrecord,
         "the DICTIONARY here: its entry \"GONE\" points at \"99\", which is nothing the drawing holds; it is left out",
         "281\n1\n  3\nKEPT\n350\n3A\n  0\nXRECORD\n", "GONE"},
        {"an object owned by nothing", "", renamed(xrecord, "330\nC\n", "330\n99\n"),
         "the XRECORD here names owner \"99\", which is nothing the drawing holds; it is given C, the root dictionary",
         "  5\n3A\n330\nC\n", "330\n99\n"},
        {"an extension dictionary owned by nothing",
         line_start + "102\n{ACAD_XDICTIONARY\n360\n3B\n102\n}\n" + line_rest,
         "  0\nDICTIONARY\n  5\n3B\n330\n99\n100\nAcDbDictionary\n",
         "the DICTIONARY here names owner \"99\", which is nothing the drawing holds; it is given 31, which points at it",
         "  5\n3B\n330\n31\n", "330\n99\n"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto drawing = read(later_drawing(c.entities, "20", "AC1032", c.objects), error);
        ASSERT_NE(drawing, nullptr) << c.what << ": " << error;
        const auto& notes = drawing->file_parts()->notes;
        ASSERT_EQ(notes.size(), 1u) << c.what;
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << c.what << ": " << notes[0];
        EXPECT_EQ(notes[0].find("site.dxf line "), 0u) << notes[0];
        const std::string saved = hostsim::dxf_text(*drawing);
        EXPECT_NE(saved.find(c.saved), std::string::npos) << c.what << ": " << saved;
        EXPECT_EQ(saved.find(c.gone), std::string::npos) << c.what;
        // The objects stand where the index says, those after a mended one too.
        for (const char* object : {"C", "3A", "3B"}) {
            const hostsim::HandleHolder holder = drawing->holder_of(object);
            if (holder.kind == hostsim::HandleHolder::Kind::none) continue;
            ASSERT_EQ(holder.kind, hostsim::HandleHolder::Kind::object) << c.what << " " << object;
            const hostsim::RawTags& section = drawing->file_parts()->sections[holder.first];
            ASSERT_LT(holder.second + 1, section.size());
            EXPECT_EQ(section[holder.second].code, 0) << c.what << " " << object;
            EXPECT_EQ(section[holder.second + 1].value, object) << c.what;
        }
        const auto again = read(saved, error);
        ASSERT_NE(again, nullptr) << c.what << ": " << error;
        EXPECT_TRUE(again->file_parts()->notes.empty()) << c.what << ": " << again->file_parts()->notes.front();
        EXPECT_EQ(hostsim::dxf_text(*again), saved) << c.what;
    }
}

// A symbol drawing of a later version brings its entities with new handles:
// a pointer to what comes with it is rewritten, its reactors and what points
// outside it are left out, and its layer comes with its entry. Saved as
// R12, its LWPOLYLINE is a POLYLINE with a VERTEX for each point, handles
// counted in the seed; what R12 cannot hold is left out, named first.
TEST(DxfVersions, ASymbolOfALaterVersionComesRenumberedAndSavesInR12) {
    const std::string symbol = renamed(
        later_drawing(lwpolyline +
                      "  0\nLINE\n  5\n31\n102\n{ACAD_REACTORS\n330\nC\n102\n}\n330\n1F\n100\nAcDbEntity\n  8\nKERB\n"
                      "100\nAcDbLine\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n"
                      "  0\nLEADER\n  5\n32\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLeader\n340\n31\n341\nC\n"),
        "  2\n0\n 70\n0\n 62\n7\n", "  2\n0\n 70\n0\n 62\n7\n  6\nContinuous\n  0\nLAYER\n  5\n11\n330\n2\n100\n"
        "AcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n  2\nKERB\n 70\n0\n 62\n3\n");
    testing_support::TempFolder folder{"tavrin-dxf-versions"};
    const std::string path = (folder.path() / "LOT.dxf").string();
    testing_support::write_file(path, symbol);
    auto drawing = hostsim::template_drawing();
    const auto before = drawing->mark();
    std::string error;
    ASSERT_TRUE(hostsim::load_symbol(*drawing, path, "LOT", error)) << error;
    const hostsim::Block* lot = drawing->find_block("LOT");
    ASSERT_NE(lot, nullptr);
    ASSERT_EQ(lot->entities.size(), 3u);
    const hostsim::TagList line = drawing->tags(lot->entities[1]);
    const hostsim::TagList leader = drawing->tags(lot->entities[2]);
    const hostsim::Tag* line_handle = hostsim::find_tag(line, 5);
    ASSERT_NE(line_handle, nullptr);
    EXPECT_NE(line_handle->text, "31");
    EXPECT_EQ(hostsim::find_tag(line, 102), nullptr) << "reactors";
    EXPECT_EQ(hostsim::find_tag(line, 330), nullptr) << "the owner, given on saving";
    ASSERT_NE(hostsim::find_tag(leader, 340), nullptr);
    EXPECT_EQ(hostsim::find_tag(leader, 340)->text, line_handle->text);
    ASSERT_NE(hostsim::find_tag(leader, 341), nullptr);
    EXPECT_EQ(hostsim::find_tag(leader, 341)->text, "0");

    EXPECT_EQ(hostsim::r12_losses(*drawing), "Saved as R12 without what R12 cannot hold: 1 LEADER.");
    const std::string saved = hostsim::dxf_text(*drawing);
    EXPECT_NE(saved.find("  0\nLAYER\n  2\nKERB\n 70\n0\n 62\n3\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" 66\n1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n0\n  0\nVERTEX\n"), std::string::npos);
    EXPECT_NE(saved.find(" 10\n3.5\n 20\n4.5\n 30\n0.0\n 42\n0.5\n 70\n0\n  0\nSEQEND\n"), std::string::npos);
    for (const char* later : {"LWPOLYLINE", "LEADER", "AcDb", "\n330\n"}) {
        EXPECT_EQ(saved.find(later), std::string::npos) << later;
    }
    const auto again = read(saved, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_TRUE(again->file_parts()->notes.empty()) << again->file_parts()->notes.front();
    EXPECT_EQ(hostsim::dxf_text(*again), saved);

    // Its entities are found by their new handles, until it is taken back.
    EXPECT_EQ(drawing->holder_of(line_handle->text), hostsim::HandleHolder::entity(lot->entities[1]));

    // Taken back, the symbol leaves nothing of itself, its layer's entry
    // and handles too.
    const std::string new_handle = line_handle->text;
    drawing->roll_back(before);
    EXPECT_EQ(drawing->holder_of(new_handle).kind, hostsim::HandleHolder::Kind::none);
    EXPECT_EQ(drawing->handles().size(), 0u);
    EXPECT_EQ(drawing->find_block("LOT"), nullptr);
    EXPECT_TRUE(drawing->brought_entries().empty());
    EXPECT_EQ(hostsim::dxf_text(*drawing), hostsim::dxf_text(*hostsim::template_drawing()));
}

}  // namespace
