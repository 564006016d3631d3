// The stand-in host itself: INSERT, selection, entity access, variables,
// prompts and the cell ledger, as the module sees them through sds_.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "host/list.h"
#include "hostsim/runtime/session.h"
#include "support/host_fixture.h"

namespace {

using hostsim::Call;
using hostsim::Tag;
using hostsim::TagList;
using testing_support::HostTest;

// Both helpers ask the host for its drawing at each call, so they stay right when a test starts a
// second host or adds entities. type_at needs an index below model_size.
class StandInHostTest : public HostTest {
protected:
    std::size_t model_size() { return host->drawing().model().size(); }
    std::string type_at(std::size_t i) { return std::string(host->drawing().type_of(host->drawing().model()[i])); }
};

// The extended data of every application on entity, as "APP=text;text;"
// in order; called within an invocation.
std::string groups_of(const sds_name entity) {
    // The star asks for the data of all applications. The list that comes back begins with the
    // entity's ordinary groups, which the loop passes over because it picks out codes 1001 and
    // 1000 alone. Both lists are owned here and released on return, so the ledger has nothing left
    // over.
    host::List all(sds_buildlist(SDS_TYPE_STRING, "*", SDS_TYPE_END));
    host::List data(sds_entgetx(entity, all.get()));
    std::string seen;
    for (const sds_resbuf* cell = data.get(); cell != nullptr; cell = cell->rbnext) {
        if (cell->restype == 1001) seen += std::string(cell->resval.rstring) + "=";
        if (cell->restype == 1000) seen += std::string(cell->resval.rstring) + ";";
    }
    return seen;
}

TEST_F(StandInHostTest, InsertFromTheCommandLineAsksEveryPromptAndUsesDefaults) {
    // The lines answer in turn: block, point, xyz, X scale 2, Enter for Y, Z scale 3, rotation 45,
    // then Enter, 7.5 and MH for the three attributes.
    start("KVNODE\n10,20\nxyz\n2\n\n3\n45\n\n7.5\nMH\n");
    host->run_line("INSERT");
    // A block with three attributes is stored as five entities: the INSERT, three ATTRIBs and the
    // closing SEQEND.
    ASSERT_EQ(model_size(), 5u);
    const TagList insert = host->drawing().tags(host->drawing().model()[0]);
    // The point was typed with two coordinates, so its z must come out as 0.
    EXPECT_EQ(hostsim::find_tag(insert, 10)->real[2], 0.0);
    EXPECT_EQ(hostsim::find_tag(insert, 41)->real[0], 2.0);
    EXPECT_EQ(hostsim::find_tag(insert, 42)->real[0], 2.0) << "empty Y takes X";
    EXPECT_EQ(hostsim::find_tag(insert, 43)->real[0], 3.0);
    EXPECT_EQ(hostsim::find_tag(insert, 50)->real[0], 45.0);
    EXPECT_EQ(hostsim::find_tag(insert, 66)->integer, 1);
    const char* values[] = {"", "7.5", "MH"};
    for (int k = 0; k < 3; ++k) {
        // The ATTRIBs follow their INSERT in the order they were asked, so answer k is entity 1 +
        // k.
        const TagList attribute = host->drawing().tags(host->drawing().model()[1 + k]);
        EXPECT_EQ(hostsim::find_tag(attribute, 1)->text, values[k]);
    }
    EXPECT_EQ(type_at(4), "SEQEND");
    const std::string text = output();
    // An answer of Enter shows as its prompt followed directly by the line end, as for the point
    // number. The prompts are looked for one by one, not as one whole text.
    for (const char* prompt : {"Block name: KVNODE", "Insertion point: 10,20", "Scale factor or [XYZ] <1>: xyz",
                               "Rotation angle <0>: 45", "Point number: \n", "Description: MH"}) {
        EXPECT_NE(text.find(prompt), std::string::npos) << prompt;
    }
}

TEST_F(StandInHostTest, InsertThatFailsOrIsCancelledAddsNothing) {
    // This one line is used up by the first INSERT, so the input is already at its end when the
    // calls below need an answer.
    start("NOSUCH\n");
    host->run_line("INSERT");  // unknown block, no drawing file
    EXPECT_NE(output().find("Block \"NOSUCH\" not found"), std::string::npos);
    EXPECT_EQ(model_size(), 0u);

    host->within_invocation([&] {
        // The list runs out at the insertion point; the input has ended,
        // which cancels it.
        EXPECT_EQ(sds_command(SDS_TYPE_STRING, "_INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_END), SDS_CANCEL);
        // Here the list does hold an answer for the insertion point, but one that cannot be read
        // as a point. That is an error, not the cancel given when the answers run out.
        EXPECT_EQ(sds_command(SDS_TYPE_STRING, "INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_STRING, "not a point",
                              SDS_TYPE_END),
                  SDS_ERROR);
        EXPECT_EQ(sds_command(SDS_TYPE_STRING, "FROB", SDS_TYPE_END), SDS_ERROR);
    });
    // The failed calls got as far as naming a known block, so this also shows that no half-made
    // INSERT stays behind.
    EXPECT_EQ(model_size(), 0u);
}

// INSERT keeps what it read from a block's ATTDEFs between inserts; a
// changed or added ATTDEF must show in the next insert all the same.
TEST_F(StandInHostTest, InsertFollowsChangesToTheBlocksAttributeDefinitions) {
    start();
    hostsim::Drawing& drawing = host->drawing();
    const std::int32_t node = drawing.block_index("KVNODE");
    ASSERT_GE(node, 0);
    const double at[3] = {1, 2, 3};
    // The answers are the point, one scale for all axes, a rotation of 0 and an empty text for
    // each of three attributes. An empty answer takes the default, which is what lets a changed
    // default show.
    auto insert = [&] {
        host->within_invocation([&] {
            EXPECT_EQ(sds_command(SDS_TYPE_STRING, "INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_POINT3D, at,
                                  SDS_TYPE_REAL, 1.0, SDS_TYPE_REAL, 0.0, SDS_TYPE_STRING, "", SDS_TYPE_STRING, "",
                                  SDS_TYPE_STRING, "", SDS_TYPE_END),
                      SDS_NORMAL);
        });
    };
    // The ATTRIBs of the insert placed last, in order.
    auto last_attributes = [&] {
        std::vector<TagList> found;
        const auto& model = drawing.model();
        // The last entity is the SEQEND, so the walk goes back from there while the entity before
        // is an ATTRIB. With INSERT, three ATTRIBs and SEQEND at 0 to 4, k goes from 4 to 1 and
        // the loop below collects 1, 2 and 3. The model must not be empty, or size() - 1 would
        // wrap round.
        std::size_t k = model.size() - 1;
        while (k > 0 && type_at(k - 1) == "ATTRIB") --k;
        for (; k + 1 < model.size(); ++k) found.push_back(drawing.tags(model[k]));
        return found;
    };
    // This first insert makes the host read the definitions, so the later ones test whether what
    // it kept is renewed.
    insert();
    ASSERT_EQ(last_attributes().size(), 3u);

    // The first definition gets a default, a new tag, height and layer.
    const hostsim::EntityId first = drawing.block(node).attdefs.at(0);
    // This is a copy: the edits below reach the drawing only through replace.
    TagList changed = drawing.tags(first);
    hostsim::find_tag(changed, 1)->text = "42";
    hostsim::find_tag(changed, 2)->text = "NEWTAG";
    hostsim::find_tag(changed, 40)->real[0] = 0.5;
    hostsim::find_tag(changed, 8)->text = "PTS";
    drawing.replace(first, changed);
    insert();
    std::vector<TagList> attributes = last_attributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(hostsim::find_tag(attributes[0], 1)->text, "42") << "the new default fills an empty answer";
    EXPECT_EQ(hostsim::find_tag(attributes[0], 2)->text, "NEWTAG");
    EXPECT_EQ(hostsim::find_tag(attributes[0], 40)->real[0], 0.5);
    EXPECT_EQ(hostsim::find_tag(attributes[0], 8)->text, "PTS");

    // A fourth definition appended to the block, preset so that it is
    // placed with its default and not asked.
    TagList extra = changed;
    // The new definition starts from the changed one, so it also carries the default 42, which the
    // last check looks for.
    hostsim::find_tag(extra, 2)->text = "EXTRA";
    hostsim::find_tag(extra, 70)->integer = 8;
    drawing.append(node, extra);
    // The list still holds three attribute answers. They are enough for four definitions because
    // the preset one takes none of them.
    insert();
    attributes = last_attributes();
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(hostsim::find_tag(attributes[3], 2)->text, "EXTRA");
    EXPECT_EQ(hostsim::find_tag(attributes[3], 1)->text, "42");
}

TEST_F(StandInHostTest, InsertOfAnUndefinedBlockAsksTheSymbolLoaderWithTheMappedPath) {
    start();
    host->set_drive_c("/drive");
    std::string asked_path;
    // The loader stands for reading a symbol's drawing. It records the path it was asked for, adds
    // an empty block under the given name and returns true to say that the block is now there.
    host->set_symbol_loader([&](hostsim::Drawing& drawing, const std::string& path, const std::string& name,
                                std::string&) {
        asked_path = path;
        drawing.add_block(name, {Tag::of_text(0, "BLOCK"), Tag::of_text(2, name), Tag::of_int(70, 0),
                                 Tag::of_point(10, 0, 0, 0)},
                          {Tag::of_text(0, "ENDBLK")});
        return true;
    });
    host->within_invocation([&] {
        const double at[3] = {5, 6, 0};
        // The block has no attributes, so the list ends with the scales and the rotation: xyz, 1
        // for X, then Enter for Y, Z and the rotation.
        EXPECT_EQ(sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "c:\\vurovi\\dwglib\\TREE",
                              SDS_TYPE_POINT2D, at, SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, 1.0, SDS_TYPE_STRING, "",
                              SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END),
                  SDS_NORMAL);
        host::List found(sds_tblsearch("BLOCK", "TREE", 0));
        EXPECT_NE(found, nullptr);
    });
    // The drive letter is replaced by the folder set above, backslashes become slashes, and the
    // .dxf ending is added.
    EXPECT_EQ(asked_path, "/drive/vurovi/dwglib/TREE.dxf");
    // Without attributes there is no ATTRIB and no SEQEND, so the INSERT stands alone. It names
    // the block by the last part of the path.
    ASSERT_EQ(model_size(), 1u);
    EXPECT_EQ(*host->drawing().text_of(host->drawing().model()[0], 2), "TREE");
}

TEST_F(StandInHostTest, CommandEchoShowsModuleAnswersOnlyWhenOn) {
    start();
    const double at[3] = {1, 2, 3};
    auto insert = [&] {
        host->within_invocation([&] {
            sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "2DNODE", SDS_TYPE_POINT2D, at,
                        SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, 1.0, SDS_TYPE_STRING, "", SDS_TYPE_STRING, "",
                        SDS_TYPE_STRING, "", SDS_TYPE_END);
        });
    };
    insert();
    EXPECT_NE(output().find("Block name: 2DNODE"), std::string::npos);
    host->run_line("SETVAR CMDECHO 0");
    // The length is taken after the SETVAR line, so whatever that line itself prints does not
    // count against the silent insert.
    const std::size_t after_setvar = output().size();
    insert();
    EXPECT_EQ(output().size(), after_setvar) << output().substr(after_setvar);
    // The second insert was silent but still placed its marker.
    EXPECT_EQ(model_size(), 2u);
}

// With CMDECHO 1 every answer of a module's INSERT is echoed after its
// prompt exactly as if typed; when the list runs out the user is asked the
// rest; a bad answer in the list fails the insert with its prompt named.
struct EchoCase {
    const char* name;
    bool short_list;          // the list stops after the insertion point
    double scale;             // 0: refused
    const char* typed;        // the keyboard's lines
    int status;
    std::size_t entities;     // in model space after it
    const char* echoed;
};

// Three lists run against the whole text they must print. In the second, the keyboard gives xyz,
// Enter for X, 4 for Y, Enter for Z and 30 for the rotation. The attributes are not asked for
// then, but take their defaults with a notice. In the third, the scale of 0 ends the insert at its
// prompt.
TEST_F(StandInHostTest, ModuleInsertEchoesItsAnswersAndAsksWhatTheListLacks) {
    const EchoCase cases[] = {
        {"the whole list", false, 2.5, "", SDS_NORMAL, 5,
         "Command: ._INSERT\nBlock name: KVNODE\nInsertion point: 1.5,-2.0,3.0\nScale factor or [XYZ] <1>: xyz\n"
         "X scale factor <1>: 2.5\nY scale factor <use X scale factor>: \nZ scale factor <use X scale factor>: \n"
         "Rotation angle <0>: \nPoint number: 17\nElevation: 10.00\nDescription: TREE 12IN\n"},
        {"asked at the keyboard", true, 1, "xyz\n\n4\n\n30\n", SDS_NORMAL, 5,
         "Command: ._INSERT\nBlock name: KVNODE\nInsertion point: 1.5,-2.0,3.0\nScale factor or [XYZ] <1>: xyz\n"
         "X scale factor <1>: \nY scale factor <use X scale factor>: 4\nZ scale factor <use X scale factor>: \n"
         "Rotation angle <0>: 30\n"
         "Block KVNODE has attributes the module gives no answer for: they take their defaults.\n"},
        {"a bad answer in the list", false, 0, "", SDS_ERROR, 0,
         "Command: ._INSERT\nBlock name: KVNODE\nInsertion point: 1.5,-2.0,3.0\nScale factor or [XYZ] <1>: xyz\n"
         "X scale factor <1>: 0.0\nInvalid answer to \"X scale factor <1>:\" 0.0.\n"},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh host and its own keyboard lines, so the counts of entities start
        // from an empty model space.
        start(c.typed);
        // What the start prints is left out by comparing the output from here on.
        const std::size_t before = output().size();
        const double at[3] = {1.5, -2, 3};
        host->within_invocation([&] {
            const int status =
                c.short_list
                    ? sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_POINT3D, at,
                                  SDS_TYPE_END)
                    : sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_POINT3D, at,
                                  SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, c.scale, SDS_TYPE_STRING, "",
                                  SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, "17", SDS_TYPE_STRING,
                                  "10.00", SDS_TYPE_STRING, "TREE 12IN", SDS_TYPE_END);
            EXPECT_EQ(status, c.status);
        });
        EXPECT_EQ(output().substr(before), c.echoed);
        EXPECT_EQ(model_size(), c.entities);
        // A refused insert leaves no entity to read, and model()[0] below would be out of range.
        if (c.entities == 0) continue;
        const TagList insert = host->drawing().tags(host->drawing().model()[0]);
        EXPECT_EQ(hostsim::find_tag(insert, 2)->text, "KVNODE");
        EXPECT_EQ(hostsim::find_tag(insert, 42)->real[0], c.short_list ? 4.0 : 2.5);
        // The short list tells X from Y as the source of an empty Z: X is 1 by Enter and Y is 4,
        // and Z must be 1.
        EXPECT_EQ(hostsim::find_tag(insert, 43)->real[0], c.short_list ? 1.0 : 2.5) << "empty Z takes X";
        EXPECT_EQ(hostsim::find_tag(insert, 50)->real[0], c.short_list ? 30.0 : 0.0);
    }
}

