// kvexprtz1, kvexprtz2, kvexprtz3: the selected points written to a point
// file the user names, one line per point in ascending point number, in the
// layouts PNEZD, PENZD and XYZ.
#include <optional>
#include <string>
#include <vector>

#include "export/commands.h"
#include "export/gathering.h"
#include "export/output_file.h"
#include "host/list.h"
#include "points/formats.h"
#include "points/gather.h"
#include "points/messages.h"

namespace exporting {

namespace {

// Selection, gathering, file dialog, keyword, then the file: it is opened
// only once both answers are in, and replaces an existing one only when all
// of it has been written. A dialog or keyword prompt that ends without an
// answer writes nothing and ends normally, as the imports do when their
// dialog is cancelled.
int export_points(points::Layout layout) {
    std::vector<points::PointRecord> records;
    Losses losses;
    if (const std::optional<int> end = points::gather_or_end(records, losses.skipped)) return *end;

    host::List chosen = host::new_cell(SDS_TYPE_STRING);
    if (!chosen) {
        points::fail("Unable to allocate buffer");
        return SDS_ERROR;
    }
    if (sds_getfiled("Name of file to create", nullptr, "asc", SDS_FILED_CREATE, chosen.get()) != SDS_NORMAL) {
        return SDS_NORMAL;
    }
    const auto path = chosen->restype == SDS_TYPE_STRING ? host::text_of(chosen.get()) : std::nullopt;
    if (!path || path->empty()) return SDS_NORMAL;
    chosen.reset();

    // The answer is one of the two keywords, so it fits.
    char keyword[16] = "";
    sds_initget(1, "1 2");
    if (sds_getkword("\nEnter 1 for comma delineator, or 2 for space: ", keyword, sizeof keyword) != SDS_NORMAL) {
        return SDS_NORMAL;
    }
    const points::Form form = std::string(keyword) == "1" ? points::Form::comma : points::Form::space;

    OutputFile file;
    std::string error;
    if (!file.open(*path, error)) {
        points::fail("Unable to open file %s for writing: %s", path->c_str(), error.c_str());
        return SDS_ERROR;
    }
    // A line end in a description is written as a blank; the closing notes
    // say how many descriptions held one, and how many were too long to
    // write. XYZ lines carry no description. The lines go to the file a
    // block at a time.
    points::PointLineBlock lines(file.stream());
    const points::Walk walk = points::walk_in_number_order(records, [&](const points::PointRecord& record) {
        if (layout != points::Layout::xyz) losses.count_description(record);
        if (lines.add(layout, form, record.number, record.x, record.y, record.z, record.description)) return true;
        file.write_failed();
        return false;
    });
    if (walk == points::Walk::no_memory) {
        points::fail("Unable to allocate memory for the selected points: nothing written.");
        return SDS_ERROR;  // file abandoned unreplaced as it goes out of scope
    }
    if (walk == points::Walk::complete && !lines.flush()) file.write_failed();
    if (!file.commit(error)) {
        points::fail("Unable to write file %s: %s", path->c_str(), error.c_str());
        return SDS_ERROR;
    }
    tell_losses(losses);
    return SDS_NORMAL;
}

}  // namespace

int kvexprtz1(const sds_resbuf* /*args*/) { return export_points(points::Layout::pnezd); }
int kvexprtz2(const sds_resbuf* /*args*/) { return export_points(points::Layout::penzd); }
int kvexprtz3(const sds_resbuf* /*args*/) { return export_points(points::Layout::xyz); }

}  // namespace exporting
