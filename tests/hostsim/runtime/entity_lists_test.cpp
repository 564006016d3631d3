// sds_entget and sds_entgetx make the list of an entity stored in a shape
// from the shape's plan, and a selection's filter is answered by the
// entities' shapes: both must give what a read of each entity's tags gives,
// cell for cell and member for member, whatever a shape fixes or leaves
// open, for the entities kept without a shape too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/list.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/runtime/session.h"
#include "support/host_fixture.h"

namespace {

using hostsim::EntityId;
using hostsim::Kind;
using hostsim::Tag;
using hostsim::TagList;
using testing_support::HostTest;

std::string lwpolyline(int vertices, const char* handle) {
    std::string text = std::string("  0\nLWPOLYLINE\n  5\n") + handle +
                       "\n330\n1F\n100\nAcDbEntity\n  8\nSURVEY_CONTROL_POINTS\n100\nAcDbPolyline\n 90\n" +
                       std::to_string(vertices) + "\n 70\n1\n 43\n0.0\n";
    for (int k = 0; k < vertices; ++k) {
        text += " 10\n" + std::to_string(k) + ".5\n 20\n" + std::to_string(-k) + ".25\n";
    }
    return text;
}

// Later entities: pointers in and out of application groups, a layer name
// and texts too long to be kept beside a cell, points of two coordinates,
// reals of +0, -0, +1 and others, integers of each size, extended data of
// two applications, and a polyline of more vertices than a shape holds.
const std::string drawing_text =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n60\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n"
    "  0\nTABLE\n  2\nAPPID\n  5\n9\n330\n0\n100\nAcDbSymbolTable\n 70\n2\n"
    "  0\nAPPID\n  5\n12\n330\n9\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n  2\nACAD\n 70\n0\n"
    "  0\nAPPID\n  5\n13\n330\n9\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n  2\nSURVEY\n 70\n0\n"
    "  0\nAPPID\n  5\n14\n330\n9\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n  2\nOTHER\n 70\n0\n"
    "  0\nENDTAB\n"
    "  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n100\nAcDbSymbolTable\n 70\n1\n"
    "  0\nBLOCK_RECORD\n  5\n1F\n330\n1\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n"
    "  2\n*Model_Space\n340\n0\n  0\nENDTAB\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nENTITIES\n"
    "  0\nLINE\n  5\n31\n102\n{ACAD_REACTORS\n330\nC\n102\n}\n102\n{ACAD_XDICTIONARY\n360\nD\n102\n}\n"
    "330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n 10\n0.0\n 20\n0.0\n 30\n-0.0\n 11\n1.0\n 21\n1.0\n 31\n0.0\n"
    "  0\nLINE\n  5\n32\n330\n1F\n100\nAcDbEntity\n  8\nSURVEY_CONTROL_POINTS\n100\nAcDbLine\n"
    " 10\n2.5\n 20\n1.0\n 30\n0.0\n 11\n1.0\n 21\n0.0\n 31\n1.0\n"
    "  0\nTEXT\n  5\n33\n330\n1F\n100\nAcDbEntity\n  8\n0\n 62\n3\n370\n-1\n100\nAcDbText\n"
    " 10\n1.0\n 20\n2.0\n 30\n0.0\n 40\n0.25\n  1\nA description longer than a cell's room\n 50\n-0.0\n"
    "160\n1234567890123\n100\nAcDbText\n"
    "1001\nSURVEY\n1000\nshort\n1000\ntext beside no cell at all\n1040\n2.5\n1010\n1.0\n1020\n2.0\n1030\n3.0\n"
    "1070\n-7\n1071\n123456\n1001\nOTHER\n1000\nother's\n"
    "  0\nTEXT\n  5\n34\n330\n1F\n100\nAcDbEntity\n  8\n0\n 62\n4\n370\n-1\n100\nAcDbText\n"
    " 10\n5.0\n 20\n6.0\n 30\n0.0\n 40\n1.0\n  1\nB\n 50\n90.0\n160\n-5\n100\nAcDbText\n"
    "1001\nOTHER\n1000\nonly other's\n" +
    lwpolyline(3, "35") + lwpolyline(3, "36") + lwpolyline(80, "37") +
    "  0\nENDSEC\n"
    "  0\nSECTION\n  2\nOBJECTS\n"
    "  0\nDICTIONARY\n  5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n  3\nACAD_GROUP\n350\nD\n"
    "  0\nDICTIONARY\n  5\nD\n330\n31\n100\nAcDbDictionary\n281\n1\n"
    "  0\nENDSEC\n  0\nEOF\n";

Kind kind_of_cell(int type) {
    if (type == -1 || hostsim::names_pointer(type)) return Kind::name;
    return hostsim::kind_of(type);
}

// The cells of got are those of wanted: the same types, in the same order,
// with the same values as their kinds hold them, bit for bit.
void expect_same_cells(const sds_resbuf* got, const sds_resbuf* wanted, const std::string& what) {
    int place = 0;
    for (; got != nullptr && wanted != nullptr; got = got->rbnext, wanted = wanted->rbnext, ++place) {
        const std::string where = what + ", cell " + std::to_string(place);
        ASSERT_EQ(got->restype, wanted->restype) << where;
        switch (kind_of_cell(wanted->restype)) {
            case Kind::text:
                ASSERT_NE(got->resval.rstring, nullptr) << where;
                EXPECT_STREQ(got->resval.rstring, wanted->resval.rstring) << where;
                break;
            case Kind::real: EXPECT_EQ(std::memcmp(&got->resval.rreal, &wanted->resval.rreal, 8), 0) << where; break;
            case Kind::point:
                EXPECT_EQ(std::memcmp(got->resval.rpoint, wanted->resval.rpoint, 24), 0) << where;
                break;
            case Kind::int16: EXPECT_EQ(got->resval.rint, wanted->resval.rint) << where; break;
            case Kind::int32:
            case Kind::int64: EXPECT_EQ(got->resval.rlong, wanted->resval.rlong) << where; break;
            case Kind::name:
                EXPECT_EQ(got->resval.rlname[0], wanted->resval.rlname[0]) << where;
                EXPECT_EQ(got->resval.rlname[1], wanted->resval.rlname[1]) << where;
                break;
            case Kind::marker: break;
        }
    }
    EXPECT_EQ(got, nullptr) << what << ": cells beyond the " << place << " wanted";
    EXPECT_EQ(wanted, nullptr) << what << ": " << place << " cells, more wanted";
}

class EntityListsTest : public HostTest {
protected:
    void SetUp() override {
        start();
        std::string error;
        auto drawing = hostsim::read_dxf(drawing_text, "site.dxf", error);
        ASSERT_NE(drawing, nullptr) << error;
        host->set_drawing(std::move(drawing), "site.dxf");
        hostsim::Drawing& drawing_now = host->drawing();
        // Entities the host adds: of the shapes INSERT makes, a block name
        // and a type longer than a shape fixes, and one kept without a
        // shape for its many tags.
        auto insert = [&](const std::string& type, const std::string& block, double x) {
            drawing_now.append(hostsim::model_space,
                               TagList{Tag::of_text(0, type), Tag::of_text(8, "0"), Tag::of_text(2, block),
                                       Tag::of_point(10, x, 2, 0), Tag::of_real(41, 1), Tag::of_real(50, 0)});
        };
        insert("INSERT", "KVNODE", 1);
        insert("INSERT", "kvnode", 2);
        insert("ATTRIB", "KVNODE", 3);
        insert("INSERT", "2DNODE", 4);
        insert("INSERT", long_block, 5);
        insert(long_type, "KVNODE", 6);
        TagList many{Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "KVNODE")};
        for (int k = 0; k < 100; ++k) many.push_back(Tag::of_real(40, k));
        drawing_now.append(hostsim::model_space, many);
        insert("INSERT", "KVNODE", 7);
        // A point of two coordinates after one of three.
        Tag flat = Tag::of_point(11, 4, 5, 0);
        flat.dims = 2;
        drawing_now.append(hostsim::model_space,
                           TagList{Tag::of_text(0, "RAY"), Tag::of_text(8, "0"), Tag::of_point(10, 1, 2, 3), flat});
    }