// A module's INSERT is read straight from its list when nothing is echoed
// and the list answers every prompt before the attributes as it stands;
// any other list is read prompt by prompt. Each list below is run with
// CMDECHO 1, which always reads it prompt by prompt, and with CMDECHO 0:
// both must come to the same status and drawing, and with CMDECHO 0 say
// exactly what is given here.
struct ListedAnswer {
    // The type decides which of the other fields is read: the text for a string, value[0] for a
    // real, and the three values for a point. The coordinates left out in a two-coordinate point
    // are 0.
    int type;
    const char* text;
    double value[3];
};

// The answers form one flat list, which may hold several INSERTs after each other. The entities
// are those in model space once the whole list has run. A null said means that the output of that
// case is not compared.
struct ListedCase {
    const char* name;
    std::vector<ListedAnswer> answers;
    const char* typed;  // the keyboard's lines
    int status;
    std::size_t entities;
    const char* said;  // with CMDECHO 0
};

// Every tag, its reals by their bits.
std::string tags_text(const TagList& tags) {
    // Comparing reals by value would take -0 and +0 as equal. Writing out their 64 bits makes the
    // two differ in the text, so any change in a stored real shows.
    std::string text;
    for (const Tag& tag : tags) {
        text += std::to_string(tag.code) + "=" + tag.text + "/" + std::to_string(tag.integer);
        for (const double c : tag.real) {
            std::uint64_t bits;
            std::memcpy(&bits, &c, sizeof bits);
            text += "/" + std::to_string(bits);
        }
        text += ";";
    }
    return text;
}

