// c:kvimprtz1 and c:kvimprtz2: import a numbered point file (PNEZD or PENZD)
// as point nodes with markers, and the symbol of every point whose
// description code the description library lists.
#include <string>

#include "host/list.h"
#include "import/commands.h"
#include "import/library.h"
#include "import/steps.h"
#include "points/formats.h"
#include "points/layout.h"

namespace importing {

namespace {

// Inserts the symbol of code at (x, y): by block name when the drawing
// defines the block, else by the symbol drawing's path, which the host
// loads. A symbol that cannot be found is the host's to report; it costs
// only that insert.
void place_symbol(const std::string& code, double x, double y, double scale) {
    host::List block(sds_tblsearch("BLOCK", code.c_str(), 0));
    const std::string path = block ? std::string() : std::string(symbol_folder) + code;
    const char* name = block ? code.c_str() : path.c_str();
    const double at[3] = {x, y, 0.0};
    sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, name, SDS_TYPE_POINT2D, at, SDS_TYPE_STRING,
                "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, "",
                SDS_TYPE_END);
}

class NumberedImport : public PointImport {
public:
    NumberedImport(points::Layout layout, int elevation_places, const DescriptionLibrary& library)
        : layout_(layout), elevation_places_(elevation_places), library_(library) {}

    points::ReadResult read(points::LineSource& source, points::Form form) override {
        return points::read_point_line(source, layout_, form, point_);
    }

    bool place(double scale, std::string& why) override {
        // A cancelled point goes on to its symbols as a placed one does:
        // their inserts are answered with a cancel too.
        if (points::place_point_node({point_.x, point_.y, point_.z}, point_.number, elevation_places_,
                                     point_.description, scale, why) == points::Placement::failed) {
            return false;
        }
        // The code decides, whatever the length of the description: a code
        // longer than a library word may be matches nothing.
        const int symbols = library_.matches(point_.code);
        for (int k = 0; k < symbols; ++k) place_symbol(point_.code, point_.x, point_.y, scale);
        return true;
    }

private:
    points::Layout layout_;
    int elevation_places_;
    const DescriptionLibrary& library_;
    points::PointLine point_;
};

int import_numbered(points::Layout layout, int elevation_places) {
    const auto library = load_description_library();
    if (!library) return SDS_ERROR;
    NumberedImport import(layout, elevation_places, *library);
    return run_import(import, {"Can't open point file. Command Terminates.", true});
}

}  // namespace

int kvimprtz1(const sds_resbuf* /*args*/) { return import_numbered(points::Layout::pnezd, 2); }

int kvimprtz2(const sds_resbuf* /*args*/) { return import_numbered(points::Layout::penzd, 3); }

}  // namespace importing
