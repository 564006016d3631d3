// Reading and writing numbers as the host shows them and files hold them.
#include "hostsim/system/format.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace hostsim {

namespace {

// The decimal digits of value written to end, four at a time from the
// last, then two; returns where they start.
char* digits_before(char* end, std::uint64_t value) {
    char* first = end;
    while (value >= 10000) {
        const std::uint64_t rest = value / 10000;
        first -= 4;
        std::memcpy(first, detail::four_digits.text[value - rest * 10000], 4);
        value = rest;
    }
    if (value >= 100) {
        first -= 2;
        std::memcpy(first, detail::digit_pairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        first -= 2;
        std::memcpy(first, detail::digit_pairs + 2 * value, 2);
    } else {
        *--first = static_cast<char>('0' + value);
    }
    return first;
}

}  // namespace

namespace detail {

namespace {

// The shortest text of a value that is no integer, at least 1 in
// magnitude, and of at most 15 significant digits, written at at; nullptr
// for any other value. No two decimals of at most 15 digits read as the
// same double, so the first count of decimals k for which an integer n
// reads back, n / 10^k being the value, gives the one shortest text; it
// ends in a digit other than zero (else fewer decimals would have read
// back), and its plain form is shorter than one with an exponent, which
// is to_chars's choice too. The division is exact rounding of exact
// operands, as reading the decimal is; the rounded product may be off by
// one, so its neighbours are tried too.
char* few_digits_at(char* at, double value) {
    static const double scales[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    constexpr double largest = 1e15;  // n below it: at most 15 digits
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1 && magnitude < largest / 10)) return nullptr;  // NaN too
    if (static_cast<double>(static_cast<std::int64_t>(magnitude)) == magnitude) return nullptr;  // an integer
    for (int decimals = 1; decimals <= 14; ++decimals) {
        const double scale = scales[decimals - 1];
        const double scaled = magnitude * scale;
        if (!(scaled < largest)) return nullptr;
        std::int64_t digits = static_cast<std::int64_t>(scaled + 0.5);
        if (static_cast<double>(digits) / scale != magnitude) {
            if (static_cast<double>(digits - 1) / scale == magnitude) {
                --digits;
            } else if (static_cast<double>(digits + 1) / scale == magnitude) {
                ++digits;
            } else {
                continue;
            }
        }
        if (digits >= 1000000000000000) return nullptr;
        // The digits from the last, two at a time; then the whole part, the
        // point and the decimals.
        char text[16];
        char* const text_end = text + sizeof text;
        const char* const first = digits_before(text_end, static_cast<std::uint64_t>(digits));
        const auto whole = static_cast<std::size_t>(text_end - first - decimals);
        if (value < 0) *at++ = '-';
        std::memcpy(at, first, whole);
        at += whole;
        *at++ = '.';
        std::memcpy(at, first + whole, static_cast<std::size_t>(decimals));
        return at + decimals;
    }
    return nullptr;
}

__extension__ typedef unsigned __int128 Wide;  // GCC's and Clang's, on every target built

// The shortest text of a value of at least 1 and below 10^15 in magnitude
// that is no integer, written at at as to_chars writes it (plain decimals,
// which are shorter than an exponent there); nullptr for any other value,
// and for one to leave to to_chars.
//
// Exact, in integers: value is m / 2^s, and the decimals that read back to
// it are those strictly between (2m - 1) / 2^(s+1) and (2m + 1) / 2^(s+1),
// its neighbours' midpoints (never a decimal of at most 16 places
// themselves here: scaled by 10^k they keep k factors of 2 of the s + 1
// they would need). A whole number lies strictly between the two scaled
// by 10^k when their quotients by 2^(s+1) differ; the fewest decimals k
// for which one does gives the shortest text (the whole part's digits are
// the same over so narrow a range), and of the numbers with k decimals
// between them, to_chars writes the one nearest value: m * 10^k / 2^s
// rounded. A value halfway between two is left to to_chars. Below 10^15
// the products stay under 2^108.
char* long_decimals_at(char* at, double value) {
    static const std::uint64_t powers[] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000,
                                           10000000000000000,
                                           100000000000000000};
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1 && magnitude < 1e15)) return nullptr;  // NaN too
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int s = 1075 - static_cast<int>(bits >> 52);  // magnitude = m / 2^s, s from 3 to 52
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    if ((m & ((std::uint64_t{1} << s) - 1)) == 0) return nullptr;  // an integer
    const std::uint64_t whole = m >> s;
    int whole_digits = 1;
    while (whole_digits < 15 && whole >= powers[whole_digits]) ++whole_digits;
    // 17 significant digits always read back: k is at most 17 less the
    // whole part's, and found from the top, as most values that get here
    // need their 16 or 17 digits (those of fewer decimals mostly go the
    // way of millionths_at).
    const int most = 17 - whole_digits;
    auto reads_back = [&](int k) {
        const Wide low = Wide{2 * m - 1} * powers[k];
        const Wide high = Wide{2 * m + 1} * powers[k];
        return (high >> (s + 1)) != (low >> (s + 1));
    };
    int k = most;
    while (k > 1 && reads_back(k - 1)) --k;
    const Wide scaled = Wide{m} * powers[k];
    std::uint64_t digits = static_cast<std::uint64_t>(scaled >> s);
    const Wide rest = scaled & ((Wide{1} << s) - 1);
    const Wide half = Wide{1} << (s - 1);
    if (rest == half) return nullptr;
    if (rest > half) ++digits;
    // digits has the whole part's digits and k more: the value is at least 1.
    char text[24];
    char* const text_end = text + sizeof text;
    const char* const first = digits_before(text_end, digits);
    const auto before_point = static_cast<std::size_t>(text_end - first - k);
    if (value < 0) *at++ = '-';
    std::memcpy(at, first, before_point);
    at += before_point;
    *at++ = '.';
    std::memcpy(at, first + before_point, static_cast<std::size_t>(k));
    return at + k;
}

}  // namespace

