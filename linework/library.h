// The line library: the codes whose points are joined into lines, each with
// the layer, colour and linetype its lines get and whether they are drawn in
// 3D or flat. It lives beside the description library and is read afresh at
// the start of every run of the linework command.
//
// One code a line, five words separated by blanks or tabs:
//
//     ; code     layer      colour  linetype    3D or 2D
//     EP         EDGE-PAVE  1       CONTINUOUS  3D
//     CL         CENTRE     2       DASHED      2D
//
// Letter case does not count in codes. A line that is empty or begins with
// ";" or "#" says nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace linework {

constexpr const char* line_library_path = "c:\\vurovi\\dwglib\\kvlines.lbr";

struct LineStyle {
    std::string code;      // upper case
    std::string layer;     // the layer its lines are drawn on
    int colour = 7;        // 1 to 255, the layer's colour when the command makes it
    std::string linetype;  // the layer's linetype when the command makes it
    bool flat = false;     // 2D: the lines are drawn in plan, at elevation 0
};

struct LineLibrary {
    std::vector<LineStyle> styles;               // in file order, one per code
    std::unordered_map<std::string, int> index;  // upper-case code -> place in styles

    // The place of code (any case) in styles, or -1.
    int find(std::string_view code) const;
};

// Reads the library file at path. A line that makes no sense, or repeats a
// code, is named with its line number and left out. When the file cannot be
// opened or read, says "Can't open line library. Command Terminates." and
// gives nothing.
std::optional<LineLibrary> load_line_library(const std::string& path);

// The line code of a description and what the crew typed after it: the
// first word names a code of library, whole or followed by digits that
// number a string of its own (EP2); a second word B begins a string, E ends
// it, CL closes it to its first point.
enum class Mark : unsigned char { none, begin, end, close };
struct LineCode {
    int code = -1;     // place in the library, -1: no line code
    long string = -1;  // the digits after the code, -1 when none
    Mark mark = Mark::none;
};
LineCode line_code_of(const LineLibrary& library, std::string_view description);

}  // namespace linework
