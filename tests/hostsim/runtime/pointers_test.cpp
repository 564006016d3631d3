// Entity lists of later drawings hand their pointers over as a real host
// does: the owner, the reactors, the extension dictionary and the other
// pointers as the entity names of what they point at, which sds_entget
// reads too, and sds_entmod takes such names back as the handles they name.
#include <gtest/gtest.h>

#include <string>

#include "host/list.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/dxf/write.h"
#include "support/host_fixture.h"

namespace {

using testing_support::HostTest;

// A LINE with reactors, an extension dictionary and its owner, model
// space's record; a LEADER that points at the LINE; the dictionaries.
const std::string drawing_text =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n40\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n"
    "  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n100\nAcDbSymbolTable\n 70\n1\n"
    "  0\nBLOCK_RECORD\n  5\n1F\n330\n1\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n"
    "  2\n*Model_Space\n340\n0\n  0\nENDTAB\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nENTITIES\n"
    "  0\nLINE\n  5\n31\n102\n{ACAD_REACTORS\n330\nC\n102\n}\n102\n{ACAD_XDICTIONARY\n360\nD\n102\n}\n"
    "330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n1.0\n 31\n0.0\n"
    "  0\nLEADER\n  5\n32\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLeader\n340\n31\n"
    "  0\nENDSEC\n"
    "  0\nSECTION\n  2\nOBJECTS\n"
    "  0\nDICTIONARY\n  5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n  3\nACAD_GROUP\n350\nD\n"
    "  0\nDICTIONARY\n  5\nD\n330\n31\n100\nAcDbDictionary\n281\n1\n"
    "  0\nENDSEC\n  0\nEOF\n";

// The cells of list with type, in order.
std::vector<const sds_resbuf*> cells(const sds_resbuf* list, int type) {
    std::vector<const sds_resbuf*> found;
    for (const sds_resbuf* cell = list; cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == type) found.push_back(cell);
    }
    return found;
}

bool same(const sds_name a, const sds_name b) { return a[0] == b[0] && a[1] == b[1]; }

std::string text_of(const sds_resbuf* list, int type) {
    const auto found = cells(list, type);
    return found.empty() || found[0]->resval.rstring == nullptr ? std::string("(none)") : found[0]->resval.rstring;
}

class PointersTest : public HostTest {
protected:
    void SetUp() override {
        start();
        std::string error;
        auto drawing = hostsim::read_dxf(drawing_text, "site.dxf", error);
        ASSERT_NE(drawing, nullptr) << error;
        host->set_drawing(std::move(drawing), "site.dxf");
    }
};

TEST_F(PointersTest, PointersAreHandedOverAsNamesOfWhatTheyPointAt) {
    host->within_invocation([&] {
        sds_name line, leader;
        ASSERT_EQ(sds_entnext(nullptr, line), SDS_NORMAL);
        ASSERT_EQ(sds_entnext(line, leader), SDS_NORMAL);
        host::List data(sds_entget(line));
        ASSERT_NE(data.get(), nullptr);
        const auto owners = cells(data.get(), 330);
        const auto xdictionary = cells(data.get(), 360);
        ASSERT_EQ(owners.size(), 2u) << "the reactor and the owner";
        ASSERT_EQ(xdictionary.size(), 1u);
        EXPECT_EQ(text_of(data.get(), 5), "31") << "the handle stays text";

        // The owner is model space's record, a table entry.
        host::List record(sds_entget(owners[1]->resval.rlname));
        ASSERT_NE(record.get(), nullptr);
        EXPECT_EQ(text_of(record.get(), 0), "BLOCK_RECORD");
        EXPECT_EQ(text_of(record.get(), 2), "*Model_Space");
        EXPECT_TRUE(same(cells(record.get(), -1)[0]->resval.rlname, owners[1]->resval.rlname));
        // The reactor is the dictionary C, whose 350 is the dictionary D,
        // which the extension dictionary names too; D's owner is the LINE.
        host::List reactor(sds_entget(owners[0]->resval.rlname));
        ASSERT_NE(reactor.get(), nullptr);
        EXPECT_EQ(text_of(reactor.get(), 0), "DICTIONARY");
        EXPECT_EQ(text_of(reactor.get(), 5), "C");
        EXPECT_EQ(text_of(reactor.get(), 3), "ACAD_GROUP");
        const auto entry = cells(reactor.get(), 350);
        ASSERT_EQ(entry.size(), 1u);
        EXPECT_TRUE(same(entry[0]->resval.rlname, xdictionary[0]->resval.rlname));
        EXPECT_EQ(cells(reactor.get(), 330)[0]->resval.rlname[0], 0) << "owner 0 is the null name";
        host::List dictionary(sds_entget(xdictionary[0]->resval.rlname));
        ASSERT_NE(dictionary.get(), nullptr);
        EXPECT_TRUE(same(cells(dictionary.get(), 330)[0]->resval.rlname, line));

        // An entity's pointer to an entity is that entity's own name.
        host::List leading(sds_entget(leader));
        ASSERT_NE(leading.get(), nullptr);
        EXPECT_TRUE(same(cells(leading.get(), 340)[0]->resval.rlname, line));

        // What is no entity is walked and changed by none of the entity calls.
        sds_name after;
        EXPECT_EQ(sds_entnext(owners[1]->resval.rlname, after), SDS_REJECT);
        EXPECT_EQ(sds_entmod(record.get()), SDS_REJECT);
        // A selection filter of texts takes no pointer, whose cell holds a
        // name: it was read as a text.
        host::List filter(sds_buildlist(330, owners[1]->resval.rlname, SDS_TYPE_END));
        ASSERT_NE(filter.get(), nullptr);
        sds_name set;
        EXPECT_NE(sds_ssget("X", nullptr, nullptr, filter.get(), set), SDS_NORMAL);
    });
}

