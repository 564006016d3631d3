// How a real is read from text: one rule for the point files the module
// reads and the drawings the host reads, so that a number one of them takes
// the other takes too.
#pragma once

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace host {

// Reads the real that begins at begin, before end: an optional sign, decimal
// digits with an optional decimal point and fraction, an optional exponent,
// as the formatted read "%lf" takes them, but decimal only (no hexadecimal
// form). A value beyond the largest double reads as an infinity, which the
// callers refuse; one below the smallest reads as the nearest the type
// holds (0 or a subnormal), as strtod gives it. The words inf and nan read
// as what they name, refused alike. Returns the end of the number, or
// nullptr when begin holds none. Leading white space is the caller's.
inline const char* read_real(const char* begin, const char* end, double& value) {
    const char* number = begin;
    if (number < end && *number == '+') {
        ++number;
        if (number < end && *number == '-') return nullptr;
    }
    // A real as surveys write them, digits with a decimal point and no
    // exponent, of no more digits than a double holds exactly: the digits
    // as an integer divided by a power of ten, both exact, is the correctly
    // rounded quotient, the value from_chars reads too, in a fraction of its
    // time. Anything else is from_chars's.
    {
        static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* at = number;
        const bool negative = at < end && *at == '-';
        if (negative) ++at;
        const char* const whole = at;
        unsigned long long digits = 0;
        while (at < end && *at >= '0' && *at <= '9') digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
        auto count = at - whole;
        int decimals = 0;
        if (at < end && *at == '.') {
            const char* const fraction = ++at;
            while (at < end && *at >= '0' && *at <= '9') digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
            decimals = static_cast<int>(at - fraction);
            count += decimals;
        }
        // An exponent may follow, or a digit past the fifteenth.
        if (count > 0 && count <= 15 && (at == end || (*at != 'e' && *at != 'E'))) {
            const double quotient = static_cast<double>(digits) / powers[decimals];
            value = negative ? -quotient : quotient;
            return at;
        }
    }
    double parsed = 0;
    const auto result = std::from_chars(number, end, parsed, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return nullptr;
    if (result.ec == std::errc::result_out_of_range) parsed = std::strtod(std::string(number, result.ptr).c_str(), nullptr);
    value = parsed;
    return result.ptr;
}

}  // namespace host
