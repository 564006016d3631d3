// Fuzz target for the point file readers. The first byte picks the layout
// (PNEZD, PENZD or XYZ) and the form (comma or space); the rest is the file.
// What must hold for any file: the reading ends, taking at least one line
// per call; every point read is finite; and a point the numbered reader
// returns, written back with write_point_line, reads back as the same point
// (coordinates as written to six decimals, number, description and code).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "points/formats.h"

namespace {

void require(bool holds, const char* what) { fuzz_support::require(holds, "point file fuzz", what); }

// The value "%lf" writes for v, read back.
double as_written(double v) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", v);
    return std::strtod(text, nullptr);
}

void check_round_trip(points::Layout layout, points::Form form, const points::PointLine& point) {
    char* written = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&written, &size);
    require(out != nullptr, "open_memstream failed");
    require(points::write_point_line(out, layout, form, point.number, point.x, point.y, point.z, point.description),
            "write_point_line failed");
    std::fclose(out);

    std::FILE* in = fmemopen(written, size, "r");
    require(in != nullptr, "fmemopen failed");
    points::LineSource source(in);
    points::PointLine again;
    const points::ReadResult result = points::read_point_line(source, layout, form, again);
    std::fclose(in);
    std::free(written);

    require(result == points::ReadResult::point, "a written point does not read back");
    require(again.number == point.number, "number changed in a round trip");
    require(again.x == as_written(point.x), "x changed in a round trip");
    require(again.y == as_written(point.y), "y changed in a round trip");
    require(again.z == as_written(point.z), "z changed in a round trip");
    require(again.description == point.description, "description changed in a round trip");
    require(again.code == point.code, "code changed in a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int choice = data[0] % 6;
    const points::Layout layout = choice / 2 == 0 ? points::Layout::pnezd
                                  : choice / 2 == 1 ? points::Layout::penzd
                                                    : points::Layout::xyz;
    const points::Form form = choice % 2 == 0 ? points::Form::comma : points::Form::space;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    long line_ends = 0;
    for (char c : text) line_ends += c == '\n' || c == '\r';
    // Each call takes one line at least, so there are at most that many
    // calls before the end of the file, plus the one that finds it.
    const long most_calls = line_ends + 2;

    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (in == nullptr) return 0;  // fmemopen refuses an empty buffer
    points::LineSource source(in);
    long calls = 0;
    for (;;) {
        require(++calls <= most_calls, "the reading does not end");
        const long line_before = source.line;
        points::ReadResult result;
        if (layout == points::Layout::xyz) {
            double x = 0, y = 0, z = 0;
            result = points::read_xyz_line(source, form, x, y, z);
            if (result == points::ReadResult::point)
                require(std::isfinite(x) && std::isfinite(y) && std::isfinite(z), "a point read is not finite");
        } else {
            points::PointLine point;
            result = points::read_point_line(source, layout, form, point);
            if (result == points::ReadResult::point) {
                require(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z),
                        "a point read is not finite");
                check_round_trip(layout, form, point);
            }
        }
        if (result == points::ReadResult::end_of_file || result == points::ReadResult::wrong_encoding) break;
        require(source.line > line_before, "a read consumed no line");
    }
    std::fclose(in);
    return 0;
}
