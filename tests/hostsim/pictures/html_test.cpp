// The viewer page: self-contained, blocks once and inserts as references,
// attributes as shared layouts with their texts, texts that cannot break
// out of the page's data, and model space written in parts that keep each
// insert with its attributes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/pictures/html.h"

namespace {

using hostsim::Tag;

// A point node: a KVNODE insert at (x, y, z) with its three attributes laid
// out as the template's are, then SEQEND.
void add_point(hostsim::Drawing& drawing, double x, double y, double z, const std::string& number,
               const std::string& description = "CURB") {
    // Code 66 set to 1 says that attributes follow the insert, so the ATTRIB entities must be
    // appended straight after it and SEQEND last. Another entity in between would break the
    // sequence.
    drawing.append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1),
                                          Tag::of_text(2, "KVNODE"), Tag::of_point(10, x, y, z)});
    const std::pair<const char*, std::string> attributes[] = {{"PNTNO", number}, {"ELEV", "5.50"}, {"DESC", description}};
    // The three labels stand at 0.15, -0.1 and -0.35 from the point's y, the offsets the layouts
    // test expects to read back.
    double dy = 0.15;
    for (const auto& [tag, text] : attributes) {
        drawing.append(hostsim::model_space,
                       {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"), Tag::of_point(10, x + 0.3, y + dy, z),
                        Tag::of_real(40, 0.2), Tag::of_text(1, text), Tag::of_text(2, tag), Tag::of_int(70, 0)});
        dy -= 0.25;
    }
    drawing.append(hostsim::model_space, {Tag::of_text(0, "SEQEND"), Tag::of_text(8, "0")});
}

// The text between a part's "name":[ and its closing ] in each part, joined.
std::string column(const std::string& page, const std::string& name) {
    std::string joined;
    // The key starts with a line break, so only a name at the start of a line matches, once for
    // each part of the page.
    const std::string key = "\n\"" + name + "\":[";
    for (auto at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
        const auto start = at + key.size();
        auto end = start;
        int depth = 0;
        // Walks to the bracket that closes the column. Nested brackets raise the depth, and
        // brackets inside quoted text do not count, so a column [0,1],[2,3] is taken whole and not
        // cut at its first inner bracket.
        for (bool quoted = false; end < page.size() && (quoted || depth > 0 || page[end] != ']'); ++end) {
            // Together with the loop's own step this passes over the backslash and the character
            // after it, so an escaped quote does not end the quoted text.
            if (page[end] == '\\') ++end;
            else if (page[end] == '"') quoted = !quoted;
            else if (!quoted && page[end] == '[') ++depth;
            else if (!quoted && page[end] == ']') --depth;
        }
        // The comma goes in only between two parts that both have content, so an empty part leaves
        // no stray separator.
        if (!joined.empty() && end > start) joined += ',';
        joined += page.substr(start, end - start);
    }
    return joined;
}

// The bytes of the page's binary block with this id, or nothing.
std::string binary_block(const std::string& page, const std::string& id) {
    const std::string open = "<script type=\"application/octet-stream\" id=\"" + id + "\">\n";
    const auto start = page.find(open);
    if (start == std::string::npos) return {};
    const auto from = start + open.size();
    // The base64 text runs up to the line break before the closing tag, which is why the opening
    // string above ends with a line break too.
    const std::string base64 = page.substr(from, page.find("\n</script>", from) - from);
    std::string bytes;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t held = 0;
    int bits = 0;
    for (const char c : base64) {
        if (c == '=') break;
        // Each character adds six bits at the low end. The oldest bits fall off the top of the 32,
        // which does no harm, as fewer than eight bits are still unread before each step.
        held = (held << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        // A byte is complete once eight bits are held: after two characters 12 bits are held, one
        // byte goes out and 4 bits stay. Four characters thus give three bytes.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((held >> bits) & 0xff);
        }
    }
    return bytes;
}