char* general_real_at(char* at, double value, RealForm form) {
    if (form == RealForm::shown) {
        if (char* end = few_digits_at(at, value)) return end;
    }
    if (form == RealForm::dxf) {
        if (char* end = long_decimals_at(at, value)) return end;
    }
    if (form == RealForm::shown && (std::isnan(value) || std::isinf(value))) {
        const char* text = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
        const std::size_t length = std::strlen(text);
        std::memcpy(at, text, length);
        return at + length;
    }
    // The shortest text that reads back to the same double.
    char* const start = at;
    char* end = std::to_chars(start, start + real_room - 3, value).ptr;
    char* exponent = nullptr;
    bool has_point = false;
    for (char* c = start; c != end; ++c) {
        if (*c == 'e' && exponent == nullptr) exponent = c;
        has_point = has_point || *c == '.' || (form == RealForm::dxf && *c == 'n');
    }
    if (has_point) return end;
    if (exponent == nullptr) {
        *end++ = '.';
        *end++ = '0';
    } else if (form == RealForm::shown) {
        std::memmove(exponent + 2, exponent, static_cast<std::size_t>(end - exponent));
        exponent[0] = '.';
        exponent[1] = '0';
        end += 2;
    }
    return end;
}

}  // namespace detail

std::string real_text(double value, RealForm form) {
    char text[real_room];
    return std::string(text, put_real(text, value, form));
}

std::string real_text(double value) { return real_text(value, RealForm::shown); }

