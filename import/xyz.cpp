// c:kvimprtxyz: import a coordinate-only point file (XYZ) as point nodes with
// markers, numbered on from the largest point number in the drawing.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "import/commands.h"
#include "import/steps.h"
#include "points/formats.h"
#include "points/layout.h"
#include "points/messages.h"
#include "points/node.h"

namespace importing {

namespace {

class XyzImport : public PointImport {
public:
    explicit XyzImport(std::int32_t last_number) : number_(last_number) {}

    points::ReadResult read(points::LineSource& source, points::Form form) override {
        return points::read_xyz_line(source, form, x_, y_, z_);
    }

    bool place(double scale, std::string& why) override {
        if (number_ == INT32_MAX) {
            why = "no point number is left after 2147483647";
            return false;
        }
        ++number_;
        return points::place_point_node({x_, y_, z_}, number_, 2, "", scale, why) != points::Placement::failed;
    }

private:
    std::int32_t number_;  // the number of the point placed last
    double x_ = 0;
    double y_ = 0;
    double z_ = 0;
};

}  // namespace

int kvimprtxyz(const sds_resbuf* /*args*/) {
    // The numbering scan comes first, before command echo is touched.
    const std::optional<std::int32_t> largest = points::largest_point_number();
    if (!largest) {
        // Numbering from 1 would give numbers the drawing may hold already.
        points::say("The point nodes of the drawing could not be selected, so the new points cannot be "
                    "numbered. Command Terminates.");
        return SDS_ERROR;
    }
    XyzImport import(*largest);
    return run_import(import, {"Can't open point file. Aborting command.", false});
}

}  // namespace importing
