// listnode and listnode2: the selected points as a fixed-column report in
// the file c:\nodelist.txt, a two-line header and one line per point in
// ascending point number. Every line is preceded by a line end and none
// followed by one, so the file starts with an empty line and its last line
// has no line end.
#include "export/listing.h"

#include <cmath>
#include <cstdio>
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

// The two reports: header lines, and whether northing comes before easting.
struct Report {
    const char* header1;
    const char* header2;
    bool northing_first;
    const char* line_format;  // pads and values, then the gap and the description
};

constexpr Report by_northing = {"  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION",
                                "  ----      --------      -------       ---------     -----------", true,
                                "\n%s%d%s%s%s%s%s%s    %s"};
constexpr Report by_easting = {"  NO.       EASTING      NORTHING      ELEVATION     DESCRIPTION",
                               "  ----      -------      --------      ---------     -----------", false,
                               "\n%s%d%s%s%s%s%s%s   %s"};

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
        const points::Walk walk = points::walk_in_number_order(records, [&](const points::PointRecord& record) {
            const double first = report.northing_first ? record.y : record.x;
            const double second = report.northing_first ? record.x : record.y;
            const bool blanked = points::has_line_end(record.description);
            losses.count_description(record);
            return file.print(report.line_format, column_pad(record.number), static_cast<int>(record.number),
                              column_pad(first), column_value(first).text, column_pad(second),
                              column_value(second).text, column_pad(record.z), column_value(record.z).text,
                              blanked ? points::line_ends_as_blanks(record.description).c_str()
                                      : record.description.c_str());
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
    std::snprintf(shown.text, sizeof shown.text, std::fabs(value) < fixed_limit ? "%f" : "%.6e", value);
    return shown;
}

int listnode(const sds_resbuf* /*args*/) { return list_points(by_northing); }
int listnode2(const sds_resbuf* /*args*/) { return list_points(by_easting); }

}  // namespace exporting
