// The host's one formatter of reals: the shortest text that reads back to
// the same double, as the command line shows it and as a DXF file holds
// it, and the fixed decimals of sds_rtos.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace hostsim {

enum class RealForm {
    // The command line's: always a decimal point, also before an exponent
    // ("1.0e+20"); "nan", "inf" and "-inf" as they are.
    shown,
    // A DXF file's: a value of at most six decimals below 1e9 in plain
    // decimals ("100000000.0", "0.000001"), any other in the shortest form,
    // a point added only where it has neither point nor exponent.
    dxf,
};

// Room put_real may take.
constexpr std::size_t real_room = 48;

namespace detail {

// Whether a word's first byte in memory is its lowest, as on every
// machine the host runs on.
inline constexpr bool endian_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// "00" to "99", for writing two decimal digits at once.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of value, below 10^9, at at, two at a time from the
// last; returns their end.
[[gnu::always_inline]] inline char* whole_at(char* at, std::uint32_t value) {
    const int digits = value < 10 ? 1
                       : value < 100 ? 2
                       : value < 1000 ? 3
                       : value < 10000 ? 4
                       : value < 100000 ? 5
                       : value < 1000000 ? 6
                       : value < 10000000 ? 7
                       : value < 100000000 ? 8
                                            : 9;
    char* const end = at + digits;
    char* digit = end;
    while (value >= 100) {
        digit -= 2;
        std::memcpy(digit, digit_pairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) std::memcpy(digit - 2, digit_pairs + 2 * value, 2);
    else digit[-1] = static_cast<char>('0' + value);
    return end;
}

// "0000" to "9999", for writing four decimal digits at once: the word of
// a number below 10^4 read whole, its first digit in its first byte.
struct FourDigits {
    char text[10000][4];
};
constexpr FourDigits four_digits_table() {
    FourDigits table{};
    for (int value = 0; value < 10000; ++value) {
        table.text[value][0] = static_cast<char>('0' + value / 1000);
        table.text[value][1] = static_cast<char>('0' + value / 100 % 10);
        table.text[value][2] = static_cast<char>('0' + value / 10 % 10);
        table.text[value][3] = static_cast<char>('0' + value % 10);
    }
    return table;
}
inline constexpr FourDigits four_digits = four_digits_table();

// The digits of value, below 10^4, at at as one word of four bytes, of
// which the first are the digits; returns their end.
[[gnu::always_inline]] inline char* short_whole_at(char* at, std::uint32_t value) {
    const int digits = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
    std::uint32_t word = 0;
    std::memcpy(&word, four_digits.text[value], sizeof word);
    word >>= 8 * (4 - digits);
    std::memcpy(at, &word, sizeof word);
    return at + digits;
}

// Coordinates and sizes mostly have a few decimals: those are written from
// an integer count of millionths, which is much faster than the general
// shortest form. Exact: value is the double nearest to the decimal written,
// because the division that checks it rounds so; and when a decimal of at
// most six places reads back to value, this finds it, as value * 10^6 is
// then within a few units in the last place of a whole number below
// 2^50. The end of the text, or nullptr when value needs the general form.
// Always inlined: a save calls it for every real it writes. at has
// real_room bytes, of which the words written take at most 20.
[[gnu::always_inline]] inline char* millionths_at(char* at, double value) {
    if (!(std::fabs(value) < 1e9) || (value == 0 && std::signbit(value))) return nullptr;
    // Rounded to a whole number of millionths as nearbyint rounds (to
    // nearest, ties to even): exact for magnitudes below 2^52, and cheaper
    // than the library call.
    const double scaled = value * 1e6;
    const double shift = std::copysign(4503599627370496.0, scaled);
    const double millionths = (scaled + shift) - shift;
    if (millionths / 1e6 != value) return nullptr;
    auto count = static_cast<std::int64_t>(millionths);
    if (count < 0) {
        *at++ = '-';
        count = -count;
    }
    const auto whole = static_cast<std::uint32_t>(count / 1000000);
    auto fraction = static_cast<std::uint32_t>(count - std::int64_t{whole} * 1000000);
    if constexpr (endian_little) {
        // The whole part and the six decimals four digits at a time, each
        // piece written as a word; the trailing zeros of the decimals then
        // dropped, counted as the zero bytes that end the word of the six
        // with '0' taken off each.
        if (whole < 10000) {
            at = short_whole_at(at, whole);
        } else if (whole < 100000000) {
            const std::uint32_t high = whole / 10000;
            at = short_whole_at(at, high);
            std::memcpy(at, four_digits.text[whole - high * 10000], 4);
            at += 4;
        } else {
            at = whole_at(at, whole);
        }
        if (fraction == 0) {
            std::memcpy(at, ".0", 2);
            return at + 2;
        }
        *at++ = '.';
        const std::uint32_t high = fraction / 100;
        std::uint32_t first = 0;
        std::uint16_t last = 0;
        std::memcpy(&first, four_digits.text[high], sizeof first);
        std::memcpy(&last, digit_pairs + 2 * (fraction - high * 100), sizeof last);
        const std::uint64_t text = first | std::uint64_t{last} << 32;
        const int trailing = __builtin_clzll(text ^ 0x0000303030303030) / 8 - 2;
        std::memcpy(at, &text, sizeof text);
        return at + 6 - trailing;
    }
    // Elsewhere two digits at a time, the trailing zeros then dropped
    // (there is a digit other than zero).
    at = whole_at(at, whole);
    *at++ = '.';
    if (fraction == 0) {
        *at++ = '0';
        return at;
    }
    std::memcpy(at + 4, digit_pairs + 2 * (fraction % 100), 2);
    fraction /= 100;
    std::memcpy(at + 2, digit_pairs + 2 * (fraction % 100), 2);
    fraction /= 100;
    std::memcpy(at, digit_pairs + 2 * fraction, 2);
    at += 6;
    while (at[-1] == '0') --at;
    return at;
}

// The general forms of put_real.
char* general_real_at(char* at, double value, RealForm form);

}  // namespace detail

// Writes value at at, which has real_room bytes, in form; returns the end.
[[gnu::always_inline]] inline char* put_real(char* at, double value, RealForm form) {
    if (form == RealForm::dxf) {
        if (char* end = detail::millionths_at(at, value)) return end;
    }
    return detail::general_real_at(at, value, form);
}

// The text of value in form, and as the host shows it: the shortest that
// reads back to the same double, always with a decimal point.
std::string real_text(double value, RealForm form);
std::string real_text(double value);

// The decimal text "%.*f" gives for value, precision digits after the
// point, with no sign on a value that rounds to zero; "%.*E" for
// scientific. False when it does not fit in size bytes with its NUL.
bool fixed_real(double value, int precision, char* text, std::size_t size);
bool scientific_real(double value, int precision, char* text, std::size_t size);

}  // namespace hostsim