namespace {

// "%.*f" of value for the usual case, a few decimals of a moderate value:
// the value scaled and rounded to an integer, whose digits are written with
// the point put in. Exact: below 2^40 the scaled value's last place is
// 2^-12 or finer, so its fraction is a whole number of last places, and it
// is within half a last place of the exact product. A fraction that is not
// a half is then on the same side of the half as the exact one. A half may
// not be: the product's rounding error, which a fused multiply-add gives
// exactly, says on which side of it the exact product lies; an exact tie is
// left to the general form, as are larger values and more places. False
// when not handled; text has room for 32 characters.
bool short_fixed(double value, int precision, char* text, std::size_t& length) {
    static const double scales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (precision > 8) return false;
    const double scaled = value * scales[precision];
    if (!(std::fabs(scaled) < 1099511627776.0)) return false;  // 2^40; also NaN
    // Its floor, from the whole part toward zero, which below 2^40 is exact.
    const auto whole_part = static_cast<double>(static_cast<std::int64_t>(scaled));
    const double below = whole_part > scaled ? whole_part - 1 : whole_part;
    const double fraction = scaled - below;  // exact
    bool up = fraction > 0.5;
    if (fraction == 0.5) {
        const double error = std::fma(value, scales[precision], -scaled);  // exact product - scaled
        if (error == 0) return false;
        up = error > 0;
    }
    // A value that rounds to zero comes out +0 here, with no sign.
    const double rounded = up ? below + 1 : below;
    const bool negative = rounded < 0;
    auto digits = static_cast<std::uint64_t>(negative ? -rounded : rounded);
    // The digits from the last, two at a time, then zeros up to the point.
    char reversed[32];
    char* const last = reversed + sizeof reversed;
    char* first = digits_before(last, digits);
    while (last - first <= precision) *--first = '0';
    const auto whole = static_cast<std::size_t>(last - first - precision);
    char* at = text;
    if (negative) *at++ = '-';
    std::memcpy(at, first, whole);
    at += whole;
    if (precision > 0) {
        *at++ = '.';
        std::memcpy(at, first + whole, static_cast<std::size_t>(precision));
        at += precision;
    }
    length = static_cast<std::size_t>(at - text);
    return true;
}

// Copies the length characters of formatted to result with a NUL, without
// the sign of a value that rounds to zero; false when size is too small.
bool copy_real(const char* formatted, std::size_t length, char* result, std::size_t size) {
    if (length + 1 > size) return false;
    std::memcpy(result, formatted, length);
    result[length] = '\0';
    if (result[0] == '-' && std::strspn(result + 1, "0.") == std::strlen(result + 1)) {
        std::memmove(result, result + 1, std::strlen(result));
    }
    return true;
}

}  // namespace

bool fixed_real(double value, int precision, char* result, std::size_t size) {
    // to_chars writes the same digits as "%.*f" in a fraction of the time; a
    // double has at most 309 integer digits, so the local buffer always
    // holds it.
    char text[400];
    std::size_t length = 0;
    // Written in place when the caller's room holds whatever it writes. No
    // sign to take off: a value that rounds to zero has none here.
    if (size >= 32) {
        if (short_fixed(value, precision, result, length)) {
            result[length] = '\0';
            return true;
        }
    } else if (short_fixed(value, precision, text, length)) {
        if (length + 1 > size) return false;
        std::memcpy(result, text, length);
        result[length] = '\0';
        return true;
    }
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (written.ec != std::errc()) return false;
    length = static_cast<std::size_t>(written.ptr - text);
    return copy_real(text, length, result, size);
}

bool scientific_real(double value, int precision, char* result, std::size_t size) {
    char text[400];
    const int printed = std::snprintf(text, sizeof text, "%.*E", precision, value);
    if (printed < 0 || static_cast<std::size_t>(printed) >= sizeof text) return false;
    return copy_real(text, static_cast<std::size_t>(printed), result, size);
}

bool parse_real(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
    while (*end == ' ' || *end == '\t') ++end;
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
        if (first == std::string::npos || !parse_real(part.substr(first), values[k])) return false;
    }
    for (int k = 0; k < 3; ++k) point[k] = values[k];
    has_z = count == 3;
    return true;
}

}  // namespace hostsim
