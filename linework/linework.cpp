// c:kvlinetz: the linework of the selected points. The points of every code
// the line library lists are joined into strings (linework/strings.h), and
// each string of two or more points is drawn as a polyline on its code's
// layer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/list.h"
#include "linework/commands.h"
#include "linework/draw.h"
#include "linework/library.h"
#include "linework/strings.h"
#include "platform/drive_c.h"
#include "points/gather.h"
#include "points/messages.h"

namespace linework {

namespace {

// The points of line codes among records, in ascending number. A number
// that two or more of them bear, or none (0 or below), gives no order: those
// points are left out, each number named, and counted in left_out.
std::vector<LinePoint> line_points(const LineLibrary& library, const std::vector<points::PointRecord>& records,
                                   long& left_out) {
    std::vector<LinePoint> found;
    found.reserve(records.size());
    long unnumbered = 0;
    // Taken in the order of the selection, which gathering stores from the
    // last: a drawing mostly holds its points in the order they were
    // imported, and so in number order. Points of one number join no string,
    // so their order among themselves tells nothing.
    for (auto at = records.rbegin(); at != records.rend(); ++at) {
        const points::PointRecord& record = *at;
        const LineCode code = line_code_of(library, record.description);
        if (code.code < 0) continue;
        if (record.number < 1) {
            ++unnumbered;
            continue;
        }
        found.push_back({record.number, record.x, record.y, record.z, code.code, code.string, code.mark});
    }
    if (unnumbered > 0) {
        points::say("%ld point%s of line codes %s no number above 0 and join%s no string.", unnumbered,
                    unnumbered == 1 ? "" : "s", unnumbered == 1 ? "has" : "have", unnumbered == 1 ? "s" : "");
    }
    const auto by_number = [](const LinePoint& a, const LinePoint& b) { return a.number < b.number; };
    if (!std::is_sorted(found.begin(), found.end(), by_number))
        std::stable_sort(found.begin(), found.end(), by_number);
    std::vector<LinePoint> kept;
    kept.reserve(found.size());
    long named = 0;
    for (std::size_t k = 0; k < found.size();) {
        std::size_t same = k + 1;
        while (same < found.size() && found[same].number == found[k].number) ++same;
        if (same - k == 1) {
            kept.push_back(found[k]);
        } else if (++named <= points::messages_named) {
            points::say("Point number %ld is borne by %zu points of line codes: they join no string.",
                        static_cast<long>(found[k].number), same - k);
        }
        if (same - k > 1) left_out += static_cast<long>(same - k);
        k = same;
    }
    if (named > points::messages_named) points::say("%ld point numbers are borne by more than one point.", named);
    left_out += unnumbered;
    return kept;
}

// Names the codes of the library that no point bears, in one message.
void name_codes_without_points(const LineLibrary& library, const std::vector<LinePoint>& points) {
    std::vector<bool> used(library.styles.size(), false);
    for (const LinePoint& p : points) used[static_cast<std::size_t>(p.code)] = true;
    std::string names;
    long count = 0;
    for (std::size_t k = 0; k < used.size(); ++k) {
        if (used[k]) continue;
        if (++count <= points::messages_named) names += (names.empty() ? "" : ", ") + library.styles[k].code;
    }
    if (count == 0) return;
    if (count > points::messages_named) names += " and " + std::to_string(count - points::messages_named) + " more";
    points::say("No point bears the code%s %s of the line library.", count == 1 ? "" : "s", names.c_str());
}

// "12.5": a distance as the prompt offers it.
std::string distance_text(double distance) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", distance);
    std::string shown(text);
    while (shown.size() > 1 && shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

// Asks for the longest step between two shots of one string, offering the
// one derived from the data. nullopt when the user cancelled, or when the
// host could not ask (said here).
std::optional<double> ask_reach(double derived) {
    const std::string prompt = "\nLongest step between two shots of one string <" + distance_text(derived) + ">: ";
    for (;;) {
        char answer[256] = {};
        const int asked = sds_getstring(0, prompt.c_str(), answer, sizeof answer);
        if (asked == SDS_CANCEL) return std::nullopt;
        if (asked != SDS_NORMAL) {
            points::say("The longest step could not be asked for: no lines drawn.");
            return std::nullopt;
        }
        if (answer[0] == '\0') return derived;
        char* end = nullptr;
        const double value = std::strtod(answer, &end);
        if (end != answer && *end == '\0' && std::isfinite(value) && value > 0) return value;
        points::say("A distance above 0, or Enter for %s.", distance_text(derived).c_str());
    }
}

// The name of a string in a message: "EP2", or "of EP at point 40".
std::string string_name(const LineLibrary& library, const std::vector<LinePoint>& points, const LineString& string) {
    const std::string& code = library.styles[static_cast<std::size_t>(string.code)].code;
    if (string.string >= 0) return code + std::to_string(string.string);
    return "of " + code + " at point " + std::to_string(points[string.points.front()].number);
}

}  // namespace

int kvlinetz(const sds_resbuf* /*args*/) {
    const auto library = load_line_library(platform::drive_c_path(line_library_path));
    if (!library) return SDS_ERROR;
    std::vector<points::PointRecord> records;
    points::Skipped skipped;
    if (const std::optional<int> end = points::gather_or_end(records, skipped)) return *end;
    points::say_skipped(skipped);

    long alone = 0;
    const std::vector<LinePoint> points = line_points(*library, records, alone);
    records.clear();
    records.shrink_to_fit();
    name_codes_without_points(*library, points);
    if (points.empty()) {
        points::say("None of the points selected has a code of the line library: no lines drawn.");
        return SDS_NORMAL;
    }
    Reach reach = derive_reach(points);
    const std::optional<double> chosen = ask_reach(reach.distance > 0 ? reach.distance : 1.0);
    if (!chosen) return SDS_NORMAL;
    reach.distance = *chosen;
    const std::vector<LineString> strings = find_strings(points, reach);

    long drawn = 0, codes = 0, joined = 0, single_named = 0;
    int last_code = -1;
    bool layer_ok = false;
    HostState kept;
    for (const LineString& string : strings) {
        if (string.points.size() < 2) {
            ++alone;
            if (string.typed && ++single_named <= points::messages_named) {
                points::say("The string %s has no other point: no line is drawn for it.",
                            string_name(*library, points, string).c_str());
            }
            continue;
        }
        const LineStyle& style = library->styles[static_cast<std::size_t>(string.code)];
        if (string.code != last_code) {
            last_code = string.code;
            layer_ok = use_layer(style);
            if (!layer_ok) points::say("Layer %s could not be used: the lines of %s are not drawn.",
                                       style.layer.c_str(), style.code.c_str());
            else ++codes;
        }
        if (!layer_ok) {
            alone += static_cast<long>(string.points.size());
            continue;
        }
        const int result = draw_string(points, string, style.flat);
        if (result == SDS_CANCEL) {
            points::say("Cancelled: %ld line%s drawn before.", drawn, drawn == 1 ? "" : "s");
            return SDS_NORMAL;
        }
        if (result != SDS_NORMAL) {
            points::fail("The host did not draw the string %s: the linework stops there, %ld line%s drawn.",
                         string_name(*library, points, string).c_str(), drawn, drawn == 1 ? "" : "s");
            return SDS_ERROR;
        }
        ++drawn;
        joined += static_cast<long>(string.points.size());
    }
    if (single_named > points::messages_named)
        points::say("%ld strings had no other point.", single_named);
    points::say("Joined %ld point%s into %ld string%s of %ld code%s; %ld point%s of line codes joined no string.",
                joined, joined == 1 ? "" : "s", drawn, drawn == 1 ? "" : "s", codes, codes == 1 ? "" : "s", alone,
                alone == 1 ? "" : "s");
    return SDS_NORMAL;
}

}  // namespace linework
