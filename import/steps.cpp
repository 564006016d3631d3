// Shared steps of the import commands.
#include "import/steps.h"

#include <cstring>

#include "host/list.h"
#include "host/sds.h"
#include "platform/files.h"
#include "points/messages.h"

namespace importing {

namespace {

constexpr const char* delimiter_prompt =
    "\nEnter 1 for comma delimited file, Enter 2 for space delimited file: ";

}  // namespace

EchoOff::EchoOff() {
    // A host that gives no integer cell (or none) gets the 16-bit one that
    // CMDECHO is everywhere.
    if (sds_getvar("CMDECHO", &cell_) != SDS_NORMAL ||
        (cell_.restype != SDS_TYPE_SHORT && cell_.restype != SDS_TYPE_LONG)) {
        cell_ = sds_resbuf{};
        cell_.restype = SDS_TYPE_SHORT;
    }
    set(0);
}

EchoOff::~EchoOff() { restore(); }

void EchoOff::restore() {
    if (!off_) return;
    off_ = false;
    set(1);
}

void EchoOff::set(int value) {
    cell_.rbnext = nullptr;
    if (cell_.restype == SDS_TYPE_LONG) {
        cell_.resval.rlong = value;
    } else {
        cell_.resval.rint = static_cast<std::int16_t>(value);
    }
    sds_setvar("CMDECHO", &cell_);
}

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
        points::say("Line %ld of %s does not fit the layout and is skipped.", line, file_.c_str());
}

void SkippedLines::report_total() const {
    if (count_ > named) points::say("%ld lines of %s did not fit the layout and were skipped.", count_, file_.c_str());
}

void report_stop(long line, const std::string& file, const std::string& reason) {
    points::say("Line %ld of %s: %s. Command Terminates.", line, file.c_str(), reason.c_str());
}

void report_read_failure(long line, const std::string& file) {
    if (line == 0)
        points::say("Can't read point file %s. Command Terminates.", file.c_str());
    else
        points::say("Can't read point file %s after line %ld. Command Terminates.", file.c_str(), line);
}

namespace {

// The closing of a normal end: command echo back first, then the message,
// with no line end of its own before it. The run's own messages (skipped
// lines) end with one, so that "Done!" stands on a line of its own after
// them.
int close_normally(EchoOff& echo, bool after_messages = false) {
    echo.restore();
    if (after_messages) sds_printf("%s", "\n");
    sds_printf("%s", "Done!");
    return SDS_NORMAL;
}

}  // namespace

int run_import(PointImport& import, const ImportRules& rules) {
    EchoOff echo;  // command echo is 1 again on every way out from here
    const double scale = insert_scale();
    const auto path = choose_point_file();
    if (!path) return rules.closes_on_no_answer ? close_normally(echo) : SDS_NORMAL;
    bool not_regular = false;
    InputFile file(platform::open_to_read(*path, "r", not_regular));
    if (!file) {
        if (not_regular) points::say("Point file %s is a pipe or a device, not a file.", path->c_str());
        points::say("%s", rules.cannot_open);
        return SDS_ERROR;
    }
    sds_regapp(points::marker_app);
    const auto form = choose_form();
    if (!form) return rules.closes_on_no_answer ? close_normally(echo) : SDS_NORMAL;

    points::LineSource source(file.get());
    SkippedLines skipped(*path);
    for (;;) {
        const points::ReadResult read = import.read(source, *form);
        if (read == points::ReadResult::end_of_file) break;
        if (read == points::ReadResult::wrong_encoding) {
            points::say("Point file %s is %s text, which cannot be read: save it as ANSI or UTF-8 text. "
                        "Command Terminates.",
                        path->c_str(), source.encoding);
            return SDS_ERROR;
        }
        if (read == points::ReadResult::bad_line) {
            skipped.skip(source.line);
            continue;
        }
        std::string why;
        if (!import.place(scale, why)) {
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
    return close_normally(echo, skipped.any());
}

}  // namespace importing
