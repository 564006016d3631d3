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
#include <memory>
#include <new>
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
    const char* gap;  // at most four blanks
    std::size_t gap_size;
};

constexpr Report by_northing = {"  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION",
                                "  ----      --------      -------       ---------     -----------", true, "    ", 4};
constexpr Report by_easting = {"  NO.       EASTING      NORTHING      ELEVATION     DESCRIPTION",
                               "  ----      -------      --------      ---------     -----------", false, "   ", 3};

// A value of 1e10 or more: in fixed notation its column would grow by as
// many characters as it has digits (300 for 1e300), and its digits after
// the fifteenth are none of the value's.
constexpr double fixed_limit = 1e10;

// The width of column_pad's run of spaces. Thresholds fall, so the last
// test that holds decides.
int pad_width(double value) {
    int width = 1;
    if (value < 100000.0) width = 2;
    if (value < 10000.0) width = 3;
    if (value < 1000.0) width = 4;
    if (value < 100.0) width = 5;
    if (value < 10.0) width = 6;
    return width;
}

// The report's lines gathered into blocks, each handed to the file in one
// write: one write a line cost as much as making the line. Every line is
// made in place, pads and values as the report's format "%s%d%s%lf%s%lf%s%lf"
// with the gap and "%s" of the description would write them.
class ReportBlocks {
public:
    // False when the block has no memory; nothing is to be written then.
    bool make() {
        block_.reset(new (std::nothrow) char[block_size + line_room]);
        at_ = block_.get();
        return block_ != nullptr;
    }

    // Adds record's line, after its line end, and writes the block when it
    // is full; false when that write failed (the file has recorded it).
    bool add(OutputFile& file, const Report& report, const points::PointRecord& record) {
        // "%s" writes to the first NUL; a description is at most
        // description_limit characters, a longer one is given as empty.
        const char* const description = record.description.c_str();
        const std::size_t description_size = std::strlen(description);
        if (description_size > points::description_limit) return add_long(file, report, record);
        char* at = at_;
        *at++ = '\n';
        at = pad(at, record.number);
        at = std::to_chars(at, at + 16, record.number).ptr;
        at = column(at, report.northing_first ? record.y : record.x);
        at = column(at, report.northing_first ? record.x : record.y);
        at = column(at, record.z);
        std::memcpy(at, report.gap, 4);
        at += report.gap_size;
        std::memcpy(at, description, description_size);
        // A line end in a description would break the report's lines: it is
        // written as a blank (and counted by the caller's losses).
        for (char* c = at; c != at + description_size; ++c) {
            if (*c == '\r' || *c == '\n') *c = ' ';
        }
        at_ = at + description_size;
        return static_cast<std::size_t>(at_ - block_.get()) < block_size || flush(file);
    }

    // Writes what the block holds; false when that failed.
    bool flush(OutputFile& file) {
        const std::string_view text(block_.get(), static_cast<std::size_t>(at_ - block_.get()));
        at_ = block_.get();
        return text.empty() || file.write(text);
    }

private:
    static constexpr std::size_t block_size = std::size_t{1} << 16;
    // The longest line: a line end, a pad and a number, three pads and
    // values (put_fixed's room each), the gap and a description.
    static constexpr std::size_t line_room = 1 + 6 + 16 + 3 * (6 + points::fixed_room) + 4 + points::description_limit;

    static char* pad(char* at, double value) {
        std::memcpy(at, "      ", 6);
        return at + pad_width(value);
    }

    static char* column(char* at, double value) {
        at = pad(at, value);
        if (std::fabs(value) < fixed_limit) return points::put_fixed(at, value);
        const ColumnValue shown = column_value(value);
        const std::size_t size = std::strlen(shown.text);
        std::memcpy(at, shown.text, size);
        return at + size;
    }

    // A description longer than a line's room (gathering gives none): the
    // line without it, the block written, then the description.
    bool add_long(OutputFile& file, const Report& report, const points::PointRecord& record) {
        points::PointRecord shorter = record;
        shorter.description.clear();
        if (!add(file, report, shorter) || !flush(file)) return false;
        std::string rest(record.description.c_str());
        for (char& c : rest) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        return file.write(rest);
    }

    std::unique_ptr<char[]> block_;
    char* at_ = nullptr;
};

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
    ReportBlocks blocks;
    if (!blocks.make()) {
        points::fail("Unable to allocate memory for the selected points: nothing written.");
        return SDS_ERROR;  // file abandoned unreplaced as it goes out of scope
    }
    if (file.print("\n%s", report.header1) && file.print("\n%s", report.header2)) {
        const points::Walk walk = points::walk_in_number_order(records, [&](const points::PointRecord& record) {
            losses.count_description(record);
            return blocks.add(file, report, record);
        });
        if (walk == points::Walk::no_memory) {
            points::fail("Unable to allocate memory for the selected points: nothing written.");
            return SDS_ERROR;  // file abandoned unreplaced as it goes out of scope
        }
        // A write that failed is recorded by the file, which commit reports.
        if (walk == points::Walk::complete) blocks.flush(file);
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
    static constexpr char spaces[] = "      ";
    return spaces + (6 - pad_width(value));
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
