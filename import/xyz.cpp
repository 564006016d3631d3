// c:kvimprtxyz: import a coordinate-only point file (XYZ) as point nodes with
// markers, numbered on from the largest point number in the drawing.
#include <climits>
#include <string>

#include "import/commands.h"
#include "import/steps.h"
#include "points/formats.h"
#include "points/layout.h"
#include "points/node.h"

namespace importing {

int kvimprtxyz(const sds_resbuf* /*args*/) {
    std::int32_t number = points::largest_point_number();

    EchoOff echo;  // command echo is 1 again on every way out from here
    const double scale = insert_scale();
    const auto path = choose_point_file();
    if (!path) return SDS_NORMAL;
    InputFile file(std::fopen(path->c_str(), "r"));
    if (!file) {
        sds_printf("%s", "\nCan't open point file. Aborting command.");
        return SDS_ERROR;
    }
    sds_regapp(points::marker_app);
    const auto form = choose_form();
    if (!form) return SDS_NORMAL;

    points::LineSource source(file.get());
    SkippedLines skipped(*path);
    for (;;) {
        double x = 0;
        double y = 0;
        double z = 0;
        const points::ReadResult read = points::read_xyz_line(source, *form, x, y, z);
        if (read == points::ReadResult::end_of_file) break;
        if (read == points::ReadResult::bad_line) {
            skipped.skip(source.line);
            continue;
        }
        if (number == INT32_MAX) {
            report_stop(source.line, *path, "no point number is left after 2147483647");
            return SDS_ERROR;
        }
        ++number;
        std::string why;
        if (!points::place_point_node({x, y, z}, number, 2, "", scale, why)) {
            report_stop(source.line, *path, why);
            return SDS_ERROR;
        }
    }
    skipped.report_total();
    if (source.failed) {
        report_read_failure(source.line, *path);
        return SDS_ERROR;
    }
    file.reset();
    sds_printf("%s", "\nDone!");
    return SDS_NORMAL;
}

}  // namespace importing
