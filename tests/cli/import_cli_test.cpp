// The imports through the real tavrin-host and loadable module: the
// end-to-end scripts tests/e2e/import_*.scr run as the runner runs them (in a
// fresh copy of examples/, drive C its drive_c), the saved drawing read back;
// then library and symbol cases that need a library of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace {

using cli_support::e2e;
using cli_support::read_file;

// It hides the shared HostRun inside this namespace, so the base has to be written with its full
// name here and in run().
struct HostRun : cli_support::HostRun {
    std::string dxf;  // the drawing saved at the end
};

// One main entity of the saved drawing's ENTITIES section, with the values
// of the ATTRIBs that follow it.
struct Entity {
    std::string type;
    std::string block;
    // Groups 10 and 20 of the entity itself. The height is not kept, so tests check it through the
    // attributes or getcrd.
    double x = 0, y = 0;
    std::vector<std::string> attributes;
    std::string identifier;  // group 1000 of its extended data
};

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    // A blank text has no first character to start from, and substr would throw on npos.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Walks the file as pairs of a group code line and a value line. The type from the latest group 0
// decides where the values after it belong: to the newest entity, to its attributes, or nowhere.
std::vector<Entity> entities_of(const std::string& dxf) {
    std::vector<Entity> result;
    std::istringstream in(dxf);
    std::string code_line, value;
    bool in_entities = false;
    std::string type;  // type of the entity being read
    while (std::getline(in, code_line) && std::getline(in, value)) {
        // atoi skips the blanks that pad the codes, so "  0" gives 0 and " 10" gives 10.
        const int code = std::atoi(code_line.c_str());
        // Trimming also removes a carriage return, which getline leaves at the end of a line that
        // ends in CR LF.
        value = trim(value);
        // A section's name comes in the group 2 after its group 0, while type is still "SECTION".
        // Entities inside block definitions stand in another section, so they are not returned.
        if (code == 2 && type == "SECTION") in_entities = value == "ENTITIES";
        if (code == 0) {
            type = value;
            if (type == "ENDSEC") in_entities = false;
            // ATTRIB and SEQEND get no entry of their own, but type has already changed to them.
            // The values that follow are thereby kept apart from those of the insert.
            if (!in_entities || type == "ATTRIB" || type == "SEQEND") continue;
            result.push_back(Entity{type, "", 0, 0, {}, ""});
            continue;
        }
        if (!in_entities || result.empty()) continue;
        Entity& last = result.back();
        // Empty values are added too, so an attribute keeps its place in the list: a point without
        // description still has three.
        if (type == "ATTRIB" && code == 1) last.attributes.push_back(value);
        // An attribute has a position of its own in groups 10 and 20. Without this line it would
        // overwrite the position of the insert it belongs to.
        if (type != last.type) continue;
        if (code == 2) last.block = value;
        if (code == 10) last.x = std::atof(value.c_str());
        if (code == 20) last.y = std::atof(value.c_str());
        if (code == 1000) last.identifier = value;
    }
    return result;
}

