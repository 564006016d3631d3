// Reading and writing numbers as the host's command line shows them.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostsim/host.h"
#include "hostsim/session.h"

namespace hostsim {

// Turns doubles into text that still looks like a real number, and parses typed numbers and
// comma-separated points strictly. Parsing reports failure through the return value and leaves the
// caller's outputs untouched.
std::string real_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest text that reads back to the same double.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, written.ptr);
    // Whole numbers gain a fraction: 3 becomes 3.0. With an exponent, the fraction goes before it,
    // so 1e+20 becomes 1.0e+20.
    if (text.find_first_of(".e") == std::string::npos) return text + ".0";
    const auto exponent = text.find('e');
    if (exponent != std::string::npos && text.find('.') == std::string::npos) text.insert(exponent, ".0");
    return text;
}

bool parse_real(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(start, &end);
    // Rejects text with no number, out-of-range values such as 1e999, and the words inf and nan,
    // which strtod accepts.
    if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Only trailing blanks may follow the number, so "2.5 " passes and "2.5x" fails.
    if (*end != '\0') return false;
    value = parsed;
    return true;
}

bool parse_point(const std::string& text, double point[3], bool& has_z) {
    std::string parts[3];
    int count = 0;
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        // A fourth part is refused here, before it could be stored past the end of parts.
        if (count == 3) return false;
        parts[count++] = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (count < 2) return false;
    double values[3] = {0, 0, 0};
    for (int k = 0; k < count; ++k) {
        std::string part = parts[k];
        const auto first = part.find_first_not_of(" \t");
        // Empty or blank parts fail, so "1,2," is rejected rather than read as two coordinates.
        if (first == std::string::npos || !parse_real(part.substr(first), values[k])) return false;
    }
    // Copied only after every part has parsed. For "1,2" the point is 1, 2, 0 and has_z is false.
    for (int k = 0; k < 3; ++k) point[k] = values[k];
    has_z = count == 3;
    return true;
}

}  // namespace hostsim