// Every tag of every entity of model space, its reals by their bits.
std::string drawing_text(const hostsim::Drawing& drawing) {
    // The entities are written in drawing order, one line each, so a missing, extra or misplaced
    // entity makes two texts differ as a changed tag does.
    std::string text;
    for (const hostsim::EntityId id : drawing.model()) text += tags_text(drawing.tags(id)) + "\n";
    return text;
}

TEST_F(StandInHostTest, ModuleInsertComesToTheSameWithAndWithoutEcho) {
    const int S = SDS_TYPE_STRING, R = SDS_TYPE_REAL, P2 = SDS_TYPE_POINT2D, P3 = SDS_TYPE_POINT3D;
    const ListedAnswer insert = {S, "._INSERT", {}}, node = {S, "KVNODE", {}}, marker = {S, "2DNODE", {}},
                       enter = {S, "", {}}, xyz = {S, "xyz", {}}, one = {R, nullptr, {1}};
    const ListedAnswer at3 = {P3, nullptr, {1.5, -2, 3}}, at2 = {P2, nullptr, {4, 5}};
    // The lists vary what a direct reading might get wrong: blanks, capitals, numbers given as
    // texts, paths, several inserts and refused values. The case with paths comes to 11 entities:
    // 5 for a node with its attributes, 1 for a marker and 5 for the last node. That last node has
    // no attribute answers, so the notice appears once.
    const ListedCase cases[] = {
        {"a point node as the module places it",
         {insert, node, at3, xyz, {R, nullptr, {2.5}}, enter, enter, enter, {S, "17", {}}, {S, "10.00", {}},
          {S, "TREE 12IN", {}}},
         "", SDS_NORMAL, 5, ""},
        {"one scale for all, a rotation, answers with blanks",
         {{S, " INSERT", {}}, {S, " KVNODE ", {}}, at2, {R, nullptr, {2}}, {R, nullptr, {30}}, {S, " 1", {}},
          enter, {S, "x ", {}}},
         "", SDS_NORMAL, 5, ""},
        {"XYZ in capitals, Enter for each scale and the rotation, no attribute answers",
         {insert, node, at3, {S, " XYZ", {}}, enter, {R, nullptr, {-3}}, enter, enter},
         "", SDS_NORMAL, 5,
         "Block KVNODE has attributes the module gives no answer for: they take their defaults.\n"},
        {"a point and scales as texts, an attribute answered by a number",
         {insert, node, {S, "4,5,6", {}}, {S, "2", {}}, {S, "45", {}}, {R, nullptr, {7.25}}, enter, enter},
         "", SDS_NORMAL, 5, ""},
        {"a block named by a path, and in another case",
         {insert, {S, "c:\\lib\\kvnode", {}}, at2, xyz, one, enter, enter, enter, {S, "1", {}}, {S, "2", {}},
          {S, "3", {}}, insert, {S, "2dnode", {}}, at2, xyz, one, enter, enter, enter, insert,
          {S, "KVNODE.dxf", {}}, at2, one, enter},
         "", SDS_NORMAL, 11,
         "Block KVNODE has attributes the module gives no answer for: they take their defaults.\n"},
        {"two markers in one list",
         {insert, marker, at2, xyz, one, enter, enter, enter, insert, marker, at3, xyz, one, enter, enter, enter},
         "", SDS_NORMAL, 2, ""},
        {"a scale of 0 refused", {insert, marker, at2, xyz, {R, nullptr, {0}}, enter, enter, enter}, "", SDS_ERROR, 0,
         "Invalid answer to \"X scale factor <1>:\" 0.0.\n"},
        {"an infinite point refused", {insert, marker, {P2, nullptr, {HUGE_VAL, 0}}, xyz, one, enter, enter, enter},
         "", SDS_ERROR, 0, "Invalid answer to \"Insertion point:\" inf,0.0.\n"},
        {"the list runs out before the rotation", {insert, marker, at2, xyz, one, enter, enter}, "90\n", SDS_NORMAL,
         1, "Rotation angle <0>: 90\n"},
        {"a block the drawing lacks", {insert, {S, "NOSUCH", {}}, at2, one, enter}, "", SDS_ERROR, 0, nullptr},
    };
    for (const ListedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both arrays are indexed by echo, so entry 0 is the silent run and entry 1 the run read
        // prompt by prompt.
        int statuses[2] = {0, 0};
        std::string drawings[2];
        for (int echo = 1; echo >= 0; --echo) {
            // A new host for each run gives both the same empty drawing and the same unread
            // keyboard lines. It starts with CMDECHO at 1, so only the silent run has to set it.
            start(c.typed);
            if (echo == 0) host->run_line("SETVAR CMDECHO 0");
            const std::size_t before = output().size();
            host->within_invocation([&] {
                // The list owns its first cell and, through the links, those after it. The pointer
                // to the last cell saves walking the list for each answer, and the cells are
                // released when the invocation's function returns.
                host::List list;
                sds_resbuf* last = nullptr;
                for (const ListedAnswer& answer : c.answers) {
                    sds_resbuf* cell = sds_newrb(answer.type);
                    ASSERT_NE(cell, nullptr);
                    if (last == nullptr) list.reset(cell);
                    else last->rbnext = cell;
                    last = cell;
                    if (answer.type == S) {
                        ASSERT_TRUE(host::set_text(cell, answer.text));
                    } else if (answer.type == R) {
                        cell->resval.rreal = answer.value[0];
                    } else {
                        for (int k = 0; k < 3; ++k) cell->resval.rpoint[k] = answer.value[k];
                    }
                }
                // sds_cmd takes the ready-made list, where sds_command takes its answers as
                // arguments. That lets the cases hold lists of different lengths.
                statuses[echo] = sds_cmd(list.get());
            });
            // The drawing is turned into text now because the next start replaces the host it
            // belongs to.
            drawings[echo] = drawing_text(host->drawing());
            if (echo == 0 && c.said != nullptr) {
                EXPECT_EQ(output().substr(before), c.said);
            }
            EXPECT_EQ(model_size(), c.entities) << "CMDECHO " << echo;
            // This runs for the refused lists too, so a failure halfway must also give back its
            // cells.
            testing_support::expect_cells_clean(*host, errors());
        }
        EXPECT_EQ(statuses[0], c.status);
        EXPECT_EQ(statuses[1], c.status);
        // The expected counts above would miss a wrong value inside an entity. This compares the
        // two ways of reading tag by tag.
        EXPECT_EQ(drawings[0], drawings[1]);
    }
}