// The inserts' columns of the page's binary data, decoded as the viewer
// reads them, each joined with commas as the JSON wrote them: ik, il, ix,
// iy, iz as numbers, texts as JSON strings. The places are in the block
// before the script, the heights and texts in the one after it.
std::map<std::string, std::string> columns(const std::string& page) {
    // A page without the block gives an empty map, so asking it for a column by name yields an
    // empty string instead of a failure.
    if (page.find("id=\"columns\"") == std::string::npos) return {};
    const std::string placed = binary_block(page, "columns"), details = binary_block(page, "details");
    EXPECT_LT(page.find("id=\"columns\""), page.find("<script>\n"));
    EXPECT_GT(page.find("id=\"details\""), page.find("<script>\n")) << "the details after the script";
    std::smatch found;
    const std::regex decimals_of("\"decimals\":(\\d+)");
    std::regex_search(page, found, decimals_of);
    // Places kept as whole units are divided by this to get drawing units: with 3 decimals, 7125
    // units read 7.125.
    const double scale = std::pow(10.0, std::stoi(found[1]));
    // Groups 1 to 3 are the counts and group 5 is everything between them and the text entry,
    // searched again below for the single columns. Groups 6 and 7 are where the texts begin in the
    // details block and how many bytes they take.
    const std::regex spec_of("\"columns\":\\{\"inserts\":(\\d+),\"places\":(\\d+),\"points\":(\\d+),"
                             "\"texts\":(\\d+),(.*),\"text\":\\[(\\d+),(\\d+)\\]\\}");
    EXPECT_TRUE(std::regex_search(page, found, spec_of));
    const std::size_t inserts = std::stoul(found[1]), places = std::stoul(found[2]), points = std::stoul(found[3]);
    const std::string specs = found[5];
    const std::size_t text_at = std::stoul(found[6]), text_bytes = std::stoul(found[7]);
    // Reads an unsigned number of the given width, lowest byte first: the bytes 02 01 give 258.
    // The checked access throws if an offset leads past the end of the block.
    auto value = [&](const std::string& bytes, std::size_t at, std::size_t width) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < width; ++k) v |= std::uint64_t{static_cast<unsigned char>(bytes.at(at + k))} << (8 * k);
        return v;
    };
    std::map<std::string, std::string> out;
    std::vector<bool> same;  // per insert: at the place of the insert before it
    std::vector<bool> point;  // per insert: with a layout
    // Each insert's class, and the kind, layout and sameness it stands for.
    std::smatch listed;
    // Captures the whole list of triples at once; the iterator below then takes them apart one by
    // one.
    EXPECT_TRUE(std::regex_search(specs, listed, std::regex("\"classes\":\\[((\\[\\d+,\\d+,[01]\\],?)*)\\]")));
    std::vector<std::array<std::string, 3>> classes;
    const std::string list = listed[1];
    const std::regex one("\\[(\\d+),(\\d+),([01])\\]");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), one); it != std::sregex_iterator(); ++it) {
        classes.push_back({(*it)[1], (*it)[2], (*it)[3]});
    }
    std::smatch class_spec;
    // The class numbers are stored in one, two or four bytes each, and the type name in the page
    // says which.
    EXPECT_TRUE(std::regex_search(specs, class_spec, std::regex("\"ic\":\\[\"(u8|u16|i32)\",(\\d+)\\]")));
    const std::size_t class_width = class_spec[1] == "u8" ? 1 : class_spec[1] == "u16" ? 2 : 4;
    for (std::size_t i = 0; i < inserts; ++i) {
        // An insert stores only its class number. The class [0,1,0] stands for kind 0, layout 1
        // and a place of its own; a number outside the list throws.
        const auto& c = classes.at(value(placed, std::stoul(class_spec[2]) + i * class_width, class_width));
        for (const auto& [name, field] : {std::pair{"ik", 0}, std::pair{"il", 1}, std::pair{"ip", 2}}) {
            out[name] += (i > 0 ? "," : "") + c[static_cast<std::size_t>(field)];
        }
        // Layout 0 means an insert without attributes, so real layouts count from 1. These two
        // vectors steer the reading of places and heights below, so they must be filled first.
        point.push_back(c[1] != "0");
        same.push_back(c[2] == "1");
    }
    for (const char* name : {"ix", "iy", "iz"}) {
        std::smatch spec;
        EXPECT_TRUE(std::regex_search(specs, spec, std::regex(std::string("\"") + name + "\":\\[\"(\\w+)\",(\\d+)\\]")));
        if (spec[1] == "dv") {
            // Differences: each place's units less the last's, zigzagged,
            // as varints.
            std::string& joined = out[name];
            std::size_t at = std::stoul(spec[2]);
            std::int64_t units = 0;
            std::string last;
            for (std::size_t i = 0; i < inserts; ++i) {
                // An insert at the place of the one before it has no bytes in the stream. Reading
                // some for it would shift every later place.
                if (!same.at(i)) {
                    std::uint64_t z = 0;
                    // Seven bits a byte, the lowest first; a set top bit says that another byte
                    // follows. The bytes AC 02 give 44 + 2 * 128 = 300.
                    for (int shift = 0;; shift += 7) {
                        const auto byte = static_cast<unsigned char>(placed.at(at++));
                        z |= std::uint64_t{byte & 0x7fu} << shift;
                        if (!(byte & 0x80)) break;
                    }
                    // Undoes the zigzag, in which even numbers are steps up and odd ones steps
                    // down: 1 is -1, 2 is 1, 3 is -2. The step is added to the running sum.
                    units += (z & 1) ? -static_cast<std::int64_t>((z + 1) / 2) : static_cast<std::int64_t>(z / 2);
                    // A stream prints six significant digits by default, so large places come out
                    // rounded, as 5e+09.
                    std::ostringstream text;
                    text << static_cast<double>(units) / scale;
                    last = text.str();
                }
                joined += (i > 0 ? "," : "") + last;
            }
            continue;
        }
        const std::string type = spec[1];
        const std::size_t offset = std::stoul(spec[2]);
        // Fixed-width columns begin at a multiple of eight bytes, which suits the widest type,
        // f64.
        EXPECT_EQ(offset % 8, 0u) << name;
        const std::size_t width = type == "u8" ? 1 : type == "u16" ? 2 : type == "i32" ? 4 : 8;
        std::string& joined = out[name];
        const std::string& bytes = name[1] == 'z' ? details : placed;
        std::string last;
        // Here p counts the values stored and i the inserts. They drift apart as soon as an insert
        // is skipped, so the offset must be made from p.
        for (std::size_t i = 0, p = 0; i < inserts; ++i) {
            // Only inserts with a layout have a height stored; the others show as a dash, so that
            // the joined list still has one entry for each insert.
            if (name[1] == 'z' && !point.at(i)) {
                joined += i > 0 ? ",-" : "-";
                continue;
            }
            // Heights do not take this way: a point at the place of the insert before it still has
            // its own height in the column.
            if (name[1] != 'z' && same.at(i)) {
                joined += "," + last;
                continue;
            }
            EXPECT_LT(p, name[1] == 'z' ? points : places);
            const std::uint64_t v = value(bytes, offset + p++ * width, width);
            double number = static_cast<double>(v);
            // The bytes were read as unsigned, so an i32 goes through its 32-bit type to get its
            // sign back: FFFFFFFF becomes -1 and not 4294967295.
            if (type == "i32") number = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
            // An f64 is the number itself, its bits copied over and not converted, and it is not
            // divided by the scale.
            if (type == "f64") std::memcpy(&number, &v, sizeof number);
            if (type == "i32") number /= scale;
            std::ostringstream text;
            text << number;
            last = text.str();
            joined += (i > 0 ? "," : "") + last;
        }
    }
    std::string& texts = out["texts"];
    std::string text;
    // Each text ends with a line break, the last one too. Only quotes are escaped here, so a
    // backslash in a text shows as a single one in the expected strings.
    for (const char c : details.substr(text_at, text_bytes)) {
        if (c != '\n') {
            text += c == '"' ? "\\\"" : std::string(1, c);
            continue;
        }
        texts += (texts.empty() ? "\"" : ",\"") + text + "\"";
        text.clear();
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each find, so overlapping matches count as well.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(HtmlPage, StandsAloneWithTheViewerScriptInside) {
    auto drawing = hostsim::template_drawing();
    add_point(*drawing, 10, 20, 1, "1");
    const std::string page = hostsim::html_text(*drawing, "Site <1>");
    // A reverse search from position 0 can match only at the very start, so this checks how the
    // page begins.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<title>Site &lt;1&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find(std::string(hostsim::viewer_script())), std::string::npos);
    EXPECT_GT(hostsim::viewer_script().size(), 1000u);
    // The whole page is searched, the viewer script included, so even a comment in the script that
    // holds one of these strings fails the test.
    for (const char* outside : {"http:", "https:", " src=", "<link", "url(", "import "}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(HtmlPage, InsertsReferTheirBlockAndShareTheirAttributesLayout) {
    auto drawing = hostsim::template_drawing();
    // The origin: the least first point of model space's entities.
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "LINE"), Tag::of_point(10, 1000, 1999, 0), Tag::of_point(11, 1000, 1999.5, 0)});
    // Less the origin this point is at 0.5, 1.25. The origin has no height, so 7.125 stays as it
    // is.
    add_point(*drawing, 1000.5, 2000.25, 7.125, "1");
    add_point(*drawing, 1001, 2000, 0, "2");
    add_point(*drawing, 1002.125, 2001, -3, "3", "TREE \"OAK\"");
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "2DNODE"), Tag::of_point(10, 1001, 2000, 0),
                     Tag::of_real(41, 2), Tag::of_real(42, 2)});
    // Where the marker stands: its place is written once for both.
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "2DNODE"), Tag::of_point(10, 1001, 2000, 0)});
    const std::string page = hostsim::html_text(*drawing, "t");
    EXPECT_EQ(count(page, "\"name\":\"KVNODE\""), 1u) << "each block once";
    // Five inserts but four places, as only the last stands where the insert just before it does.
    // The fourth shares its place with the second, yet is written again because the third lies
    // between them.
    EXPECT_NE(page.find("\"columns\":{\"inserts\":5,\"places\":4,\"points\":3,"), std::string::npos);
    EXPECT_NE(page.find("\"origin\":[1000,1999]"), std::string::npos);
    // KVNODE's three inserts are one kind, the marker another; the labels
    // stand the same way about each point.
    EXPECT_EQ(column(page, "kinds"), "[0,1,1,0,0],[1,2,2,0,0],[1,1,1,0,0]");
    // Each entry has its label's offset from the insert and then its height, 0.2. As nothing in it
    // depends on the point itself, all three points share layout 1.
    EXPECT_EQ(column(page, "layouts"), "[[0,0.3,0.15,0.2,0,1,0,0,0],[1,0.3,-0.1,0.2,0,1,0,0,0],"
                                       "[2,0.3,-0.35,0.2,0,1,0,0,0]]");
    auto inserts = columns(page);
    EXPECT_EQ(inserts["ik"], "0,0,0,1,2");
    EXPECT_EQ(inserts["il"], "1,1,1,0,0");
    EXPECT_EQ(inserts["ip"], "0,0,0,0,1");
    EXPECT_EQ(inserts["ix"], "0.5,1,2.125,1,1");
    EXPECT_EQ(inserts["iy"], "1.25,1,2,1,1");
    EXPECT_EQ(inserts["iz"], "7.125,0,-3,-,-") << "of the points alone";
    EXPECT_EQ(inserts["texts"], "\"1\",\"5.50\",\"CURB\",\"2\",\"5.50\",\"CURB\",\"3\",\"5.50\",\"TREE \\\"OAK\\\"\"");
    // The attribute definitions give the point's fields their names.
    EXPECT_NE(page.find("\"attdefs\":[[0,\"Point number\"],[1,\"Elevation\"],[2,\"Description\"]]"),
              std::string::npos);
}

