// DXF tag knowledge in one place: what kind of value each group code
// carries, and which codes hold the three coordinates of a point. Used by
// the drawing database, entity access and DXF reading and writing alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/codes.h"

namespace hostsim {

enum class Kind : std::uint8_t {
    text,    // strings, handles, names
    real,    // 64-bit floating point
    int16,   // 16-bit integers and flags
    int32,   // 32-bit integers
    int64,   // 64-bit integers
    point,   // three reals: x at the code, y at code + 10, z at code + 20
    marker,  // -3: start of extended data, no value
    name,    // -1, -2: entity names, made on the fly, never stored
};

// The group codes are the interface's, shared with the module.
namespace group = ::host::group;

namespace detail {

constexpr Kind kind_by_range(int code) {
    if (code == group::xdata) return Kind::marker;
    if (code == group::entity_name || code == group::first_block_entity) return Kind::name;
    if (code < 0) return Kind::text;
    if (code <= 9) return Kind::text;
    if (code <= 18) return Kind::point;
    if (code <= 59) return Kind::real;  // 20-37 y/z, 38-59 reals and angles
    if (code <= 79) return Kind::int16;
    if (code >= 90 && code <= 99) return Kind::int32;
    if (code == group::subclass || code == group::control_string || code == group::dimstyle_handle) return Kind::text;
    if (code >= 110 && code <= 112) return Kind::point;
    if (code >= 113 && code <= 149) return Kind::real;
    if (code >= 160 && code <= 169) return Kind::int64;
    if (code >= 170 && code <= 179) return Kind::int16;
    if (code == 210) return Kind::point;
    if (code >= 211 && code <= 239) return Kind::real;
    if (code >= 270 && code <= 299) return Kind::int16;
    if (code >= 300 && code <= 369) return Kind::text;
    if (code >= 370 && code <= 389) return Kind::int16;
    if (code >= 390 && code <= 399) return Kind::text;
    if (code >= 400 && code <= 409) return Kind::int16;
    if (code >= 410 && code <= 419) return Kind::text;
    if (code >= 420 && code <= 429) return Kind::int32;
    if (code >= 430 && code <= 439) return Kind::text;
    if (code >= 440 && code <= 459) return Kind::int32;
    if (code >= 460 && code <= 469) return Kind::real;
    if (code >= 470 && code <= 481) return Kind::text;
    if (code == group::comment) return Kind::text;
    if (code >= 1000 && code <= 1009) return Kind::text;
    if (code >= 1010 && code <= 1013) return Kind::point;
    if (code >= 1014 && code <= 1059) return Kind::real;
    if (code >= 1060 && code <= 1070) return Kind::int16;
    if (code == 1071) return Kind::int32;
    return Kind::text;
}

// The codes of DXF files, looked up instead of ranged: kind_of is asked for
// every tag that is stored, unpacked, read or written.
constexpr int tabled_codes = 1072;

constexpr std::array<Kind, tabled_codes> kind_table() {
    std::array<Kind, tabled_codes> kinds{};
    for (int code = 0; code < tabled_codes; ++code) kinds[static_cast<std::size_t>(code)] = kind_by_range(code);
    return kinds;
}

inline constexpr std::array<Kind, tabled_codes> kinds = kind_table();

}  // namespace detail

// The longest line of a DXF file the host reads, and the longest text a
// drawing may hold: its line, with a line end of two characters, is
// shorter. The host refuses a longer text where it comes in, so that it
// never saves a drawing it would refuse to open.
constexpr std::size_t longest_dxf_line = std::size_t{16} << 20;
constexpr std::size_t longest_text = longest_dxf_line - 2;

// The kind of value that group code carries. The y and z codes of a point
// (20 to 37, 1020 to 1033 ...) report Kind::real: they only exist in DXF
// text, where is_point_y/is_point_z tell them apart.
inline Kind kind_of(int code) {
    if (code >= 0 && code < detail::tabled_codes) return detail::kinds[static_cast<std::size_t>(code)];
    return detail::kind_by_range(code);
}

// True when code is the y (z) coordinate of the point whose code is
// code - 10 (code - 20).
bool is_point_y(int code);
bool is_point_z(int code);

// Whether the value of a 102 group opens an application's group
// ("{ACAD_REACTORS"), within which the pointers are the application's;
// "}" closes it.
inline bool opens_group(std::string_view value) {
    for (const char c : value) {
        if (c != ' ' && c != '\t') return c == '{';
    }
    return false;
}

// Whether group code holds a pointer to another object by its handle
// (soft and hard pointers and owners, 330 to 369; the plot style, 390 to
// 399; hard pointers 480 and 481), which entity lists hand over as the
// entity name of what it points at.
inline bool names_pointer(int code) {
    if (code < 330 || code > 481) return false;  // most codes, at one test
    return code <= 369 || (code >= 390 && code <= 399) || code == 480 || code == 481;
}

// One tag as the host hands it around: group code and value.
struct Tag {
    int code = 0;
    std::string text;           // Kind::text
    double real[3] = {0, 0, 0};  // Kind::real uses real[0]; Kind::point all three
    std::int64_t integer = 0;    // Kind::int16, int32, int64
    // Of a point, the coordinates its file wrote: 3, or 2 (no z, as the
    // vertices of an LWPOLYLINE), or 1 (x alone); the rest read as 0.
    std::uint8_t dims = 3;

    static Tag of_text(int code, std::string value);
    static Tag of_real(int code, double value);
    static Tag of_int(int code, std::int64_t value);
    static Tag of_point(int code, double x, double y, double z);
    static Tag of_marker();
};

using TagList = std::vector<Tag>;

struct RawTag;

// A file's tags as they stood (a table entry, an object), from begin up to
// end, as the host hands tags around: numbers read by their codes' kinds,
// a point's y and z put with its x, a value that is no number kept as 0.
TagList tags_from_raw(const RawTag* begin, const RawTag* end);

// The first tag of list with code, or nullptr. Extended data (after the -3
// marker) is not searched.
const Tag* find_tag(const TagList& list, int code);
Tag* find_tag(TagList& list, int code);

}  // namespace hostsim