// The entities of an insert are built straight in the shapes the first of
// their kind was stored in, whose +0 and +1 values may be fixed: each
// placement below is made twice in a row, after ones whose values fix other
// tags, and the second must read back exactly as the first, -0 and all.
struct Placing {
    double at[3];
    double scale;
    double rotation;
    const char* number;
    const char* description;
};

TEST_F(StandInHostTest, InsertsOfOneBlockReadBackTheSameWhicheverOfTheirValuesAreZeroOrOne) {
    // The placing below keeps a pointer into this text, so it must live as long as the loop.
    const std::string long_text(300, 'D');
    // The values move between 0, 1, -0 and others, so that a shape which fixed one of them meets
    // an entity with another. The last placing repeats the first, after the others have added
    // shapes of their own.
    const Placing placings[] = {
        {{1.5, -2, 3}, 2.5, 0, "17", "TREE 12IN"}, {{0, 0, 0}, 1, 0, "", ""},
        {{1, 0, 1}, 1, 1, "1", long_text.c_str()}, {{7, 8, 9}, 0.5, 90, "123456", "MH"},
        {{7, 8, -0.0}, 1, -0.0, "2", "X"},         {{1.5, -2, 3}, 2.5, 0, "17", "TREE 12IN"},
    };
    // One host serves all the placings, since shapes must carry over from one to the next for the
    // test to mean anything.
    start();
    const hostsim::Drawing& drawing = host->drawing();
    for (const Placing& p : placings) {
        SCOPED_TRACE(std::string(p.number) + " at scale " + std::to_string(p.scale));
        for (const char* block : {"KVNODE", "2DNODE"}) {
            // The two copies of this placement start here: with five entities each, they lie at
            // first to first + 4 and first + 5 to first + 9.
            const std::size_t first = model_size();
            for (int twice = 0; twice < 2; ++twice) {
                // The answers past the rotation are the attributes', which 2DNODE has not.
                const int answers = std::string(block) == "KVNODE" ? SDS_TYPE_STRING : SDS_TYPE_END;
                host->within_invocation([&] {
                    // For 2DNODE the type after the rotation is SDS_TYPE_END, so reading stops
                    // there and the arguments behind it are not looked at.
                    EXPECT_EQ(sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, block, SDS_TYPE_POINT3D,
                                          p.at, SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, p.scale, SDS_TYPE_STRING, "",
                                          SDS_TYPE_STRING, "", SDS_TYPE_REAL, p.rotation, answers, p.number,
                                          SDS_TYPE_STRING, "10.00", SDS_TYPE_STRING, p.description, SDS_TYPE_END),
                              SDS_NORMAL);
                });
            }
            const std::size_t each = (model_size() - first) / 2;
            ASSERT_EQ(each, std::string(block) == "KVNODE" ? 5u : 1u);
            const TagList insert = drawing.tags(drawing.model()[first]);
            // The point and the rotation are compared through their bits, because -0.0 == 0.0
            // holds and EXPECT_EQ on the reals would let a lost sign pass.
            EXPECT_EQ(tags_text({*hostsim::find_tag(insert, 10)}),
                      tags_text({Tag::of_point(10, p.at[0], p.at[1], p.at[2])}));
            EXPECT_EQ(hostsim::find_tag(insert, 41)->real[0], p.scale);
            EXPECT_EQ(tags_text({*hostsim::find_tag(insert, 50)}), tags_text({Tag::of_real(50, p.rotation)}));
            if (each == 5) {
                // The entity after the INSERT is the point number and the third after it the
                // description. The elevation between them is the same in each placing.
                EXPECT_EQ(hostsim::find_tag(drawing.tags(drawing.model()[first + 1]), 1)->text, p.number);
                EXPECT_EQ(hostsim::find_tag(drawing.tags(drawing.model()[first + 3]), 1)->text, p.description);
            }
            for (std::size_t k = 0; k < each; ++k) {
                // Entity k of the second copy lies exactly one copy's length further on. Comparing
                // the full tags also covers the ATTRIBs and the SEQEND, which the checks above do
                // not read in full.
                EXPECT_EQ(tags_text(drawing.tags(drawing.model()[first + each + k])),
                          tags_text(drawing.tags(drawing.model()[first + k])))
                    << block << " entity " << k;
            }
        }
    }
}

// INSERT finds the names it looked up lately without a hash; a block taken
// back, and another made in its place, must not be found under its name.
TEST_F(StandInHostTest, InsertDoesNotFindABlockTakenBack) {
    start();
    hostsim::Drawing& drawing = host->drawing();
    // The block has no ATTDEFs, so one insert of it adds a single entity.
    auto define = [&](const std::string& name) {
        drawing.add_block(name, {Tag::of_text(0, "BLOCK"), Tag::of_text(2, name), Tag::of_point(10, 0, 0, 0)},
                          {Tag::of_text(0, "ENDBLK")});
    };
    // The two empty texts answer the scale and the rotation with their defaults. The status is
    // handed back because one of the calls below is meant to fail.
    auto insert = [&](const char* name) {
        const double at[3] = {1, 2, 0};
        int status = 0;
        host->within_invocation([&] {
            status = sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, name, SDS_TYPE_POINT3D, at,
                                 SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END);
        });
        return status;
    };
    // The mark is taken before the block exists, so rolling back to it removes both the block and
    // the two inserts of it.
    const hostsim::Drawing::Mark mark = drawing.mark();
    define("EXTRA");
    ASSERT_EQ(insert("EXTRA"), SDS_NORMAL);
    // The second insert looks up a name just used, which puts the lookup without a hash to work
    // before the block goes.
    ASSERT_EQ(insert("EXTRA"), SDS_NORMAL);
    drawing.roll_back(mark);
    // OTHER is made before EXTRA is asked for, so a remembered place would now lead to a real
    // block, the wrong one, and the insert would wrongly succeed.
    define("OTHER");
    EXPECT_NE(insert("EXTRA"), SDS_NORMAL);
    // This holds for both reasons at once: the rollback took the earlier inserts away, and the
    // refused one added nothing.
    EXPECT_EQ(model_size(), 0u);
    ASSERT_EQ(insert("OTHER"), SDS_NORMAL);
    EXPECT_EQ(hostsim::find_tag(drawing.tags(drawing.model()[0]), 2)->text, "OTHER");
}