TEST(HtmlPage, PlacesTooFarApartForThirtyTwoBitsAreWrittenWhole) {
    auto drawing = hostsim::template_drawing();
    add_point(*drawing, 0, 0.25, 0, "1");
    // Neither 5e9 nor 3e9 fits a signed 32-bit integer, which ends at 2147483647, while y stays
    // small. So the columns of one page can have different types.
    add_point(*drawing, 5e9 + 0.5, 1, 3e9, "2");
    const std::string page = hostsim::html_text(*drawing, "t");
    EXPECT_NE(page.find("\"ix\":[\"f64\","), std::string::npos);
    EXPECT_NE(page.find("\"iy\":[\"dv\","), std::string::npos);
    EXPECT_NE(page.find("\"iz\":[\"f64\","), std::string::npos);
    auto inserts = columns(page);
    EXPECT_EQ(inserts["ix"], "0,5e+09");
    EXPECT_EQ(inserts["iy"], "0,1");  // no decimals for a drawing 5e9 across
    EXPECT_EQ(inserts["iz"], "0,3e+09");
    EXPECT_NE(page.find("\"places\":2,\"points\":2,"), std::string::npos);
}

TEST(HtmlPage, PlacesAreWrittenAsDifferencesWhereThoseTakeFewerBytes) {
    struct Case {
        std::vector<double> xs;
        const char* type;  // of ix
        const char* shown;
    };
    const Case cases[] = {
        // Steps up and down of one to three bytes, the last decimal's too.
        {{0, 1000, 0.001, 500.5, 500.5}, "dv", "0,1000,0.001,500.5,500.5"},
        // Steps of 2e9 units need five bytes each: four bytes a place are fewer.
        {{0, 2e9, 0, 2e9}, "i32", "0,2e+09,0,2e+09"},
    };
    for (const Case& c : cases) {
        auto drawing = hostsim::template_drawing();
        // The y rises with each point, so the repeated 500.5 is still a place of its own and is
        // written as a step of zero.
        for (std::size_t n = 0; n < c.xs.size(); ++n) add_point(*drawing, c.xs[n], static_cast<double>(n), 0, "1");
        const std::string page = hostsim::html_text(*drawing, "t");
        EXPECT_NE(page.find(std::string("\"ix\":[\"") + c.type + "\","), std::string::npos) << c.shown;
        EXPECT_EQ(columns(page)["ix"], c.shown);
    }
}

