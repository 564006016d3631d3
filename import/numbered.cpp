// c:kvimprtz1 and c:kvimprtz2: import a numbered point file (PNEZD or PENZD)
// as point nodes with markers, and the symbol of every point whose
// description code the description library lists.
#include <string>

#include "host/list.h"
#include "import/commands.h"
#include "import/library.h"
#include "import/steps.h"
#include "points/formats.h"

namespace importing {

namespace {

// Inserts the symbol of code at (x, y): by block name when the drawing
// defines the block, else by the symbol drawing's path, which the host
// loads. A symbol that cannot be found is the host's to report; it costs
// only that insert.
void place_symbol(const std::string& code, double x, double y, double scale) {
    host::List block(sds_tblsearch("BLOCK", code.c_str(), 0));
    const std::string name = block ? code : std::string(symbol_folder) + code;
    const double at[3] = {x, y, 0.0};
    sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, name.c_str(), SDS_TYPE_POINT2D, at, SDS_TYPE_STRING,
                "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, "",
                SDS_TYPE_END);
}

void print_closing() { sds_printf("%s", "\nDone!"); }

int import_numbered(points::Layout layout, int elevation_places) {
    const auto library = load_description_library();
    if (!library) return SDS_ERROR;

    EchoOff echo;  // command echo is 1 again on every way out from here
    const double scale = insert_scale();
    const auto path = choose_point_file();
    if (!path) {
        print_closing();
        return SDS_NORMAL;
    }
    InputFile file(std::fopen(path->c_str(), "r"));
    if (!file) {
        sds_printf("%s", "\nCan't open point file. Command Terminates.");
        return SDS_ERROR;
    }
    sds_regapp(points::marker_app);
    const auto form = choose_form();
    if (!form) {
        print_closing();
        return SDS_NORMAL;
    }

    points::LineSource source(file.get());
    SkippedLines skipped(*path);
    points::PointLine point;
    for (;;) {
        const points::ReadResult read = points::read_point_line(source, layout, *form, point);
        if (read == points::ReadResult::end_of_file) break;
        if (read == points::ReadResult::bad_line) {
            skipped.skip(source.line);
            continue;
        }
        std::string why;
        if (!points::place_point_node({point.x, point.y, point.z}, point.number, elevation_places, point.description, scale,
                         why)) {
            report_stop(source.line, *path, why);
            return SDS_ERROR;
        }
        // A description longer than a library word may be has no code that
        // can match.
        const int symbols = point.description.size() > points::text_limit ? 0 : library->matches(point.code);
        for (int k = 0; k < symbols; ++k) place_symbol(point.code, point.x, point.y, scale);
    }
    skipped.report_total();
    if (source.failed) {
        report_read_failure(source.line, *path);
        return SDS_ERROR;
    }
    file.reset();
    print_closing();
    return SDS_NORMAL;
}

}  // namespace

int kvimprtz1(const sds_resbuf* /*args*/) { return import_numbered(points::Layout::pnezd, 2); }

int kvimprtz2(const sds_resbuf* /*args*/) { return import_numbered(points::Layout::penzd, 3); }

}  // namespace importing
