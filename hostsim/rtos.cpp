// Reals as sds_rtos writes them: decimal ("%.*f") or scientific ("%.*E"),
// with no sign on a value that rounds to zero.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hostsim/session.h"

namespace hostsim {

namespace {

// "%.*f" of value for the usual case, a few decimals of a moderate value:
// the value scaled and rounded to an integer, whose digits are written with
// the point put in. Exact: the scaled value is within 2^-13 of the true one
// below 2^40, so a fraction that is not within 2^-12 of a half rounds the
// same way as the exact decimal would; the rest is left to the general
// form. A value that rounds to zero gets no sign. False when not handled.
bool short_fixed(double value, int precision, char* text, std::size_t& length) {
    static const double scales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (precision > 8) return false;
    const double scaled = value * scales[precision];
    if (!(std::fabs(scaled) < 1099511627776.0)) return false;  // 2^40; also NaN
    const double below = std::floor(scaled);
    if (std::fabs(scaled - below - 0.5) < 1.0 / 4096) return false;
    const double rounded = scaled - below > 0.5 ? below + 1 : below;
    const bool negative = rounded < 0;
    auto digits = static_cast<std::uint64_t>(negative ? -rounded : rounded);
    char reversed[32];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0 || count <= precision);
    char* at = text;
    if (negative) *at++ = '-';
    for (int k = count - 1; k >= 0; --k) {
        *at++ = reversed[k];
        if (k == precision && precision > 0) *at++ = '.';
    }
    length = static_cast<std::size_t>(at - text);
    return true;
}

}  // namespace

int real_to_text(double value, int mode, int precision, char* result, std::size_t size) {
    if (result == nullptr || size == 0) return SDS_REJECT;
    if (precision < 0) precision = 0;
    if (precision > 16) precision = 16;
    if (mode != 1 && mode != 2) return SDS_REJECT;
    // Decimal mode is formatted with to_chars, which writes the same digits
    // as "%.*f" in a fraction of the time; a double has at most 309 integer
    // digits, so the local buffer always holds it.
    char text[400];
    std::size_t length = 0;
    if (mode == 2 && short_fixed(value, precision, text, length)) {
        // written
    } else if (mode == 2) {
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
        if (written.ec != std::errc()) return SDS_ERROR;
        length = static_cast<std::size_t>(written.ptr - text);
    } else {
        const int printed = std::snprintf(text, sizeof text, "%.*E", precision, value);
        if (printed < 0 || static_cast<std::size_t>(printed) >= sizeof text) return SDS_ERROR;
        length = static_cast<std::size_t>(printed);
    }
    if (length + 1 > size) return SDS_ERROR;
    std::memcpy(result, text, length);
    result[length] = '\0';
    // A value that rounds to zero shows no sign.
    if (result[0] == '-' && std::strspn(result + 1, "0.") == std::strlen(result + 1)) {
        std::memmove(result, result + 1, std::strlen(result));
    }
    return SDS_NORMAL;
}

}  // namespace hostsim