TEST(HtmlPage, ATextCannotEndTheDataOrBreakItsEncoding) {
    auto drawing = hostsim::template_drawing();
    // The literal is split after C8 because a hex escape takes in all hex digits that follow, and
    // the e of the next word is one. The single byte C8 must come out as the two UTF-8 bytes C3
    // 88.
    add_point(*drawing, 0, 0, 0, "</script><script>alert(1)</script>", "\xC8" "esma \\ & <b>");
    const std::string page = hostsim::html_text(*drawing, "t");
    EXPECT_EQ(count(page, "</script>"), 4u) << "only the page's own four script elements end";
    EXPECT_EQ(columns(page)["texts"], "\"</script><script>alert(1)</script>\",\"5.50\",\"\xC3\x88" "esma \\ & <b>\"");
    // In the JSON as well, a text cannot end its element.
    auto titled = hostsim::template_drawing();
    // A TEXT entity is written among the shapes in the JSON, not in the base64 block, so it needs
    // the escapes checked below.
    titled->append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_point(10, 0, 0, 0), Tag::of_real(40, 1),
                                          Tag::of_text(1, "</script>&")});
    const std::string shapes = hostsim::html_text(*titled, "t");
    EXPECT_EQ(count(shapes, "</script>"), 4u);
    EXPECT_NE(shapes.find("\"\\u003c/script\\u003e\\u0026\""), std::string::npos);
}

