// The order and the handles of a drawing's entities as the reader checks
// them: a sequence without its SEQEND mended, an ATTRIB, VERTEX or SEQEND
// out of place refused, a repeated handle given a new one, a handle that
// leaves no room for new ones refused; the same whether the entities are
// read on one thread or in small parts on several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/dxf/dxf.h"
#include "support/files.h"

namespace {

std::string entities(const std::string& body) {
    return "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

// An entity of a few lines: its type, layer and, when given, handle and
// further tags.
std::string entity(const std::string& type, const std::string& more = "") {
    return "  0\n" + type + "\n  8\n0\n" + more;
}

const std::string line = entity("LINE", " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n");
const std::string insert_with = entity("INSERT", " 66\n1\n  2\nNODE\n 10\n0\n 20\n0\n 30\n0\n");
const std::string attrib = entity("ATTRIB", " 10\n0\n 20\n0\n 30\n0\n 40\n1\n  1\nV\n  2\nT\n 70\n0\n");
const std::string seqend = entity("SEQEND");
const std::string polyline = entity("POLYLINE", " 66\n1\n 10\n0\n 20\n0\n 30\n0\n");
const std::string vertex = entity("VERTEX", " 10\n1\n 20\n2\n 30\n0\n");

std::string with_handle(const std::string& type, const std::string& handle) {
    return entity(type, "  5\n" + handle + "\n");
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> types;  // of model space once read; empty: refused
    std::vector<std::string> notes;  // or the refusal
};

std::vector<std::string> model_types(const hostsim::Drawing& drawing) {
    std::vector<std::string> types;
    for (hostsim::EntityId id : drawing.model()) types.emplace_back(drawing.type_of(id));
    return types;
}

// Lines: the ENTITIES section's first entity starts at line 5; line takes
// 16 lines, insert_with 14, attrib 18, seqend 4, polyline 12, vertex 10,
// with_handle 6.
const Case cases[] = {
    {"InsertWithAttributesThenLine", entities(insert_with + line),
     {"INSERT", "SEQEND", "LINE"},
     {"t.dxf line 19: the INSERT with attributes of line 5 has no SEQEND before the LINE here; one is added"}},
    {"AttributesNotClosedBeforeTheNextInsert", entities(insert_with + attrib + insert_with + attrib),
     {"INSERT", "ATTRIB", "SEQEND", "INSERT", "ATTRIB", "SEQEND"},
     {"t.dxf line 37: the INSERT with attributes of line 5 has no SEQEND before the INSERT here; one is added",
      "t.dxf line 69: the INSERT with attributes of line 37 has no SEQEND before the end of its section or block; "
      "one is added"}},
    {"PolylineWithoutSeqend", entities(polyline + vertex + line),
     {"POLYLINE", "VERTEX", "SEQEND", "LINE"},
     {"t.dxf line 27: the POLYLINE of line 5 has no SEQEND before the LINE here; one is added"}},
    {"WholeSequencesStandAsTheyAre", entities(insert_with + attrib + seqend + polyline + vertex + seqend + line),
     {"INSERT", "ATTRIB", "SEQEND", "POLYLINE", "VERTEX", "SEQEND", "LINE"}, {}},
    {"StrayAttrib", entities(line + attrib), {},
     {"t.dxf line 21: an ATTRIB that follows no INSERT with attributes (66 1)"}},
    {"AttribAfterAnInsertWithoutAttributes", entities(entity("INSERT", "  2\nNODE\n") + attrib), {},
     {"t.dxf line 11: an ATTRIB that follows no INSERT with attributes (66 1)"}},
    {"StraySeqend", entities(line + seqend), {},
     {"t.dxf line 21: a SEQEND that ends no INSERT's attributes or POLYLINE"}},
    {"VertexInAnInsertsAttributes", entities(insert_with + vertex), {},
     {"t.dxf line 19: a VERTEX that follows no POLYLINE"}},
    {"RepeatedHandle", entities(with_handle("LINE", "2A") + with_handle("CIRCLE", "2a") + with_handle("ARC", "3")),
     {"LINE", "CIRCLE", "ARC"},
     {"t.dxf line 11: handle 2a is held by an entity before; this one is given handle 2B"}},
    {"LargestHandle", entities(with_handle("LINE", "FFFFFFFFFFFFFFFF")), {},
     {"t.dxf line 5: handle FFFFFFFFFFFFFFFF is above FFFFFFFBFFFFFFFF and leaves no room for the handles of new "
      "entities"}},
    {"LargestSeed",
     "  0\nSECTION\n  2\nHEADER\n  9\n$HANDSEED\n  5\nFFFFFFFFFFFFFFFF\n  0\nENDSEC\n" + entities(line), {},
     {"t.dxf line 8: $HANDSEED FFFFFFFFFFFFFFFF leaves no room for the handles of new entities"}},
};

class DxfOrder : public ::testing::TestWithParam<Case> {};

TEST_P(DxfOrder, IsMendedOrRefusedWithItsLine) {
    const Case& c = GetParam();
    hostsim::DxfLoadThreads parts;
    parts.workers = 4;
    parts.batch = 64;
    parts.part = 16;
    for (const hostsim::DxfLoadThreads& threads : {hostsim::DxfLoadThreads{}, parts}) {
        std::string error;
        const auto drawing = hostsim::read_dxf(c.text, "t.dxf", error, threads);
        const char* how = threads.workers > 1 ? "in parts" : "alone";
        if (c.types.empty()) {
            ASSERT_EQ(drawing, nullptr) << how;
            EXPECT_EQ(std::vector<std::string>{error}, c.notes) << how;
            continue;
        }
        ASSERT_NE(drawing, nullptr) << how << ": " << error;
        EXPECT_EQ(model_types(*drawing), c.types) << how;
        EXPECT_EQ(drawing->file_parts()->notes, c.notes) << how;
        // What was mended is saved so: read again, nothing is left to mend.
        std::string again_error;
        const auto again = hostsim::read_dxf(hostsim::dxf_text(*drawing), "t.dxf", again_error, threads);
        ASSERT_NE(again, nullptr) << how << ": " << again_error;
        EXPECT_EQ(again->file_parts()->notes, std::vector<std::string>{}) << how;
        EXPECT_EQ(model_types(*again), c.types) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DxfOrder, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A file of many sequences, far larger than what the reader holds of it at
// a time: each entity's type is had before more of the file is read over
// the line it stood on, so no sequence is broken where the reading goes on.
TEST(DxfOrderFile, SequencesAcrossTheReadBufferStandWhole) {
    std::string body;
    std::vector<std::string> types;
    for (int k = 0; k < 12000; ++k) {
        body += insert_with + attrib + attrib + seqend;
        types.insert(types.end(), {"INSERT", "ATTRIB", "ATTRIB", "SEQEND"});
    }
    ASSERT_GT(body.size(), std::size_t{2} << 20);
    testing_support::TempFolder folder{"tavrin-dxf-order"};
    folder.write("many.dxf", entities(body));
    std::string error;
    const auto drawing = hostsim::load_dxf(folder / "many.dxf", error);
    ASSERT_NE(drawing, nullptr) << error;
    EXPECT_EQ(drawing->file_parts()->notes, std::vector<std::string>{});
    EXPECT_TRUE(model_types(*drawing) == types);  // not EXPECT_EQ: no diff of 48,000 lines
}

// A block's sequences and handles are checked as model space's are, its
// BLOCK and ENDBLK entities' handles with the rest.
TEST(DxfOrderBlocks, ABlocksSequenceIsClosedAndItsHandlesKeptApart) {
    const std::string text =
        "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  5\n10\n  8\n0\n  2\nSITE\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n" +
        insert_with + attrib + "  0\nENDBLK\n  5\n10\n  8\n0\n  0\nENDSEC\n" + entities(with_handle("LINE", "10"));
    std::string error;
    const auto drawing = hostsim::read_dxf(text, "t.dxf", error);
    ASSERT_NE(drawing, nullptr) << error;
    const hostsim::Block* node = drawing->find_block("SITE");
    ASSERT_NE(node, nullptr);
    std::vector<std::string> types;
    for (hostsim::EntityId id : node->entities) types.emplace_back(drawing->type_of(id));
    EXPECT_EQ(types, (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND"}));
    EXPECT_EQ(drawing->file_parts()->notes,
              (std::vector<std::string>{
                  "t.dxf line 53: the INSERT with attributes of line 21 has no SEQEND before the end of its section or "
                  "block; one is added",
                  "t.dxf line 53: handle 10 is held by an entity before; this one is given handle 11",
                  "t.dxf line 65: handle 10 is held by an entity before; this one is given handle 12"}));
    EXPECT_EQ(hostsim::find_tag(node->end, 5)->text, "11");
    EXPECT_EQ(drawing->text_of(drawing->model()[0], 5), std::optional<std::string_view>("12"));
    EXPECT_EQ(drawing->file_parts()->next_handle, 0x13u);
}

}  // namespace
