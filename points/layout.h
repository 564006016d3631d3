// How a survey point lives in the drawing: a KVNODE insert with its number,
// elevation and description attributes, a 2DNODE marker insert carrying
// extended data that names the point, and the one operation that places
// them. Every reader of point nodes relies on this layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace points {

constexpr const char* point_block = "KVNODE";    // block of a point node
constexpr const char* marker_block = "2DNODE";   // block of a marker insert
constexpr const char* marker_app = "KV2DNODE";   // application of the marker's extended data
constexpr const char* id_prefix = "KV";          // point identifier = prefix + number text

struct Point3 {
    double x;
    double y;
    double z;
};

// A point number read from an attribute text the way atol reads it:
// leading white space, an optional sign, then decimal digits up to the
// first other character; no digits gives 0. A value beyond the 32-bit range
// is held at the nearest end of it (INT32_MAX or INT32_MIN), so any text has
// one defined number, and in_range says whether that is the text's own.
struct NumberRead {
    std::int32_t number;
    bool in_range;
};
NumberRead read_number(std::string_view text);

// The number alone, for readers to whom a held value is as good as any.
inline std::int32_t number_from_text(std::string_view text) { return read_number(text).number; }

enum class Placement {
    placed,     // the point node, its marker and the marker's extended data are in
    cancelled,  // the host answered an insert with a cancel: the user broke the command off
    failed,     // a step failed; the reason is in why
};

// Places the point node of one point (the KVNODE insert and its three
// attributes), then its marker insert, and attaches the marker's extended
// data. The caller has registered marker_app during its run, runs inside a
// command handler, and passes LTSCALE as scale. elevation_places is 2 or 3.
// Every host step is checked, so that the extended data goes to the 2DNODE
// insert just placed and never to another entity; what was placed before a
// failed step stays. An insert answered with a cancel places nothing: the
// marker is asked for all the same, as every insert of the command is,
// so that the host can count what it did not make, and no extended data is
// attached.
Placement place_point_node(const Point3& point, std::int32_t number, int elevation_places,
                           const std::string& description, double scale, std::string& why);

}  // namespace points
