// Strings of points: which points of a line code are joined, in which order,
// into one line. What the crew typed decides first (a string number, B, E,
// CL); where it says nothing, the geometry does.
//
// The rule for the points of one code without a string number, taken in
// point-number order: a point joins the open string it continues best, and
// starts a new string when none fits. A string fits when its last point is
// within reach of the point and, once it has a direction, the point lies
// ahead of it, turning less than 60 degrees from the direction the string
// is heading (its last step turned by as much as that step turned from the
// one before, so that curves are followed); of those that fit, the one with
// the shortest step plus twice the distance off that heading wins, and a
// string of one point, which has no heading yet, counts its step three
// times. A string is left to one of the next four shots of its code when
// that shot continues it better and fits no other string better: the crew
// shoots across the road, and the point that continues a string may come a
// few shots later. A string's first steps are taken on distance alone, so a point
// that fits no string may take apart a string shot across the road: one of
// at most four points, none typed, that are the last shots of its code. The
// point joins the nearest of them within reach, and each of the others
// starts a string of its own. That is how the shots across the road at the
// first station (left edge, right edge) become strings along it as soon as
// the next station comes. A
// string stays open until the crew has shot so many other points of line
// codes since its last point that it was plainly left behind.
//
// The reach and that count are derived from the data: a first pass with a
// wide reach (four times the distance that three in four steps from one
// point of a code to the next in number order stay within) gives the steps
// the crew took along its strings; the reach is two and a half times the
// median step and the count four times the median number of points of line
// codes shot from one point of a string to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linework/library.h"

namespace linework {

// One point of a line code.
struct LinePoint {
    std::int32_t number = 0;
    double x = 0, y = 0, z = 0;
    int code = -1;     // place of its code in the line library
    long string = -1;  // the string number typed after the code, -1 when none
    Mark mark = Mark::none;
};

// One string: the points it joins, in order.
struct LineString {
    int code = -1;
    long string = -1;     // the typed string number, -1 for a string of the geometry
    bool closed = false;  // CL: closed back to its first point
    bool typed = false;   // the crew typed its number, or B, E or CL at one of its points
    std::vector<std::uint32_t> points;  // places in the points given
};

struct Reach {
    double distance = 0;    // the longest step between two shots of one string
    std::size_t shots = 0;  // a string left this many points of line codes ago is closed; 0: never
};

// The reach derived from points (ascending numbers, each number once).
// distance 0 when no two points of one code are apart.
Reach derive_reach(const std::vector<LinePoint>& points);

// The strings of points (ascending numbers, each number once), in the order
// of their codes and then of their first points. Every point is in exactly
// one string; a point that joined no other is a string of one point.
std::vector<LineString> find_strings(const std::vector<LinePoint>& points, const Reach& reach);

}  // namespace linework