TEST_F(StandInHostTest, InteractiveSelectionKeepsTheOrderOfAnswersAndFilters) {
    // The first selection uses a window, ALL, L for the last entity and an empty line to finish.
    // The ^C line cancels the second selection, and the last empty line ends the third with
    // nothing chosen.
    start("W 9,9 11,11\nALL\nL\n\n^C\n\n");
    place_node("1", 0, 0, 0);
    place_node("2", 10, 10, 0);
    host->within_invocation([&] {
        const double at[3] = {10, 10, 0};
        // The marker is placed last and at the second node's point. Both the window and L
        // therefore reach it, and the filter has to drop it each time.
        sds_command(SDS_TYPE_STRING, "INSERT", SDS_TYPE_STRING, "2DNODE", SDS_TYPE_POINT2D, at, SDS_TYPE_STRING, "",
                    SDS_TYPE_STRING, "", SDS_TYPE_END);
    });
    host->within_invocation([&] {
        host::List filter(sds_buildlist(2, "KVNODE", SDS_TYPE_END));
        sds_name set;
        ASSERT_EQ(sds_ssget(nullptr, nullptr, nullptr, filter.get(), set), SDS_NORMAL);
        std::int32_t count = 0;
        sds_sslength(set, &count);
        ASSERT_EQ(count, 2);  // the window's node, then the rest of ALL; L is the marker, filtered out
        std::vector<std::string> numbers;
        for (std::int32_t i = 0; i < count; ++i) {
            sds_name node;
            sds_name attribute;
            ASSERT_EQ(sds_ssname(set, i, node), SDS_NORMAL);
            // The entity that follows a node's INSERT is its first attribute, the point number, so
            // this tells which node stands at place i.
            ASSERT_EQ(sds_entnext(node, attribute), SDS_NORMAL);
            host::List data(sds_entget(attribute));
            numbers.push_back(host::text_of(host::find_group(data.get(), 1)).value_or("?"));
        }
        // Node 2 comes first because the window chose it, though node 1 was placed earlier. ALL
        // adds node 1 and does not repeat node 2.
        EXPECT_EQ(numbers, (std::vector<std::string>{"2", "1"}));
        sds_name outside;
        // Places count from 0, so with two members 2 is the first place beyond the set.
        EXPECT_EQ(sds_ssname(set, 2, outside), SDS_ERROR);
        EXPECT_EQ(sds_ssget(nullptr, nullptr, nullptr, filter.get(), set), SDS_CANCEL);
        EXPECT_EQ(sds_ssget(nullptr, nullptr, nullptr, filter.get(), set), SDS_ERROR) << "empty selection";
    });
}

TEST_F(StandInHostTest, SelectionSetsEndWithTheirInvocation) {
    start();
    place_node("1", 0, 0, 0);
    // The name is declared outside both invocations so that the second one can offer a set that
    // ended with the first.
    sds_name kept;
    host->within_invocation([&] {
        host::List filter(sds_buildlist(2, "KVNODE", SDS_TYPE_END));
        ASSERT_EQ(sds_ssget("X", nullptr, nullptr, filter.get(), kept), SDS_NORMAL);
    });
    host->within_invocation([&] {
        std::int32_t count = 0;
        EXPECT_NE(sds_sslength(kept, &count), SDS_NORMAL);
    });
}

TEST_F(StandInHostTest, EntmodRewritesExtendedDataOfRegisteredApplicationsOnly) {
    start();
    place_node("1", 0, 0, 0);
    host->within_invocation([&] {
        sds_name node;
        ASSERT_EQ(sds_entnext(nullptr, node), SDS_NORMAL);
        host::List apps(sds_buildlist(SDS_TYPE_STRING, "APP", SDS_TYPE_END));
        // Each call reads the entity again and hangs one application's data on the end: -3 opens
        // the extended data, 1001 names the application and 1000 holds a text. The added cells
        // then belong to the list and are released with it.
        auto with_data = [&] {
            host::List data(sds_entgetx(node, apps.get()));
            sds_resbuf* last = data.get();
            while (last->rbnext != nullptr) last = last->rbnext;
            last->rbnext = sds_buildlist(-3, 1001, "APP", 1000, "hello", SDS_TYPE_END);
            return data;
        };
        // The list is the same one that is accepted after sds_regapp, so the registration alone
        // makes the difference.
        EXPECT_EQ(sds_entmod(with_data().get()), SDS_REJECT) << "APP is not registered";
        sds_regapp("APP");
        EXPECT_EQ(sds_entmod(with_data().get()), SDS_NORMAL);
        // This list is used twice: to show that entget gives no extended data, and then as the
        // input of an entmod that does not mention any.
        host::List plain(sds_entget(node));
        EXPECT_EQ(host::find_group(plain.get(), 1000), nullptr) << "entget leaves extended data out";
        host::List data(sds_entgetx(node, apps.get()));
        EXPECT_EQ(host::text_of(host::find_group(data.get(), 1000)), "hello");
        // Rewriting the ordinary data alone keeps the extended data.
        EXPECT_EQ(sds_entmod(plain.get()), SDS_NORMAL);
        host::List again(sds_entgetx(node, apps.get()));
        EXPECT_EQ(host::text_of(host::find_group(again.get(), 1000)), "hello");
    });
}

// A text that no DXF line holds was taken, and saved into a drawing that
// could not be opened again.
TEST_F(StandInHostTest, EntmodRefusesATextLongerThanADxfLine) {
    start();
    place_node("1", 0, 0, 0);
    host->within_invocation([&] {
        sds_name node;
        ASSERT_EQ(sds_entnext(nullptr, node), SDS_NORMAL);
        sds_regapp("APP");
        // The two sizes stand on either side of the limit: the longest text must be taken and one
        // character more refused.
        for (const std::size_t size : {hostsim::longest_text, hostsim::longest_text + 1}) {
            const std::string text(size, 'x');
            // The list is read afresh for each size. entget leaves out the text stored in the
            // first round, so each list holds just one text.
            host::List data(sds_entget(node));
            sds_resbuf* last = data.get();
            while (last->rbnext != nullptr) last = last->rbnext;
            last->rbnext = sds_buildlist(-3, 1001, "APP", 1000, text.c_str(), SDS_TYPE_END);
            EXPECT_EQ(sds_entmod(data.get()), size == hostsim::longest_text ? SDS_NORMAL : SDS_REJECT) << size;
        }
    });
}