    // Every entity of model space, twice: the second time each list is
    // made from a plan made already.
    std::vector<EntityId> entities() {
        std::vector<EntityId> ids;
        for (int round = 0; round < 2; ++round) {
            for (const EntityId id : host->drawing().model()) ids.push_back(id);
        }
        return ids;
    }

    const std::string long_block = std::string(300, 'K');
    const std::string long_type = std::string(300, 'T');
};

TEST_F(EntityListsTest, ListsAreThoseOfTheEntitysTags) {
    hostsim::Session& session = host->session();
    const hostsim::Drawing& drawing = host->drawing();
    ASSERT_GT(drawing.shape_count(), 5u);
    host->within_invocation([&] {
        host::List all(sds_buildlist(SDS_TYPE_STRING, "*", SDS_TYPE_END));
        host::List survey(sds_buildlist(SDS_TYPE_STRING, "survey", SDS_TYPE_END));
        host::List none(sds_buildlist(SDS_TYPE_STRING, "NOBODY", SDS_TYPE_END));
        host::List two(sds_buildlist(SDS_TYPE_STRING, "Other", SDS_TYPE_STRING, "SURVEY", SDS_TYPE_END));
        host::List other(sds_buildlist(SDS_TYPE_STRING, "OTHER", SDS_TYPE_END));
        struct Asked {
            const char* what;
            bool extended;
            const sds_resbuf* apps;
            std::vector<std::string> upper;
            bool all;
        };
        const Asked asked[] = {
            {"entget", false, nullptr, {}, false},
            {"entgetx *", true, all.get(), {"*"}, true},
            {"entgetx SURVEY", true, survey.get(), {"SURVEY"}, false},
            {"entgetx OTHER SURVEY", true, two.get(), {"OTHER", "SURVEY"}, false},
            {"entgetx OTHER", true, other.get(), {"OTHER"}, false},  // the call before's first alone
            {"entgetx NOBODY", true, none.get(), {"NOBODY"}, false},
        };
        for (const EntityId id : entities()) {
            sds_name name;
            session.name_of(id, name);
            for (const Asked& ask : asked) {
                host::List got(ask.extended ? sds_entgetx(name, ask.apps) : sds_entget(name));
                host::List wanted(session.list_from_tags(id, drawing.tags(id), ask.extended, ask.upper, ask.all));
                ASSERT_NE(wanted.get(), nullptr);
                expect_same_cells(got.get(), wanted.get(),
                                  std::string(drawing.type_of(id).substr(0, 12)) + " " + std::to_string(id) + " " +
                                      ask.what);
            }
        }
    });
}

