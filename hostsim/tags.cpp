// Group code ranges and small tag helpers.
#include "hostsim/tags.h"

#include <array>

namespace hostsim {

namespace {

// Maps a group code to the kind of its value. The tests run in order and several give only an
// upper bound, so each relies on the ones above having returned: 15 fails the test for 9 and stops
// at 18 as a point, while 19 goes on to real. Codes in a gap, such as 85, fall through to text.
constexpr Kind kind_by_range(int code) {
    if (code == -3) return Kind::marker;
    // The named negative codes must come before the catch-all for negatives below, which would
    // make them text.
    if (code == -1 || code == -2) return Kind::name;
    if (code < 0) return Kind::text;
    if (code <= 9) return Kind::text;
    if (code <= 18) return Kind::point;
    if (code <= 59) return Kind::real;  // 20-37 y/z, 38-59 reals and angles
    if (code <= 79) return Kind::int16;
    if (code >= 90 && code <= 99) return Kind::int32;
    if (code == 100 || code == 102 || code == 105) return Kind::text;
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
    if (code == 999) return Kind::text;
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

// The last index is 1071, the highest code that kind_by_range gives a kind other than text.
constexpr std::array<Kind, tabled_codes> kind_table() {
    std::array<Kind, tabled_codes> kinds{};
    for (int code = 0; code < tabled_codes; ++code) kinds[static_cast<std::size_t>(code)] = kind_by_range(code);
    return kinds;
}

// Filled at compile time, so kind_of also works during the start-up of other static objects.
constexpr std::array<Kind, tabled_codes> kinds = kind_table();

}  // namespace

Kind kind_of(int code) {
    // The lower bound matters as much as the upper: -1 cast to size_t would index far past the
    // table.
    if (code >= 0 && code < tabled_codes) return kinds[static_cast<std::size_t>(code)];
    return kind_by_range(code);
}

// A y code is its point's x code plus 10, so 28 pairs with 18 and 220 with 210. The ranges mirror
// the point ranges of kind_by_range and have to change with them; kind_of itself calls these codes
// real.
bool is_point_y(int code) {
    return (code >= 20 && code <= 28) || (code >= 120 && code <= 122) || code == 220 ||
           (code >= 1020 && code <= 1023);
}

// As is_point_y, but 20 above the x code: 38 pairs with 18.
bool is_point_z(int code) {
    return (code >= 30 && code <= 38) || (code >= 130 && code <= 132) || code == 230 ||
           (code >= 1030 && code <= 1033);
}

Tag Tag::of_text(int code, std::string value) {
    Tag tag;
    tag.code = code;
    tag.text = std::move(value);
    return tag;
}

Tag Tag::of_real(int code, double value) {
    Tag tag;
    tag.code = code;
    tag.real[0] = value;
    return tag;
}

// The value is stored at full width, even for a code whose kind is int16 or int32.
Tag Tag::of_int(int code, std::int64_t value) {
    Tag tag;
    tag.code = code;
    tag.integer = value;
    return tag;
}

Tag Tag::of_point(int code, double x, double y, double z) {
    Tag tag;
    tag.code = code;
    tag.real[0] = x;
    tag.real[1] = y;
    tag.real[2] = z;
    return tag;
}

Tag Tag::of_marker() {
    Tag tag;
    tag.code = group::xdata;
    return tag;
}

// Returns the first match in list order, or null. The search ends at the xdata marker, so tags
// behind it are not found, and neither is the marker itself.
const Tag* find_tag(const TagList& list, int code) {
    for (const Tag& tag : list) {
        if (tag.code == group::xdata) break;
        if (tag.code == code) return &tag;
    }
    return nullptr;
}

Tag* find_tag(TagList& list, int code) {
    // The cast to const picks the other overload; without it this one would call itself forever.
    // Casting const away again is sound because list is not const here.
    return const_cast<Tag*>(find_tag(static_cast<const TagList&>(list), code));
}

}  // namespace hostsim