// Groups of the applications an entmod names replace their own in place;
// the others stay, in their order, and a new application's group comes
// last. Both the entity stored last (a marker, as an import leaves it) and
// one stored before it are rewritten whole, and their neighbours keep
// their data.
TEST_F(StandInHostTest, EntmodReplacesOnlyTheGroupsOfTheApplicationsItNames) {
    // The drawing ends up as node 1 in five entities, node 2 in five more, and the marker last.
    // Rewriting the first node therefore has stored entities behind it, and rewriting the marker
    // has none.
    start();
    place_node("1", 0, 0, 0);
    place_node("2", 5, 5, 0);
    host->within_invocation([&] {
        const double at[3] = {5, 6, 0};
        ASSERT_EQ(sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "2DNODE", SDS_TYPE_POINT3D, at,
                              SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END),
                  SDS_NORMAL);
        sds_regapp("APP");
        sds_regapp("OTHER");
        sds_regapp("NEW");
        sds_name first;
        ASSERT_EQ(sds_entnext(nullptr, first), SDS_NORMAL);
        sds_name marker;
        ASSERT_EQ(sds_entlast(marker), SDS_NORMAL);
        // The groups passed in become part of the list read here, so the caller must not release
        // them. They go with the list when attach returns.
        auto attach = [&](const sds_name entity, sds_resbuf* groups) {
            host::List data(sds_entget(entity));
            sds_resbuf* end = data.get();
            while (end->rbnext != nullptr) end = end->rbnext;
            end->rbnext = groups;
            return sds_entmod(data.get());
        };
        // This reads the text of the entity stored next, or gives none at the end of the drawing.
        // It serves to show that a rewrite did not damage or add a neighbour.
        auto text_after = [&](const sds_name entity) {
            sds_name next;
            if (sds_entnext(entity, next) != SDS_NORMAL) return std::string("none");
            host::List data(sds_entget(next));
            return std::string(host::text_of(host::find_group(data.get(), 1)).value_or("no text"));
        };
        // An sds_name is an array of integers, so a pointer to its first number lets one loop run
        // over both names. The marker comes first.
        for (const std::int32_t* entity : {&marker[0], &first[0]}) {
            ASSERT_EQ(attach(entity, sds_buildlist(-3, 1001, "APP", 1000, "a1", 1001, "OTHER", 1000, "o1",
                                                   SDS_TYPE_END)),
                      SDS_NORMAL);
            // The second list names NEW before APP and leaves OTHER out. The result must still be
            // APP with its two new texts in its old place, OTHER untouched, and NEW behind them.
            ASSERT_EQ(attach(entity, sds_buildlist(-3, 1001, "NEW", 1000, "n1", 1001, "APP", 1000, "a2", 1000,
                                                   "a3", SDS_TYPE_END)),
                      SDS_NORMAL);
        }
        for (const std::int32_t* entity : {&marker[0], &first[0]}) {
            const bool is_marker = entity == &marker[0];
            EXPECT_EQ(groups_of(entity), "APP=a2;a3;OTHER=o1;NEW=n1;") << (is_marker ? "marker" : "first node");
            host::List data(sds_entget(entity));
            EXPECT_EQ(host::text_of(host::find_group(data.get(), 2)), is_marker ? "2DNODE" : "KVNODE");
            const sds_resbuf* point = host::find_group(data.get(), 10);
            ASSERT_NE(point, nullptr);
            // The marker was placed at y 6 and the first node at y 0, so each must still have its
            // own point.
            EXPECT_EQ(point->resval.rpoint[1], is_marker ? 6 : 0);
        }
        EXPECT_EQ(text_after(first), "1");
        EXPECT_EQ(text_after(marker), "none");
        sds_name second;
        ASSERT_EQ(sds_entnext(first, second), SDS_NORMAL);
        // The first step leads from node 1 to its first attribute. Four more pass the other two
        // attributes and the SEQEND and reach the INSERT of node 2, whose next entity holds the
        // text 2.
        for (int k = 0; k < 4; ++k) ASSERT_EQ(sds_entnext(second, second), SDS_NORMAL);
        EXPECT_EQ(text_after(second), "2") << "the node placed before the marker keeps its attributes";
    });
}

// Extended data of an application the entity has none of is added to it,
// and whatever else the list changes is changed with it, to the last bit
// of a real: on the entity stored last and on one stored before it, with
// what is stored after them untouched. Lists the host must refuse leave
// the entity as it was. A layer that the stored one begins, or that is
// empty, is a change too.
TEST_F(StandInHostTest, EntmodAddsExtendedDataWithWhateverElseTheListChanges) {
    start();
    struct Case {
        const char* what;
        int changed;  // the group changed (8 to layer, 50 and 10's z to -0), or 0
        const char* xdata;  // applications and texts as "APP=text;", the list's extended data
        int result;
        const char* groups;  // what entgetx gives back after
        const char* layer = "ELSEWHERE";
    };
    // In the layer cases the stored layer is 0. The value 0X begins with it and the empty one is
    // shorter than it, so a comparison of the beginning alone would miss both changes. When APP is
    // given twice, the later group stands.
    const Case cases[] = {
        {"given back as it was", 0, "APP=x;", SDS_NORMAL, "APP=x;"},
        {"its layer changed", 8, "APP=x;", SDS_NORMAL, "APP=x;"},
        {"its layer lengthened", 8, "APP=x;", SDS_NORMAL, "APP=x;", "0X"},
        {"its layer emptied", 8, "APP=x;", SDS_NORMAL, "APP=x;", ""},
        {"its rotation made -0", 50, "APP=x;", SDS_NORMAL, "APP=x;"},
        {"its z made -0", 10, "APP=x;", SDS_NORMAL, "APP=x;"},
        {"two applications", 0, "APP=x;OTHER=y;", SDS_NORMAL, "APP=x;OTHER=y;"},
        {"one application twice", 0, "APP=a;APP=b;", SDS_NORMAL, "APP=b;"},
        {"an application not registered", 0, "NOPE=x;", SDS_REJECT, ""},
        {"a group without its application", 0, "=x;", SDS_REJECT, ""},
    };
    host->within_invocation([&] {
        sds_regapp("APP");
        sds_regapp("OTHER");
        // The name is returned as a std::array because a C array such as sds_name cannot be
        // returned. Its data() then serves as a name in later calls.
        auto place = [](double x) {
            const double at[3] = {x, 2, 0};
            EXPECT_EQ(sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "2DNODE", SDS_TYPE_POINT3D, at,
                                  SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_END),
                      SDS_NORMAL);
            sds_name placed;
            EXPECT_EQ(sds_entlast(placed), SDS_NORMAL);
            return std::array<std::int32_t, 2>{placed[0], placed[1]};
        };
        double x = 0;
        for (const Case& c : cases) {
            const auto before = place(x += 10);
            const auto last = place(x += 10);
            // The entity stored last is rewritten first, while nothing lies behind it. The one
            // before it follows, with a stored neighbour that must survive.
            for (const auto* entity : {&last, &before}) {
                const bool is_last = entity == &last;
                host::List data(sds_entget(entity->data()));
                sds_resbuf* end = data.get();
                // One pass makes the change and finds the end of the list. Testing c.changed as
                // well as the cell's code matters for the cases where it is 0: the entity's type
                // also has code 0 and must stay as it is.
                for (sds_resbuf* cell = data.get(); cell != nullptr; cell = cell->rbnext) {
                    if (cell->restype == c.changed && c.changed == 8) {
                        ASSERT_TRUE(host::set_text(cell, c.layer));
                    }
                    if (cell->restype == c.changed && c.changed == 50) cell->resval.rreal = -0.0;
                    if (cell->restype == c.changed && c.changed == 10) cell->resval.rpoint[2] = -0.0;
                    end = cell;
                }
                end->rbnext = sds_newrb(-3);
                end = end->rbnext;
                std::string spec = c.xdata;
                // Each turn reads one pair. In APP=x;OTHER=y; the first has its equals sign at 3
                // and its semicolon at 5, giving APP and x, and the next starts at 6. In =x; the
                // equals sign stands at the start, so no 1001 cell is made and the text has no
                // application.
                for (std::size_t at = 0; at < spec.size();) {
                    const std::size_t equals = spec.find('=', at);
                    const std::size_t semicolon = spec.find(';', equals);
                    if (equals > at) {
                        // One code and value make one cell, so the new cell is linked on and
                        // becomes the end in the same statement.
                        end = end->rbnext = sds_buildlist(1001, spec.substr(at, equals - at).c_str(), SDS_TYPE_END);
                    }
                    end = end->rbnext = sds_buildlist(1000, spec.substr(equals + 1, semicolon - equals - 1).c_str(),
                                                      SDS_TYPE_END);
                    at = semicolon + 1;
                }
                EXPECT_EQ(sds_entmod(data.get()), c.result) << c.what << (is_last ? ", last" : ", before");
            }
            // This marker is placed after both rewrites, so it would show any data they left
            // behind for the next entity to pick up.
            const auto after = place(x += 10);
            for (const auto* entity : {&last, &before}) {
                const char* which = entity == &last ? ", last" : ", before";
                EXPECT_EQ(groups_of(entity->data()), c.groups) << c.what << which;
                host::List data(sds_entget(entity->data()));
                // A refused list must leave the layer, the rotation and the point as placed, so
                // the checks below expect a change only where the entmod succeeded.
                const bool changed = c.result == SDS_NORMAL;
                EXPECT_EQ(host::text_of(host::find_group(data.get(), 8)),
                          changed && c.changed == 8 ? c.layer : "0")
                    << c.what << which;
                const sds_resbuf* rotation = host::find_group(data.get(), 50);
                ASSERT_NE(rotation, nullptr);
                EXPECT_EQ(std::signbit(rotation->resval.rreal), changed && c.changed == 50) << c.what << which;
                EXPECT_EQ(host::text_of(host::find_group(data.get(), 2)), "2DNODE") << c.what << which;
                // By now x is that of the marker placed after. In the first case the three stand
                // at 10, 20 and 30, so the last lies 10 back and the one before it 20 back.
                EXPECT_EQ(host::find_group(data.get(), 10)->resval.rpoint[0], x - (entity == &last ? 10 : 20));
                // The sign bit is read because -0 and 0 compare as equal. It must be set in the
                // case that changed z, and clear in the others.
                EXPECT_EQ(std::signbit(host::find_group(data.get(), 10)->resval.rpoint[2]), changed && c.changed == 10)
                    << c.what << which;
            }
            EXPECT_EQ(groups_of(after.data()), "") << c.what << ": the entity placed after has no data of theirs";
        }
    });
    EXPECT_EQ(host->leaks(), 0);
}