// The plans of a drawing's shapes have a room of their own: the shapes
// beyond it are listed as those kept without one are, the same lists.
class EntityListsBeyondThePlans : public HostTest {};

TEST_F(EntityListsBeyondThePlans, AreThoseOfTheEntitysTags) {
    start();
    hostsim::Drawing& drawing = host->drawing();
    const std::size_t tags = 63;
    const std::size_t count = hostsim::CellPlans::most_steps / (tags - 1) + 200;
    for (std::size_t k = 0; k < count; ++k) {
        // A shape of its own for each: its 70 is fixed in it.
        TagList entity{Tag::of_text(0, "PLANS"), Tag::of_text(8, "0"), Tag::of_int(70, static_cast<int>(k))};
        while (entity.size() < tags) entity.push_back(Tag::of_int(71, 0));
        drawing.append(hostsim::model_space, entity);
    }
    ASSERT_GT(drawing.shape_count(), hostsim::CellPlans::most_steps / (tags - 1));
    host->within_invocation([&] {
        for (const EntityId id : drawing.model()) {
            sds_name name;
            host->session().name_of(id, name);
            host::List got(sds_entget(name));
            host::List wanted(host->session().list_from_tags(id, drawing.tags(id), false, {}, false));
            expect_same_cells(got.get(), wanted.get(), "PLANS " + std::to_string(id));
            if (HasFailure()) return;
        }
    });
}