TEST(HtmlPage, OtherEntitiesAreShapesAndUndrawableBlocksNull) {
    auto drawing = hostsim::template_drawing();
    const std::int32_t loop = drawing->add_block(
        "LOOP", {Tag::of_text(0, "BLOCK"), Tag::of_text(2, "LOOP"), Tag::of_point(10, 0, 0, 0)}, {});
    // The number that add_block returned is used here as the owner, which puts the insert inside
    // the block it refers to.
    drawing->append(loop, {Tag::of_text(0, "INSERT"), Tag::of_text(2, "LOOP"), Tag::of_point(10, 1, 1, 0)});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "INSERT"), Tag::of_text(2, "LOOP"), Tag::of_point(10, 0, 0, 0)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "LINE"), Tag::of_int(62, 1), Tag::of_point(10, 0, 0, 0),
                                           Tag::of_point(11, 10, 0, 0)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "POLYLINE"), Tag::of_int(66, 1), Tag::of_int(70, 1),
                                           Tag::of_point(10, 0, 0, 0)});
    // A bulge of -1 makes the segment to the next vertex a half circle running clockwise; the flag
    // 1 in code 70 closes the polyline.
    drawing->append(hostsim::model_space, {Tag::of_text(0, "VERTEX"), Tag::of_point(10, 0, 0, 0), Tag::of_real(42, -1)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "VERTEX"), Tag::of_point(10, 10, 0, 0)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "SEQEND")});
    drawing->append(hostsim::model_space,
                    {Tag::of_text(0, "SOLID"), Tag::of_int(62, 6), Tag::of_point(10, 0, -4, 0), Tag::of_point(11, 2, -4, 0),
                     Tag::of_point(12, 0, -2, 0), Tag::of_point(13, 2, -2, 0)});
    drawing->append(hostsim::model_space, {Tag::of_text(0, "TEXT"), Tag::of_point(10, 1, 1, 0), Tag::of_real(40, 0.5),
                                           Tag::of_real(50, 90), Tag::of_text(1, "NOTE")});
    const std::string page = hostsim::html_text(*drawing, "t");
    EXPECT_NE(page.find("\"blocks\":[{\"name\":\"KVNODE\""), std::string::npos);
    EXPECT_NE(page.find("\n{\"name\":\"2DNODE\""), std::string::npos);
    EXPECT_NE(page.find(",\nnull],"), std::string::npos) << "LOOP inserts itself";
    // No insert is left to list, so the column reads as an empty string.
    EXPECT_EQ(columns(page)["ik"], "") << "nor is its insert kept";
    // The origin is the least first point (0, -4); pens: red, by layer
    // (colour 7), magenta, all on layer 0.
    EXPECT_EQ(column(page, "shapes"),
              "[0,0,0,0,4,0,10,4,0],\n[0,1,1,0,4,-1,10,4,0],\n[3,2,0,0,2,0,2,2,0,2],\n[4,1,1,5,0.5,90,1,0,0,\"NOTE\"]");
    // Pens are numbered by first use, so the TEXT, which has no colour of its own, shares pen 1
    // with the polyline.
    EXPECT_NE(page.find("\"pens\":[[1,-1,0],[7,-1,0],[6,-1,0]]"), std::string::npos);
    EXPECT_NE(page.find("\"layers\":[[\"0\",7,0]]"), std::string::npos);
    // Colour 7 is black on the light ground, white on the dark one.
    EXPECT_NE(page.find("\"palettes\":[[null,\"#ff0000\",\"#999900\""), std::string::npos);
    EXPECT_NE(page.find("\"#ff00ff\",\"#000000\""), std::string::npos);
    EXPECT_NE(page.find("\"#ff00ff\",\"#ffffff\""), std::string::npos);
}

