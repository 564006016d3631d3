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
    double parsed = 0;
    const auto result = std::from_chars(number, end, parsed, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return nullptr;
    if (result.ec == std::errc::result_out_of_range) parsed = std::strtod(std::string(number, result.ptr).c_str(), nullptr);
    value = parsed;
    return result.ptr;
}

}  // namespace host