// The members a filter of group (code, text) pairs selects, read from
// each entity's tags as a selection reads them; in drawing order.
std::vector<EntityId> selected_by_reading(const hostsim::Drawing& drawing,
                                          const std::vector<std::pair<int, std::string>>& filter) {
    std::vector<EntityId> members;
    for (const EntityId id : drawing.model()) {
        const TagList tags = drawing.tags(id);
        const Tag* type = hostsim::find_tag(tags, 0);
        const std::string main = type != nullptr ? hostsim::upper(type->text) : "";
        if (main == "ATTRIB" || main == "SEQEND" || main == "VERTEX") continue;
        bool passes = true;
        for (const auto& [code, text] : filter) {
            const Tag* tag = hostsim::find_tag(tags, code);
            passes = passes && tag != nullptr && hostsim::upper(tag->text) == hostsim::upper(text);
        }
        if (passes) members.push_back(id);
    }
    return members;
}

TEST_F(EntityListsTest, FiltersSelectWhatAReadOfEachEntitySelects) {
    hostsim::Session& session = host->session();
    const hostsim::Drawing& drawing = host->drawing();
    const std::vector<std::vector<std::pair<int, std::string>>> filters = {
        {},
        {{2, "KVNODE"}},
        {{2, "kvnode"}, {0, "insert"}},
        {{0, "INSERT"}},
        {{0, "LWPOLYLINE"}, {8, "survey_control_points"}},
        {{8, "SURVEY_CONTROL_POINTS"}},
        {{2, long_block}},
        {{0, long_type}},
        {{1, "B"}},          // a value no shape fixes
        {{2, "NOTHERE"}},    // selects nothing
        {{100, "AcDbText"}},
    };
    for (const auto& filter : filters) {
        std::string what;
        for (const auto& [code, text] : filter) what += std::to_string(code) + "=" + text.substr(0, 12) + " ";
        host->within_invocation([&] {
            host::List list;
            for (const auto& [code, text] : filter) {
                sds_resbuf* cell = sds_newrb(code);
                ASSERT_NE(cell, nullptr);
                cell->resval.rstring = static_cast<char*>(std::malloc(text.size() + 1));
                std::memcpy(cell->resval.rstring, text.c_str(), text.size() + 1);
                if (!list) {
                    list.reset(cell);
                } else {
                    sds_resbuf* tail = list.get();
                    while (tail->rbnext != nullptr) tail = tail->rbnext;
                    tail->rbnext = cell;
                }
            }
            const std::vector<EntityId> wanted = selected_by_reading(drawing, filter);
            for (int round = 0; round < 2; ++round) {
                sds_name set;
                const int status = sds_ssget("X", nullptr, nullptr, list.get(), set);
                if (wanted.empty()) {
                    EXPECT_EQ(status, SDS_ERROR) << what;
                    continue;
                }
                ASSERT_EQ(status, SDS_NORMAL) << what;
                std::int32_t count = 0;
                ASSERT_EQ(sds_sslength(set, &count), SDS_NORMAL);
                std::vector<EntityId> members;
                for (std::int32_t k = 0; k < count; ++k) {
                    sds_name member;
                    ASSERT_EQ(sds_ssname(set, k, member), SDS_NORMAL);
                    const auto id = session.entity_of(member);
                    ASSERT_TRUE(id.has_value());
                    members.push_back(*id);
                }
                EXPECT_EQ(members, wanted) << what;
            }
        });
    }
}

}  // namespace
