// c:kvimprtxyz: import a coordinate-only point file (XYZ) as point nodes with
// markers, numbered on from the largest point number in the drawing.
#include <climits>
#include <cstdint>
#include <string>

#include "import/commands.h"
#include "import/steps.h"
#include "points/formats.h"
#include "points/layout.h"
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
        return points::place_point_node({x_, y_, z_}, number_, 2, "", scale, why);
    }

private:
    std::int32_t number_;  // the number of the point placed last
    double x_ = 0;
    double y_ = 0;
    double z_ = 0;
};

}  // namespace

int kvimprtxyz(const sds_resbuf* /*args*/) {
    XyzImport import(points::largest_point_number());
    return run_import(import, {"Can't open point file. Aborting command.", false});
}

}  // namespace importing
