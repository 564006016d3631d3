// Shared steps of the import commands.
#include "import/steps.h"

#include <cstring>

#include "host/list.h"
#include "host/sds.h"

namespace importing {

namespace {

constexpr int group_entity_type = 0;  // entity type of an entity data list
constexpr const char* delimiter_prompt =
    "\nEnter 1 for comma delimited file, Enter 2 for space delimited file: ";

void set_command_echo(int value) {
    sds_resbuf cell{};
    cell.rbnext = nullptr;
    cell.restype = SDS_TYPE_SHORT;
    cell.resval.rint = static_cast<std::int16_t>(value);
    sds_setvar("CMDECHO", &cell);
}

// Appends a new cell after last, or nullptr when the host has none to give.
sds_resbuf* append_cell(sds_resbuf* last, int type) {
    sds_resbuf* cell = sds_newrb(type);
    if (cell != nullptr) last->rbnext = cell;
    return cell;
}

bool is_text(const sds_resbuf* cell, const char* text) {
    return cell != nullptr && cell->resval.rstring != nullptr && std::strcmp(cell->resval.rstring, text) == 0;
}

}  // namespace

EchoOff::EchoOff() { set_command_echo(0); }
EchoOff::~EchoOff() { set_command_echo(1); }

double insert_scale() {
    sds_resbuf cell{};
    if (sds_getvar("LTSCALE", &cell) != SDS_NORMAL || cell.restype != SDS_TYPE_REAL) return 1.0;
    return cell.resval.rreal;
}

std::optional<std::string> choose_point_file() {
    host::List cell = host::new_cell(SDS_TYPE_STRING);
    if (!cell) return std::nullopt;
    if (sds_getfiled("Select a point file", nullptr, "asc,txt,*", SDS_FILED_READ, cell.get()) != SDS_NORMAL)
        return std::nullopt;
    if (cell->restype != SDS_TYPE_STRING) return std::nullopt;
    return host::text_of(cell.get());
}

std::optional<points::Form> choose_form() {
    sds_initget(0, "1 2");
    // Only the first character of the answer counts; the host cuts a longer
    // answer to the buffer and always terminates it.
    char answer[64] = {};
    if (sds_getstring(0, delimiter_prompt, answer, sizeof answer) != SDS_NORMAL) return std::nullopt;
    return answer[0] == '1' ? points::Form::comma : points::Form::space;
}

void SkippedLines::skip(long line) {
    ++count_;
    if (count_ <= named)
        sds_printf("\nLine %ld of %s does not fit the layout and is skipped.", line, file_.c_str());
}

void SkippedLines::report_total() const {
    if (count_ > named) sds_printf("\n%ld lines of %s did not fit the layout and were skipped.", count_, file_.c_str());
}

void report_stop(long line, const std::string& file, const std::string& reason) {
    sds_printf("\nLine %ld of %s: %s. Command Terminates.", line, file.c_str(), reason.c_str());
}

void report_read_failure(long line, const std::string& file) {
    if (line == 0)
        sds_printf("\nCan't read point file %s. Command Terminates.", file.c_str());
    else
        sds_printf("\nCan't read point file %s after line %ld. Command Terminates.", file.c_str(), line);
}

bool place_point(const points::Point3& point, std::int32_t number, int elevation_places,
                 const std::string& description, double scale, std::string& why) {
    const auto number_text = host::real_to_text(static_cast<double>(number), 0);
    const auto elevation_text = host::real_to_text(point.z, elevation_places);
    if (!number_text || !elevation_text) {
        why = "the host could not write the point's number or elevation";
        return false;
    }

    const double node_at[3] = {point.x, point.y, point.z};
    if (sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, points::point_block, SDS_TYPE_POINT3D, node_at,
                    SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "", SDS_TYPE_STRING, "",
                    SDS_TYPE_STRING, "", SDS_TYPE_STRING, number_text->c_str(), SDS_TYPE_STRING,
                    elevation_text->c_str(), SDS_TYPE_STRING, description.c_str(), SDS_TYPE_END) != SDS_NORMAL) {
        why = "the point node could not be placed";
        return false;
    }
    const double marker_at[3] = {point.x, point.y, 0.0};
    if (sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, points::marker_block, SDS_TYPE_POINT2D,
                    marker_at, SDS_TYPE_STRING, "xyz", SDS_TYPE_REAL, scale, SDS_TYPE_STRING, "", SDS_TYPE_STRING,
                    "", SDS_TYPE_STRING, "", SDS_TYPE_END) != SDS_NORMAL) {
        why = "the marker could not be placed";
        return false;
    }

    // The marker is the last entity now; the extended data goes to it only
    // after making sure it is the 2DNODE insert.
    why = "the marker's extended data could not be attached";
    sds_name marker;
    if (sds_entlast(marker) != SDS_NORMAL) return false;
    host::List apps(sds_buildlist(SDS_TYPE_STRING, points::marker_app, SDS_TYPE_END));
    if (!apps) return false;
    host::List data(sds_entgetx(marker, apps.get()));
    if (!data) return false;
    if (!is_text(host::find_group(data.get(), group_entity_type), "INSERT") ||
        !is_text(host::find_group(data.get(), points::group_block_name), points::marker_block)) {
        why = "the last entity is not the marker just placed";
        return false;
    }
    sds_resbuf* last = data.get();
    while (last->rbnext != nullptr) last = last->rbnext;
    sds_resbuf* start = append_cell(last, points::group_xdata);
    if (start == nullptr) return false;
    sds_resbuf* app = append_cell(start, points::group_xdata_app);
    if (app == nullptr || !host::set_text(app, points::marker_app)) return false;
    sds_resbuf* text = append_cell(app, points::group_xdata_text);
    if (text == nullptr || !host::set_text(text, points::id_prefix + *number_text)) return false;
    return sds_entmod(data.get()) == SDS_NORMAL;
}

}  // namespace importing