TEST(HtmlPage, ModelSpaceInPartsKeepsEveryInsertWithItsAttributes) {
    // 12,000 points of five entities each: read in parts on several
    // threads wherever the machine has them.
    auto drawing = hostsim::template_drawing();
    std::string numbers, xs;
    for (int n = 0; n < 12000; ++n) {
        // The points fill a grid 100 wide and 120 high, the row found by integer division. No two
        // share a place, so every x is written.
        add_point(*drawing, n % 100, n / 100, 0, std::to_string(n));
        numbers += (n > 0 ? ",\"" : "\"") + std::to_string(n) + "\",\"5.50\",\"CURB\"";
        xs += (n > 0 ? "," : "") + std::to_string(n % 100);
    }
    const std::string page = hostsim::html_text(*drawing, "t");
    // The count of threads may also be 0 where the machine cannot tell it; the page is then not
    // required to have parts.
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_GE(count(page, "\"kinds\":["), 2u) << "written in parts";
    }
    auto inserts = columns(page);
    EXPECT_EQ(inserts["texts"], numbers);
    EXPECT_EQ(inserts["ix"], xs);
    // One kind and one layout in each part, counted through the parts.
    const std::size_t parts = count(page, "\"kinds\":[");
    EXPECT_EQ(inserts["ik"].substr(0, 2), "0,");
    EXPECT_EQ(inserts["ik"].substr(inserts["ik"].rfind(',') + 1), std::to_string(parts - 1));
    EXPECT_EQ(inserts["il"].substr(inserts["il"].rfind(',') + 1), std::to_string(parts));
    EXPECT_EQ(count(inserts["il"], "0"), 0u) << "every insert has its attributes";
}

}  // namespace
