// The help texts. The host's commands say what they do in the table of
// hostsim/commands/command_line.cpp; the module's commands and functions,
// which the host knows only by the names they register, are described here,
// for the names the module registers.
#include "hostsim/commands/help.h"

#include <vector>

#include "hostsim/commands/command_line.h"
#include "hostsim/system/text.h"

namespace hostsim {

namespace {

// One of the module's commands or functions: its registered name, a few
// words for the list, and what it reads or writes, at length.
struct ModuleHelp {
    // Compared exactly with the registered names, so the "c:" of a command and the lower case
    // matter. help_on lowers what the user asked before looking it up, so an entry with a capital
    // here would not be found by it.
    const char* name;
    // Shown by command_help after the name column; lines that follow are indented to where the
    // summary begins.
    const char* summary;
    // Split at blanks and wrapped again for output, so the line breaks in the source mean nothing.
    // Each piece of a literal must carry its own blank at the join, or two words run together.
    const char* text;
};

// The order here is the order of the lists, as in_order walks this table first. An entry appears
// in them only when the module has registered its name.
constexpr ModuleHelp module_texts[] = {
    {"c:kvimprtz1", "import lines of number,northing,easting,elevation,description",
     "Asks for a point file (.asc, .txt) and whether it is comma (1) or space (2) delimited, and reads each line "
     "as number, northing, easting, elevation, description (PNEZD). Each point becomes a KVNODE point node with "
     "its number, its elevation to 2 decimals and its description, and a 2DNODE marker; a point whose description "
     "code (the description up to its first blank or dot) the description library c:\\vurovi\\dwglib\\kvdestd.lbr "
     "lists also gets that code's symbol, the drawing c:\\vurovi\\dwglib\\CODE.dxf. Lines that do not fit are "
     "skipped and named."},
    {"c:kvimprtz2", "import lines of number,easting,northing,elevation,description",
     "As kvimprtz1, for lines of number, easting, northing, elevation, description (PENZD); the elevations to 3 "
     "decimals."},
    {"c:kvimprtxyz", "import lines of easting,northing,elevation, numbering the points",
     "Asks for a point file and its delimiter as kvimprtz1 does, and reads each line as easting, northing, "
     "elevation (XYZ). The points are numbered on from the largest point number in the drawing, in the order of "
     "the file, with an empty description and no symbol."},
    {"c:kvlinetz", "join the points of the line library's codes into polylines",
     "Lets you select points and asks for the longest step between two shots of one string, offering one derived "
     "from the points. The points whose description's first word is a code of the line library "
     "c:\\vurovi\\dwglib\\kvlines.lbr (one code a line: code, layer, colour, linetype, 3D or 2D) are joined "
     "into strings: by the string number after the code (EP2) and the B, E or CL after it where the crew typed "
     "them, else by the geometry, each point joining the string it continues best. Each string of two points or "
     "more is drawn as a 3D or flat polyline on its code's layer, made with the library's colour and linetype "
     "when the drawing lacks it."},
    {"kvexprtz1", "points to a file: number,northing,easting,elevation,description",
     "Lets you select points, asks for the file to write (.asc added to a name without an extension; a file of "
     "that name is replaced) and for comma (1) or space (2), and writes a line for each point in ascending "
     "number: number, northing, easting, elevation, description (PNEZD), as kvimprtz1 reads it. Points numbered "
     "0 or below are left out; a description longer than 32 characters is written empty."},
    {"kvexprtz2", "points to a file: number,easting,northing,elevation,description",
     "As kvexprtz1, with lines of number, easting, northing, elevation, description (PENZD), as kvimprtz2 reads "
     "them."},
    {"kvexprtz3", "points to a file: easting,northing,elevation",
     "As kvexprtz1, with lines of easting, northing, elevation (XYZ), as kvimprtxyz reads them."},
    {"listnode", "points as a report in c:\\nodelist.txt, northing before easting",
     "Lets you select points and writes them in ascending number as a fixed-column report to c:\\nodelist.txt, "
     "replacing it: a two-line header, then the number, northing, easting, elevation and description of each "
     "point."},
    {"listnode2", "points as a report in c:\\nodelist.txt, easting before northing",
     "As listnode, with the easting before the northing."},
    {"getnum", "the next free point number",
     "Hands back one more than the largest point number in the drawing: 1 in a drawing without points."},
    {"getcrd", "the position and identifier of every point",
     "Hands back the position and the identifier (KV and the number) of every point in the drawing, as one list: "
     "((x y z) \"KV1\" (x y z) \"KV2\" ...)."},
};

const char* const drive_c_text =
    "The module's fixed files lie on drive C: the description library c:\\vurovi\\dwglib\\kvdestd.lbr, the "
    "line library c:\\vurovi\\dwglib\\kvlines.lbr, the symbol drawings in c:\\vurovi\\dwglib\\ and the "
    "report c:\\nodelist.txt. Drive C is the folder that "
    "--drive-c names, else the one TAVRIN_DRIVE_C names, else the current folder; a name there is found "
    "without regard to case, as on a Windows drive.";

// An exact match, case included. The pointer leads into the constant table and so stays valid;
// null means that the name has no description, which the callers answer in their own ways.
const ModuleHelp* module_text(const std::string& registered_name) {
    for (const ModuleHelp& entry : module_texts) {
        if (registered_name == entry.name) return &entry;
    }
    return nullptr;
}

// words after lead, as many to a line as fit in 78 columns, the next lines
// indented as far as the first word. Each line ended.
std::string wrapped(const std::string& lead, const std::vector<std::string>& words) {
    std::string text;
    std::string line = lead;
    // The first word joins lead however long the two are together, so lead is not left alone on a
    // line when there are words.
    bool first = true;
    for (const std::string& word : words) {
        // The 1 is the blank before the word: a line of 70 takes a word of 7 (70 + 1 + 7 = 78),
        // while a word of 8 starts a new line. A word too long for any line is kept whole.
        if (!first && line.size() + 1 + word.size() > 78) {
            text += line + '\n';
            // As many blanks as lead has characters; the blank added with the next word then
            // brings it under the first one.
            line = std::string(lead.size(), ' ');
        }
        // The line is empty here only when lead is, as for the drive C text, whose lines therefore
        // begin in the first column.
        line += (line.empty() ? "" : " ") + word;
        first = false;
    }
    // The last line is still pending when the words run out. Without any words this gives lead and
    // a line end.
    return text + line + '\n';
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto blank = text.find(' ', from);
        // Two blanks in a row yield an empty word, which wrapped turns back into an extra blank. A
        // blank at the very end adds no word, since the loop stops at the end of the text.
        words.push_back(text.substr(from, blank == std::string::npos ? std::string::npos : blank - from));
        from = blank == std::string::npos ? text.size() : blank + 1;
    }
    return words;
}

// How the user types a registered name: kvimprtz1, (getnum).
std::string typed_as(const std::string& registered_name) {
    // "c:kvlinetz" becomes kvlinetz and "getnum" becomes (getnum). compare accepts a name shorter
    // than two characters, which then counts as a function.
    return registered_name.compare(0, 2, "c:") == 0 ? registered_name.substr(2) : "(" + registered_name + ")";
}

// name on a line of its own, then text under it, indented.
std::string described(const std::string& name, const char* text) { return name + '\n' + wrapped("   ", words_of(text)); }

// A line of the list: the name in a column of width, then the summary.
std::string listed(const std::string& name, std::size_t width, const char* summary) {
    // Pads the name to width, with at least one blank after a name that fills the column.
    // "(getnum)" with width 12 gets 4 blanks, so lead is 2 + 8 + 4 = 14 characters.
    const std::string lead = "  " + name + std::string(name.size() < width ? width - name.size() : 1, ' ');
    // One blank is cut from lead because wrapped puts its own before the first word: 13 characters
    // and that blank place the summary after 14. A null summary, from a name without a
    // description, leaves just the name.
    return summary == nullptr ? "  " + name + '\n' : wrapped(lead.substr(0, lead.size() - 1), words_of(summary));
}

// The module's registered names: those described here in the order of
// their descriptions, then any others.
std::vector<std::string> in_order(const std::map<std::string, int>& registered) {
    std::vector<std::string> names;
    for (const ModuleHelp& entry : module_texts) {
        if (registered.count(entry.name) != 0) names.emplace_back(entry.name);
    }
    // The map is sorted, so these come in the order of their names. Skipping the described ones
    // keeps a name from being listed twice.
    for (const auto& [name, code] : registered) {
        if (module_text(name) == nullptr) names.push_back(name);
    }
    return names;
}

}  // namespace