TEST_F(StandInHostTest, ForeignAndStaleNamesAreRefused) {
    start();
    place_node("1", 0, 0, 0);
    host->within_invocation([&] {
        sds_name node;
        ASSERT_EQ(sds_entnext(nullptr, node), SDS_NORMAL);
        // A name has two numbers. This one differs in the first from what the host gave out, while
        // the next keeps the first and asks for an entity far beyond the five in the drawing.
        sds_name foreign = {node[0] + 1, node[1]};
        sds_name beyond = {node[0], 1000};
        sds_name next;
        EXPECT_EQ(sds_entget(foreign), nullptr);
        EXPECT_EQ(sds_entget(beyond), nullptr);
        EXPECT_NE(sds_entnext(beyond, next), SDS_NORMAL);
        // The group -1 names the entity to change, so this list is well formed but for the entity
        // it points at.
        host::List data(sds_buildlist(-1, beyond, 8, "0", SDS_TYPE_END));
        EXPECT_NE(sds_entmod(data.get()), SDS_NORMAL);
    });
}

TEST_F(StandInHostTest, EntlastAndEntnextFollowTheLayout) {
    start();
    place_node("1", 0, 0, 0);
    host->within_invocation([&] {
        sds_name last;
        sds_name first;
        ASSERT_EQ(sds_entlast(last), SDS_NORMAL);
        ASSERT_EQ(sds_entnext(nullptr, first), SDS_NORMAL);
        EXPECT_TRUE(last[0] == first[0] && last[1] == first[1]) << "attributes and SEQEND are no main entities";
        // The walk starts from a copy, and copy_name moves it on, because arrays cannot be
        // assigned.
        sds_name at = {first[0], first[1]};
        int steps = 0;
        sds_name next;
        while (sds_entnext(at, next) == SDS_NORMAL) {
            host::copy_name(at, next);
            ++steps;
        }
        // From the INSERT, the walk meets three ATTRIBs and the SEQEND, which entlast passes over,
        // and then ends.
        EXPECT_EQ(steps, 4);
    });
}

TEST_F(StandInHostTest, CellLedgerCountsLeaksAndRefusesDoubleRelease) {
    testing_support::HostStreams streams;
    std::ostringstream& errors = streams.errors;
    hostsim::Options options = streams.options();
    options.entry = nullptr;  // a host without the module
    hostsim::Host bare(options);
    // The cell is dropped on purpose. It is counted when the invocation ends, so the leak can be
    // read straight after.
    bare.within_invocation([] { sds_newrb(SDS_TYPE_REAL); });
    EXPECT_EQ(bare.leaks(), 1);
    EXPECT_NE(errors.str().find("left 1 result buffer cell unreleased"), std::string::npos);
    bare.within_invocation([] {
        sds_resbuf* cell = sds_newrb(SDS_TYPE_STRING);
        EXPECT_EQ(sds_relrb(cell), SDS_NORMAL);
        // Both this second release and that of a cell on the stack must return an error without
        // freeing anything, and each counts as one misuse.
        EXPECT_EQ(sds_relrb(cell), SDS_ERROR);
        sds_resbuf on_stack{};
        EXPECT_EQ(sds_relrb(&on_stack), SDS_ERROR);
    });
    EXPECT_EQ(bare.misuses(), 2);
    EXPECT_EQ(bare.leaks(), 1) << "a leak is reported once";
    // Every cell an invocation leaves counts, a list's too.
    bare.within_invocation([] {
        sds_newrb(SDS_TYPE_REAL);
        // This list has two cells and the real above is one, so three more are left, which brings
        // the total from 1 to 4.
        sds_buildlist(SDS_TYPE_SHORT, 1, SDS_TYPE_SHORT, 2, SDS_TYPE_END);
    });
    EXPECT_EQ(bare.leaks(), 4);
    EXPECT_NE(errors.str().find("left 3 result buffer cells unreleased"), std::string::npos) << errors.str();
}