TEST_F(PointersTest, EntmodTakesNamesBackAsHandlesAndRefusesStaleOnes) {
    const std::string before = hostsim::dxf_text(host->drawing());
    host->within_invocation([&] {
        sds_name line, leader;
        ASSERT_EQ(sds_entnext(nullptr, line), SDS_NORMAL);
        ASSERT_EQ(sds_entnext(line, leader), SDS_NORMAL);
        // Handed back as it came, each list changes nothing.
        {
            host::List data(sds_entget(line));
            EXPECT_EQ(sds_entmod(data.get()), SDS_NORMAL);
            host::List other(sds_entget(leader));
            EXPECT_EQ(sds_entmod(other.get()), SDS_NORMAL);
        }
        // The LEADER pointed at itself, at the record, at nothing (the null
        // name); stale and foreign names are refused with the entity as it
        // was.
        host::List data(sds_entget(leader));
        host::List line_data(sds_entget(line));
        sds_resbuf* pointer = const_cast<sds_resbuf*>(cells(data.get(), 340)[0]);
        const sds_resbuf* owner = cells(line_data.get(), 330)[1];
        const struct {
            std::int32_t name[2];
            const char* stored;  // nullptr: refused
        } cases[] = {
            {{leader[0], leader[1]}, "32"},
            {{owner->resval.rlname[0], owner->resval.rlname[1]}, "1F"},
            {{0, 0}, "0"},
            {{leader[0], 1000}, nullptr},
            {{leader[0], -1000}, nullptr},
            {{leader[0] + 1, leader[1]}, nullptr},
        };
        std::string stored = "31";
        for (const auto& c : cases) {
            pointer->resval.rlname[0] = c.name[0];
            pointer->resval.rlname[1] = c.name[1];
            EXPECT_EQ(sds_entmod(data.get()), c.stored != nullptr ? SDS_NORMAL : SDS_REJECT) << c.name[1];
            if (c.stored != nullptr) stored = c.stored;
            const hostsim::TagList tags = host->drawing().tags(host->drawing().model()[1]);
            EXPECT_EQ(hostsim::find_tag(tags, 340)->text, stored) << c.name[1];
        }
    });
    // Put back, the drawing saves as it came.
    host->within_invocation([&] {
        sds_name line, leader;
        ASSERT_EQ(sds_entnext(nullptr, line), SDS_NORMAL);
        ASSERT_EQ(sds_entnext(line, leader), SDS_NORMAL);
        host::List data(sds_entget(leader));
        sds_resbuf* pointer = const_cast<sds_resbuf*>(cells(data.get(), 340)[0]);
        pointer->resval.rlname[0] = line[0];
        pointer->resval.rlname[1] = line[1];
        EXPECT_EQ(sds_entmod(data.get()), SDS_NORMAL);
    });
    EXPECT_EQ(hostsim::dxf_text(host->drawing()), before);
}

}  // namespace