bool has_module_help(const std::string& registered_name) { return module_text(registered_name) != nullptr; }

std::string command_help(const std::map<std::string, int>& registered) {
    std::string text = "Commands, typed at \"Command:\" (at a terminal Enter alone repeats the last):\n";
    for (const HostCommand& command : host_commands()) text += listed(command.name, 8, command.summary);
    // in_order mixes commands and functions, so they are gathered apart and joined under their
    // headings afterwards, each keeping its order.
    std::string commands;
    std::string functions;
    for (const std::string& name : in_order(registered)) {
        const ModuleHelp* entry = module_text(name);
        // The prefix alone decides the list, by the same test as in typed_as, so what stands under
        // the functions is also shown in parentheses.
        std::string& into = name.compare(0, 2, "c:") == 0 ? commands : functions;
        into += listed(typed_as(name), 12, entry != nullptr ? entry->summary : nullptr);
    }
    text += "The module's commands:\n" + (commands.empty() ? "  none registered\n" : commands);
    text += "LISP functions, typed in parentheses:\n" + (functions.empty() ? "  none registered\n" : functions);
    text += "  (setvar \"NAME\" value), (getvar \"NAME\"): the host's\n";
    text += "HELP NAME says more of one of them.\n";
    return text;
}

std::string help_on(const std::string& asked, const std::map<std::string, int>& registered) {
    std::string name = lower(trim(asked));
    // Only a matching pair is taken off, and "()" stays as it is. This comes before the prefix is
    // dropped, so that "(c:kvimprtz1)" is reduced to kvimprtz1 too.
    if (name.size() > 2 && name.front() == '(' && name.back() == ')') name = name.substr(1, name.size() - 2);
    // With the prefix gone, both spellings lead to the same two look-ups, so "c:getnum" finds the
    // function getnum as well.
    if (name.compare(0, 2, "c:") == 0) name = name.substr(2);
    // A module's command comes before a host command of its name, as at
    // "Command:".
    for (const std::string& registered_name : {"c:" + name, name}) {
        // Registration is what counts: a name described in the table but not registered by this
        // module is passed over.
        if (registered.count(registered_name) == 0) continue;
        const ModuleHelp* entry = module_text(registered_name);
        return described(typed_as(registered_name),
                         entry != nullptr ? entry->text : "Registered by the module, which says no more of it.");
    }
    for (const HostCommand& command : host_commands()) {
        // The host's table holds its names in upper case, while name was lowered above for the
        // module's.
        if (upper(name) == command.name) return described(command.name, command.summary);
    }
    return "";
}

std::string module_help(const std::map<std::string, int>& registered) {
    std::string text;
    for (const std::string& name : in_order(registered)) {
        // Names without a description are left out here, though command_help lists them. Each
        // description follows an empty line.
        if (const ModuleHelp* entry = module_text(name)) text += "\n" + described(typed_as(name), entry->text);
    }
    return text + "\n" + wrapped("", words_of(drive_c_text));
}

}  // namespace hostsim