// The result keeps the order of the file, which the tests use to tell which import placed an
// insert. Names must match in case as well.
std::vector<Entity> inserts_of(const std::vector<Entity>& entities, const std::string& block) {
    std::vector<Entity> result;
    for (const Entity& e : entities)
        if (e.type == "INSERT" && e.block == block) result.push_back(e);
    return result;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A copy of examples/ to run tavrin-host in.
class Workplace : public cli_support::Workplace {
public:
    // Runs tavrin-host on script (a path) in this folder and saves the
    // drawing at the end.
    HostRun run(const std::string& script) const {
        HostRun result;
        // The cast assigns just the base part, status and output, from the shared runner's result;
        // the drawing is added below, once the host has ended.
        static_cast<cli_support::HostRun&>(result) =
            cli_support::run_shell("cd '" + folder() + "' && '" + TAVRIN_HOST_BINARY + "' --drive-c '" + folder() +
                                       "/drive_c' --script '" + script + "' --save out.dxf >out.txt 2>err.txt",
                                   folder());
        result.dxf = read_file(*this / "out.dxf");
        return result;
    }
    HostRun run_text(const std::string& script) const {
        write("session.scr", script);
        return run(*this / "session.scr");
    }
};

// Gives the one line printed after the echo of a call; nth counts the calls from 0. A result of
// several lines is cut at the first line end.
std::string value_after(const std::string& out, const std::string& call, std::size_t nth = 0) {
    std::size_t at = 0;
    for (std::size_t k = 0; k <= nth; ++k) {
        // Starting one past the last match moves the search on to the next call instead of finding
        // the same one again.
        at = out.find("Command: " + call + "\n", k == 0 ? 0 : at + 1);
        // A text that no call prints makes a comparison with an expected value fail and shows why,
        // which an empty string would not.
        if (at == std::string::npos) return "<no call>";
    }
    // The 10 is the 9 characters of "Command: " plus the line end after the call. For "Command:
    // (getnum)\n13\n" found at 0, start is 0 + 8 + 10 = 18, where the 13 begins.
    const auto start = at + call.size() + 10;
    return out.substr(start, out.find('\n', start) - start);
}

TEST(ImportCli, TheNumberedScriptPlacesPointsMarkersAndSymbols) {
    Workplace place;
    const HostRun run = place.run(e2e("import_numbered"));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(value_after(run.out, "(getcrd)"), "((300.0 500.0 12.25) \"KV7\")");
    // The same line read in the other layout swaps northing and easting, which puts the second
    // point at 500,300. Both keep number 7, as an import does not renumber a point that is already
    // there.
    EXPECT_EQ(value_after(run.out, "(getcrd)", 1), "((300.0 500.0 12.25) \"KV7\" (500.0 300.0 12.25) \"KV7\")");
    EXPECT_EQ(value_after(run.out, "(getvar \"CMDECHO\")"), "1");
    // One above the highest number, 12, and not the count of points: there are 14 nodes, as some
    // numbers occur more than once.
    EXPECT_EQ(value_after(run.out, "(getnum)"), "13");
    EXPECT_EQ(count(run.out, "\nDone!"), 4u);
    EXPECT_EQ(count(run.out, "not found"), 0u) << run.out;

    const auto entities = entities_of(run.dxf);
    const auto nodes = inserts_of(entities, "KVNODE");
    const auto markers = inserts_of(entities, "2DNODE");
    // Two imports of one point and two of six make 14. The test stops here on another count
    // because the checks below index into these lists.
    ASSERT_EQ(nodes.size(), 14u);
    ASSERT_EQ(markers.size(), 14u);
    // The example line with kvimprtz1, then with kvimprtz2.
    EXPECT_EQ(nodes[0].attributes, (std::vector<std::string>{"7", "12.25", "TREE 12IN"}));
    EXPECT_EQ(nodes[1].attributes, (std::vector<std::string>{"7", "12.250", "TREE 12IN"}));
    EXPECT_EQ(markers[0].identifier, "KV7");
    EXPECT_EQ(markers[1].identifier, "KV7");
    ASSERT_GE(entities.size(), 6u);
    // The symbol is the third entity of its point, so the symbols of the first two points are at 2
    // and 5. Each stands where its point does.
    EXPECT_EQ(entities[2].block, "TREE");
    EXPECT_EQ(entities[2].x, 300.0);
    EXPECT_EQ(entities[2].y, 500.0);
    EXPECT_EQ(entities[5].block, "TREE");
    EXPECT_EQ(entities[5].x, 500.0);
    EXPECT_EQ(entities[5].y, 300.0);
    // The CR LF PNEZD file and the space PENZD file hold the same points.
    for (std::size_t i = 0; i < 6; ++i) {
        // Attribute 1, the text of the elevation, is left out because its decimals can differ for
        // the same point, as with 12.25 and 12.250 above.
        EXPECT_EQ(nodes[2 + i].attributes[0], nodes[8 + i].attributes[0]);
        EXPECT_EQ(nodes[2 + i].attributes[2], nodes[8 + i].attributes[2]);
        EXPECT_EQ(nodes[2 + i].x, nodes[8 + i].x);
        EXPECT_EQ(nodes[2 + i].y, nodes[8 + i].y);
    }
    EXPECT_EQ(nodes[3].attributes, (std::vector<std::string>{"8", "12.40", "MH.STORM"}));
    EXPECT_EQ(nodes[13].attributes, (std::vector<std::string>{"12", "12.300", ""}));
    // The first two imports give one TREE each, at entities 2 and 5, and the two files of six
    // points give the other two.
    EXPECT_EQ(inserts_of(entities, "TREE").size(), 4u);
    EXPECT_EQ(inserts_of(entities, "MH").size(), 2u);
    EXPECT_EQ(inserts_of(entities, "FH").size(), 2u);
    EXPECT_EQ(inserts_of(entities, "CB").size(), 2u);
    // The identifier in the extended data belongs on the marker alone; a node or symbol that
    // carried one would fail here.
    for (const Entity& e : entities) {
        if (!e.identifier.empty()) {
            EXPECT_EQ(e.block, "2DNODE");
        }
    }
}

TEST(ImportCli, TheCoordinateScriptNumbersAfterTheDrawingsPoints) {
    Workplace place;
    const HostRun run = place.run(e2e("import_xyz"));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // This call comes before the import: 12 is the number that the first new point then takes, and
    // the second becomes 13.
    EXPECT_EQ(value_after(run.out, "(getnum)"), "12");
    const std::string list = value_after(run.out, "(getcrd)");
    EXPECT_NE(list.find("(20.0 0.0 0.0) \"KV3\" (300.0 500.0 12.25) \"KV6\" (305.25 510.5 12.4) \"KV7\""),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("(100.5 200.25 10.0) \"KV12\" (101.5 201.25 11.0) \"KV13\")"), std::string::npos) << list;
    EXPECT_EQ(value_after(run.out, "(getvar \"CMDECHO\")"), "1");
    const auto nodes = inserts_of(entities_of(run.dxf), "KVNODE");
    ASSERT_EQ(nodes.size(), 11u);
    // Nine nodes stand before the new ones, so index 9 is the first imported point. A coordinate
    // file has no descriptions, which leaves the third attribute empty.
    EXPECT_EQ(nodes[9].attributes, (std::vector<std::string>{"12", "10.00", ""}));
    for (const Entity& e : entities_of(run.dxf))
        EXPECT_TRUE(e.block == "KVNODE" || e.block == "2DNODE") << e.block;
}

TEST(ImportCli, TheErrorsScriptSkipsLinesAndEndsEveryRunCleanly) {
    Workplace place;
    const HostRun run = place.run(e2e("import_errors"));
    ASSERT_EQ(run.status, 6) << run.out << run.err;
    for (int line : {1, 3, 4, 5, 6})
        EXPECT_EQ(count(run.out, "\nLine " + std::to_string(line) +
                                     " of points/malformed.asc does not fit the layout and is skipped."),
                  1u)
            << line;
    EXPECT_EQ(count(run.out, "points/malformed.asc does not fit"), 5u);
    EXPECT_EQ(value_after(run.out, "(getcrd)"), "((10000.0 5000.0 112.0) \"KV1\" (10050.0 5050.0 112.5) \"KV6\")");
    EXPECT_EQ(count(run.out, "\nCan't open point file. Command Terminates."), 1u);
    EXPECT_EQ(count(run.out, "\nCan't open point file. Aborting command."), 1u);
    EXPECT_EQ(value_after(run.out, "(getvar \"CMDECHO\")"), "1");
    EXPECT_EQ(value_after(run.out, "(getvar \"CMDECHO\")", 1), "1");
    EXPECT_EQ(count(run.out, "points/pnezd_comma.asc does not fit"), 6u);
    // Nothing placed after the malformed file: the same two points.
    EXPECT_EQ(value_after(run.out, "(getcrd)", 1), value_after(run.out, "(getcrd)"));
    EXPECT_EQ(inserts_of(entities_of(run.dxf), "KVNODE").size(), 2u);
}

TEST(ImportCli, ACodeListedTwiceGivesTwoSymbolsAndALowerCaseWordNone) {
    Workplace place;
    // This replaces the library of the copied examples before the host starts. TREE stands in it
    // twice, and mh only in lower case.
    place.write("drive_c/vurovi/dwglib/kvdestd.lbr", "TREE\nmh\nTREE\n");
    const HostRun run = place.run_text("kvimprtz1\npoints/pnezd_comma.asc\n1\nQUIT\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto entities = entities_of(run.dxf);
    ASSERT_GE(entities.size(), 4u);
    // Node and marker of the first point come first, so its two symbols are at 2 and 3, one for
    // each TREE in the library.
    EXPECT_EQ(entities[2].block, "TREE");
    EXPECT_EQ(entities[3].block, "TREE");
    EXPECT_EQ(inserts_of(entities, "TREE").size(), 2u);
    EXPECT_EQ(inserts_of(entities, "MH").size(), 0u);
}

// The import places the rest and fails, naming the drawing and why: one
// that is not there is not found, one that is there and refused is not.
TEST(ImportCli, AMissingSymbolDrawingCostsOnlyThatSymbol) {
    Workplace place;
    // remove returns 0 only if the file was there. This makes sure that the symbol is missing
    // because of the test and not because the name has changed.
    ASSERT_EQ(std::remove((place / "drive_c/vurovi/dwglib/FH.dxf").c_str()), 0);
    place.write("drive_c/vurovi/dwglib/CB.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\nabc\n");
    const HostRun run = place.run_text("kvimprtz1\npoints/pnezd_comma.asc\n1\n(getvar \"CMDECHO\")\nQUIT\n");
    ASSERT_EQ(run.status, 6) << run.out << run.err;
    EXPECT_EQ(count(run.out, "Block \"FH\" not found"), 1u) << run.out;
    EXPECT_EQ(count(run.out, "Block \"CB\" could not be defined: "), 1u) << run.out;
    EXPECT_EQ(count(run.out, "dwglib/CB.dxf line 8: the value of group 10 \"abc\" is not a number"), 1u);
    // The summary tells the two reasons apart, as the first needs a file added and the second a
    // file corrected.
    EXPECT_EQ(count(run.out, "dwglib/FH.dxf (not found): 1 insert of it not made."), 1u);
    EXPECT_EQ(count(run.out, "dwglib/CB.dxf (refused): 1 insert of it not made."), 1u);
    EXPECT_NE(run.err.find("kvimprtz1"), std::string::npos) << run.err;
    // The import runs to its end and restores CMDECHO although two symbols failed; only the exit
    // status and the messages tell of the failure.
    EXPECT_EQ(count(run.out, "\nDone!"), 1u);
    EXPECT_EQ(value_after(run.out, "(getvar \"CMDECHO\")"), "1");
    const auto entities = entities_of(run.dxf);
    // All six points get their nodes, including those whose symbol could not be inserted.
    EXPECT_EQ(inserts_of(entities, "KVNODE").size(), 6u);
    EXPECT_EQ(inserts_of(entities, "FH").size(), 0u);
    EXPECT_EQ(inserts_of(entities, "CB").size(), 0u);
    EXPECT_EQ(inserts_of(entities, "TREE").size(), 1u);
}

}  // namespace

// The module's symbol inserts pass no attribute answers; the host asked
// for them, and in a script took the next lines, commands, for answers.
// Whatever ATTREQ says, such an attribute takes its default without a
// prompt, and the first such block of the import is named once.
TEST(ImportCli, TheModulesSymbolInsertsGiveAttributesTheirDefaults) {
    // The attribute definition has the tag HEIGHT, the prompt "Tree height" and the default 5. The
    // tests below look for the prompt in the transcript and for the default in the drawing.
    const std::string tree_with_height =
        "  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 40\n0.5\n"
        "  0\nATTDEF\n  8\n0\n 10\n0.6\n 20\n0\n 30\n0\n 40\n0.25\n  1\n5\n  3\nTree height\n  2\nHEIGHT\n 70\n0\n"
        "  0\nENDSEC\n  0\nEOF\n";
    // The three cases are ATTREQ as it starts, ATTREQ 0 set by command and ATTREQ 1 set from LISP.
    for (const char* before : {"", "SETVAR ATTREQ 0\n", "(setvar \"ATTREQ\" 1)\n"}) {
        Workplace place;
        place.write("drive_c/vurovi/dwglib/TREE.dxf", tree_with_height);
        place.write("p.asc", "7,500,300,12.25,TREE\n8,501,301,12.5,TREE\n");
        // The two lines after the import are there to be swallowed: a prompt for the height would
        // take them as answers, and their results, checked below, would be missing from the
        // transcript.
        const HostRun run = place.run_text(std::string(before) + "kvimprtz1\np.asc\n1\n(getnum)\nGETVAR LTSCALE\nQUIT\n");
        EXPECT_EQ(run.status, 0) << before << run.out << run.err;
        EXPECT_EQ(count(run.out, "Tree height"), 0u) << before << run.out;
        EXPECT_EQ(count(run.out, "Block TREE has attributes the module gives no answer for: they take their defaults."),
                  1u)
            << before << run.out;
        // Points 7 and 8 give 9 as the next number, which also shows that this line ran as a
        // command.
        EXPECT_EQ(value_after(run.out, "(getnum)"), "9") << before << run.out;
        EXPECT_EQ(count(run.out, "LTSCALE = 1.0"), 1u) << before << run.out;
        const auto entities = entities_of(run.dxf);
        const auto trees = inserts_of(entities, "TREE");
        ASSERT_EQ(trees.size(), 2u) << before;
        EXPECT_EQ(trees[0].attributes, (std::vector<std::string>{"5"})) << before;
        const auto nodes = inserts_of(entities, "KVNODE");
        ASSERT_EQ(nodes.size(), 2u) << before;
        // The module does answer for the attributes of its own nodes, so these must hold the
        // point's values even with ATTREQ 0.
        EXPECT_EQ(nodes[0].attributes, (std::vector<std::string>{"7", "12.25", "TREE"})) << before;
    }
}

// INSERT typed at "Command:" with ATTREQ 0 gives every attribute its default
// and asks for none; ATTREQ takes 0 and 1 only.
TEST(ImportCli, ATTREQZeroInsertsWithDefaultsAndTakesOnlyZeroOrOne) {
    Workplace place;
    const HostRun run = place.run_text(
        "GETVAR ATTREQ\nSETVAR ATTREQ 0\nINSERT\nKVNODE\n1,2\n\n\n(getnum)\nSETVAR ATTREQ 2\nGETVAR ATTREQ\nQUIT\n");
    // The status is 6 because SETVAR refuses the 2. The last GETVAR must still show 0, so a
    // refused value changes nothing.
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_EQ(value_after(run.out, "GETVAR ATTREQ"), "ATTREQ = 1");
    EXPECT_EQ(value_after(run.out, "GETVAR ATTREQ", 1), "ATTREQ = 0");
    EXPECT_EQ(count(run.out, "Point number"), 0u) << run.out;
    // The inserted node has an empty number, which does not count, so numbering starts at 1 as in
    // a drawing without points.
    EXPECT_EQ(value_after(run.out, "(getnum)"), "1");
    EXPECT_NE(run.out.find("Invalid value for ATTREQ: 2"), std::string::npos) << run.out;
    const auto nodes = inserts_of(entities_of(run.dxf), "KVNODE");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].attributes, (std::vector<std::string>{"", "", ""}));
}

TEST(ImportCli, TheLineworkScriptDrawsTheSurveysStrings) {
    Workplace place;
    const HostRun run = place.run(e2e("linework"));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Main Street's five strings and Oak Avenue's ten, cut at Main Street;
    // then, with the step derived, Oak Avenue's run across it.
    EXPECT_EQ(count(run.out, "\nJoined 185 points into 15 strings of 3 codes; 0 points of line codes joined no string."),
              1u)
        << run.out;
    EXPECT_EQ(count(run.out, "\nJoined 185 points into 10 strings of 3 codes;"), 1u) << run.out;
    EXPECT_EQ(count(run.out, "\nA distance above 0, or Enter for 62.503."), 1u) << run.out;
    EXPECT_EQ(value_after(run.out, "(getvar \"CLAYER\")"), "\"0\"");
    std::size_t polylines = 0;
    // The vertices of a polyline are entries of their own in this list, so only the type POLYLINE
    // is counted.
    for (const Entity& e : entities_of(run.dxf)) polylines += e.type == "POLYLINE" ? 1 : 0;
    // The strings of both joins stay in the drawing: 15 from the first and 10 from the second.
    EXPECT_EQ(polylines, 25u);
}