// Short texts are kept beside their cells, longer ones allocated: each is
// whole whatever its length, a module's own text put in a host cell is
// freed with it, and a file dialog that fills a cell whose text is kept
// beside it frees nothing it did not allocate.
TEST_F(StandInHostTest, CellTextsOfEveryLengthAreWholeAndReleasedWithTheirCells) {
    // The two lines answer the two file dialogs at the end, first with a long path and then with a
    // short one.
    start("/tmp/a-path-longer-than-sixteen\n/tmp/p\n");
    host->within_invocation([&] {
        // The lengths close in on 16 from both sides: with its closing zero a text of 15 fills 16
        // bytes and one of 16 needs 17. Code 1000 is tried beside the string type, so both ways of
        // giving a text are covered.
        for (const std::size_t size : {0, 1, 15, 16, 17, 300}) {
            const std::string text(size, 'k');
            host::List list(sds_buildlist(SDS_TYPE_STRING, text.c_str(), 1000, text.c_str(), SDS_TYPE_END));
            ASSERT_TRUE(list);
            EXPECT_EQ(host::text_of(list.get()), text) << size;
            EXPECT_EQ(host::text_of(list->rbnext), text) << size;
            EXPECT_NE(list->resval.rstring, list->rbnext->resval.rstring) << "each cell has its own copy";
        }
        host::List own(sds_buildlist(SDS_TYPE_STRING, "short", SDS_TYPE_END));
        ASSERT_TRUE(host::set_text(own.get(), "the module's own text"));
        // The dialogs cross the two kinds of text: the short one is replaced by the long path and
        // the long one by the short path.
        for (const char* before : {"short", "a text longer than the room beside a cell"}) {
            host::List path(sds_buildlist(SDS_TYPE_STRING, before, SDS_TYPE_END));
            ASSERT_EQ(sds_getfiled("File", nullptr, "*", 4, path.get()), SDS_NORMAL);
        }
    });
    // The lists were released inside the invocation. A text freed wrongly or a cell kept back
    // would show in these two counts.
    EXPECT_EQ(host->leaks(), 0);
    EXPECT_EQ(host->misuses(), 0);
}

TEST_F(StandInHostTest, VariablesAndConversions) {
    start();
    host->within_invocation([&] {
        // One cell serves for several variables. sds_getvar sets its type as well as its value,
        // which is why it becomes a real for LTSCALE.
        host::List cell = host::new_cell(SDS_TYPE_SHORT);
        ASSERT_EQ(sds_getvar("CMDECHO", cell.get()), SDS_NORMAL);
        EXPECT_EQ(cell->resval.rint, 1);
        cell->resval.rint = 0;
        EXPECT_EQ(sds_setvar("cmdecho", cell.get()), SDS_NORMAL);
        // A value outside what CMDECHO takes is refused. The check after the invocation finds 0,
        // so the refused 7 did not replace the value set before it.
        cell->resval.rint = 7;
        EXPECT_NE(sds_setvar("CMDECHO", cell.get()), SDS_NORMAL);
        ASSERT_EQ(sds_getvar("LTSCALE", cell.get()), SDS_NORMAL);
        EXPECT_EQ(cell->restype, SDS_TYPE_REAL);
        EXPECT_EQ(cell->resval.rreal, 1.0);
        EXPECT_EQ(sds_getvar("NOSUCHVAR", cell.get()), SDS_ERROR);

        // The buffer holds seven characters and the closing zero. 10.00 fits, but 123456.000 has
        // ten characters and must be refused.
        char text[8];
        EXPECT_EQ(sds_rtos(10, 2, 2, text, sizeof text), SDS_NORMAL);
        EXPECT_STREQ(text, "10.00");
        // Rounded to two places this is zero, and it must be written without the minus sign of the
        // number it came from.
        EXPECT_EQ(sds_rtos(-0.004, 2, 2, text, sizeof text), SDS_NORMAL);
        EXPECT_STREQ(text, "0.00");
        EXPECT_EQ(sds_rtos(123456.0, 2, 3, text, sizeof text), SDS_ERROR) << "does not fit";
        EXPECT_EQ(sds_toupper('a'), 'A');
        // Only ASCII letters are raised; a code above that range comes back as it was.
        EXPECT_EQ(sds_toupper(0xE9), 0xE9);
        EXPECT_EQ(sds_toupper('.'), '.');
    });
    EXPECT_EQ(host->session().variable_text("CMDECHO"), "0");
}

TEST_F(StandInHostTest, PromptsTakeKeywordsStringsAndFileNames) {
    // The first three lines go to the keyword and the fourth to the string. The path, the empty
    // line and the ^C go to the three file dialogs, so the last prompt meets the end of the input.
    start("3\n\n2\nhello world\n/tmp/points\n\n^C\n");
    host->within_invocation([&] {
        char word[4];
        // The first argument refuses an empty answer, and the text lists the keywords, so 3 and
        // Enter are both asked again before 2 is taken.
        sds_initget(1, "1 2");
        EXPECT_EQ(sds_getkword("\nEnter 1 or 2: ", word, sizeof word), SDS_NORMAL);  // 3 and Enter refused
        EXPECT_STREQ(word, "2");
        // Five letters and the closing zero fill this buffer exactly, which is just what hello
        // needs.
        char text[6];
        EXPECT_EQ(sds_getstring(0, "Text: ", text, sizeof text), SDS_NORMAL);
        EXPECT_STREQ(text, "hello") << "a blank ends the answer, and it is cut to fit";
        host::List path = host::new_cell(SDS_TYPE_STRING);
        EXPECT_EQ(sds_getfiled("Name of file to create", nullptr, "asc", 1, path.get()), SDS_NORMAL);
        // The typed name had no ending, so the one asked for is added.
        EXPECT_EQ(host::text_of(path.get()), "/tmp/points.asc");
        // An empty line cancels the dialog, as the ^C does in the call after it.
        EXPECT_EQ(sds_getfiled("Select a point file", nullptr, "asc,txt,*", 4, path.get()), SDS_CANCEL);
        EXPECT_EQ(sds_getfiled("Select a point file", nullptr, "asc,txt,*", 4, path.get()), SDS_CANCEL);
        EXPECT_EQ(sds_getstring(1, "More: ", text, sizeof text), SDS_CANCEL) << "end of input";
    });
    EXPECT_NE(output().find("Invalid option keyword."), std::string::npos);
}

TEST_F(StandInHostTest, TableSearchFindsBlocksLayersAndApplications) {
    start();
    host->within_invocation([&] {
        // The name is given in small letters, while the entry found carries the name as the
        // drawing spells it.
        host::List block(sds_tblsearch("BLOCK", "kvnode", 0));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(host::text_of(host::find_group(block.get(), 2)), "KVNODE");
        EXPECT_NE(host::find_group(block.get(), -2), nullptr);
        // The result is wrapped in a List even where null is expected, so that a list returned
        // after all would be released with the expression.
        EXPECT_EQ(host::List(sds_tblsearch("BLOCK", "TREE", 0)), nullptr);
        EXPECT_NE(host::List(sds_tblsearch("LAYER", "0", 0)), nullptr);
        // The same search runs before and after sds_regapp, so it is the call that adds the entry.
        EXPECT_EQ(host::List(sds_tblsearch("APPID", "KV2DNODE", 0)), nullptr);
        sds_regapp("KV2DNODE");
        EXPECT_NE(host::List(sds_tblsearch("APPID", "KV2DNODE", 0)), nullptr);
    });
}

TEST_F(StandInHostTest, CallsOutsideAnyHostFail) {
    // The test does not call start, and there is no invocation about these calls. Each must give
    // back its failure value: null for a cell, SDS_ERROR for the others.
    EXPECT_EQ(sds_newrb(SDS_TYPE_REAL), nullptr);
    EXPECT_EQ(sds_printf("%s", "nowhere"), SDS_ERROR);
    sds_name set;
    EXPECT_EQ(sds_ssget("X", nullptr, nullptr, nullptr, set), SDS_ERROR);
}

}  // namespace
