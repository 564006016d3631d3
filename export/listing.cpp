// listnode and listnode2: the selected points as a fixed-column report in
// the file c:\nodelist.txt, a two-line header and one line per point in
// ascending point number. Every line is preceded by a line end and none
// followed by one, so the file starts with an empty line and its last line
// has no line end.
#include "export/listing.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "export/commands.h"
#include "export/gathering.h"
#include "export/output_file.h"
#include "platform/drive_c.h"
#include "points/formats.h"
#include "points/gather.h"
#include "points/messages.h"

namespace exporting {

namespace {

constexpr const char* report_path = "c:\\nodelist.txt";

// The two reports: header lines, whether northing comes before easting,
// and the gap before the description.
struct Report {
    const char* header1;
    const char* header2;
    bool northing_first;
    const char* gap;
};

constexpr Report by_northing = {"  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION",
                                "  ----      --------      -------       ---------     -----------", true, "    "};
constexpr Report by_easting = {"  NO.       EASTING      NORTHING      ELEVATION     DESCRIPTION",
                               "  ----      -------      --------      ---------     -----------", false, "   "};

// One line of the report, after its line end: "%s%d%s%s%s%s%s%s" of the
// pads and values, the gap, and "%s" of the description, made in line.
void report_line(const Report& report, const points::PointRecord& record, const char* description,
                 std::string& line) {
    const double first = report.northing_first ? record.y : record.x;
    const double second = report.northing_first ? record.x : record.y;
    char number[16];
    const char* const number_end = std::to_chars(number, number + sizeof number, record.number).ptr;
    line.assign("\n").append(column_pad(record.number)).append(number, static_cast<std::size_t>(number_end - number));
    for (const double value : {first, second, record.z}) {
        line.append(column_pad(value)).append(column_value(value).text);
    }
    line.append(report.gap).append(description);
}

// A value of 1e10 or more: in fixed notation its column would grow by as
// many characters as it has digits (300 for 1e300), and its digits after
// the fifteenth are none of the value's.
constexpr double fixed_limit = 1e10;

// Selection and gathering, then the report file replaced whole. A cancelled
// selection leaves the file as it was and ends normally.
int list_points(const Report& report) {
    std::vector<points::PointRecord> records;
    Losses losses;
    if (const std::optional<int> end = points::gather_or_end(records, losses.skipped)) return *end;

    const std::string path = platform::drive_c_path(report_path);
    OutputFile file;
    std::string error;
    if (!file.open(path, error)) {
        points::fail("Unable to open file %s for writing: %s", path.c_str(), error.c_str());
        return SDS_ERROR;
    }
    // A line end in a description would break the report's lines: it is
    // written as a blank, and the closing notes say how many held one.
    if (file.print("\n%s", report.header1) && file.print("\n%s", report.header2)) {
        std::string line;  // kept from line to line, as is its room
        const points::Walk walk = points::walk_in_number_order(records, [&](const points::PointRecord& record) {
            const bool blanked = points::has_line_end(record.description);
            losses.count_description(record);
            report_line(report, record,
                        blanked ? points::line_ends_as_blanks(record.description).c_str() : record.description.c_str(),
                        line);
            return file.write(line);
        });
        if (walk == points::Walk::no_memory) {
            points::fail("Unable to allocate memory for the selected points: nothing written.");
            return SDS_ERROR;  // file abandoned unreplaced as it goes out of scope
        }
    }
    if (!file.commit(error)) {
        points::fail("Unable to write file %s: %s", path.c_str(), error.c_str());
        return SDS_ERROR;
    }
    tell_losses(losses);
    return SDS_NORMAL;
}

}  // namespace

const char* column_pad(double value) {
    // Thresholds fall, so the last test that holds decides.
    const char* pad = " ";
    if (value < 100000.0) pad = "  ";
    if (value < 10000.0) pad = "   ";
    if (value < 1000.0) pad = "    ";
    if (value < 100.0) pad = "     ";
    if (value < 10.0) pad = "      ";
    return pad;
}

ColumnValue column_value(double value) {
    ColumnValue shown;
    if (std::fabs(value) < fixed_limit) {
        char fixed[points::fixed_room];
        const auto size = static_cast<std::size_t>(points::put_fixed(fixed, value) - fixed);  // at most 18 here
        std::memcpy(shown.text, fixed, size);
        shown.text[size] = '\0';
    } else {
        std::snprintf(shown.text, sizeof shown.text, "%.6e", value);
    }
    return shown;
}

int listnode(const sds_resbuf* /*args*/) { return list_points(by_northing); }
int listnode2(const sds_resbuf* /*args*/) { return list_points(by_easting); }

}  // namespace exporting
