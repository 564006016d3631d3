// The host's real formatter: the command line's form and the DXF form of
// the same values, each exact, each reading back to the same double.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hostsim/system/format.h"

namespace {

using hostsim::RealForm;
using hostsim::real_text;

struct RealCase {
    double value;
    const char* shown;  // as the command line prints it
    const char* dxf;    // as a DXF file holds it
};

TEST(RealFormat, EachFormWritesItsOwnText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const RealCase cases[] = {
        {1.0, "1.0", "1.0"},
        {-12.5, "-12.5", "-12.5"},
        {4790.123457, "4790.123457", "4790.123457"},
        {0.1, "0.1", "0.1"},
        // Plain decimals in a file, the shortest form at the command line.
        {1e8, "1.0e+08", "100000000.0"},
        {0.000001, "1.0e-06", "0.000001"},
        // Past six decimals or 1e9 both take the shortest form; only the
        // command line puts a point before an exponent.
        {1e20, "1.0e+20", "1e+20"},
        {1.5e-7, "1.5e-07", "1.5e-07"},
        {1e9, "1.0e+09", "1e+09"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {-0.0, "-0.0", "-0.0"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
        {nan, "nan", "nan"},
        {-nan, "nan", "-nan"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(real_text(c.value, RealForm::shown), c.shown) << c.shown;
        EXPECT_EQ(real_text(c.value, RealForm::dxf), c.dxf) << c.dxf;
        if (std::isfinite(c.value)) {
            for (const RealForm form : {RealForm::shown, RealForm::dxf}) {
                const double back = std::strtod(real_text(c.value, form).c_str(), nullptr);
                EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.shown;
            }
        }
    }
}

// Values of at most six decimals below 1e9, written from their count of
// millionths: every length of the whole part and every count of trailing
// zeros gives the decimals as written, without the zeros.
TEST(RealFormat, PlainDecimalsInAFileAreTheirDigits) {
    const char* const wholes[] = {"0", "7", "42", "512", "5000", "10000", "123456", "1000000", "98765432", "999999999"};
    const char* const fractions[] = {"000000", "000001", "000010", "000500", "004000", "030000",
                                     "200000", "123456", "120000", "999999", "100000", "000120", "900000", "090000"};
    for (const char* whole : wholes) {
        for (const char* fraction : fractions) {
            for (const char* sign : {"", "-"}) {
                std::string text = std::string(sign) + whole + "." + fraction;
                const double value = std::strtod(text.c_str(), nullptr);
                while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
                if (text == "-0.0") continue;  // the value is -0.0, written apart
                EXPECT_EQ(real_text(value, RealForm::dxf), text);
            }
        }
    }
}

// The command line's form of a value is the shortest text that reads back
// to it, as to_chars writes it, with a point put in where it has none.
std::string shortest_shown(double value) {
    char text[64];
    std::string shown(text, std::to_chars(text, text + sizeof text, value).ptr);
    if (shown.find('.') != std::string::npos) return shown;
    const auto exponent = shown.find('e');
    return exponent == std::string::npos ? shown + ".0" : shown.insert(exponent, ".0");
}

// Decimals of every length of whole part and fraction, up to the 15
// digits that tell every double apart and past them, their neighbours,
// powers of ten and random doubles: the same text as the shortest form.
TEST(RealFormat, TheCommandLinesFormIsTheShortestOfEveryValue) {
    std::mt19937_64 random(20261219);
    std::vector<double> values;
    for (int whole_digits = 1; whole_digits <= 17; ++whole_digits) {
        for (int decimals = 0; decimals <= 17; ++decimals) {
            for (int n = 0; n < 200; ++n) {
                std::string text;
                for (int k = 0; k < whole_digits; ++k) text += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
                if (decimals > 0) text += '.';
                for (int k = 0; k < decimals; ++k) text += static_cast<char>('0' + random() % 10);
                if (n % 4 == 1) text.back() = '9';
                if (n % 4 == 2) text.back() = '0';
                const double value = std::strtod(text.c_str(), nullptr);
                values.insert(values.end(), {value, -value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)});
            }
        }
    }
    for (double power = 1; power < 1e17; power *= 10) {
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), power - 0.05,
                                     power + 0.5, 0.1 * power + 0.3});
    }
    for (int n = 0; n < 20000; ++n) {
        std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), -(static_cast<int>(bits % 50))));
    }
    for (const double value : values) {
        if (std::isnan(value) || std::isinf(value)) continue;
        ASSERT_EQ(real_text(value, RealForm::shown), shortest_shown(value)) << shortest_shown(value);
    }
}

// A file's form, written plainly: a value below 1e9 of at most six decimals
// that read back to it as "%.6f" writes them, less their trailing zeros;
// any other as to_chars writes its shortest text, with ".0" where it has
// neither point nor exponent.
std::string plain_dxf(double value) {
    char text[400];
    if (std::fabs(value) < 1e9 && !(value == 0 && std::signbit(value))) {
        std::snprintf(text, sizeof text, "%.6f", value);
        if (std::strtod(text, nullptr) == value) {
            std::string decimals(text);
            while (decimals.back() == '0' && decimals[decimals.size() - 2] != '.') decimals.pop_back();
            return decimals;
        }
    }
    std::string shortest(text, std::to_chars(text, text + sizeof text, value).ptr);
    return shortest.find_first_of(".en") == std::string::npos ? shortest + ".0" : shortest;
}

// What a survey's drawing holds, and what lies beside it: decimals of every
// length of whole part up to 15 digits and of 0 to 17 places, of either
// sign, their neighbours, the sums and products an attribute's offset and
// a scale make of them (mostly 16 and 17 digits), millionths halfway
// between two (ties of the rounding to millionths), powers of ten and two
// with their neighbours, the edges of 1, 1e9 and 1e15, negative zero,
// subnormal, huge and random doubles: the file's text is the plain one,
// and reads back to the same double.
TEST(RealFormat, TheFilesFormIsItsPlainRuleForEveryValue) {
    std::mt19937_64 random(20261219);
    std::vector<double> values;
    for (int whole_digits = 1; whole_digits <= 15; ++whole_digits) {
        for (int decimals = 0; decimals <= 17; ++decimals) {
            for (int n = 0; n < 100; ++n) {
                std::string text = n % 10 == 0 ? "0" : "";
                for (int k = 0; k < whole_digits && n % 10 != 0; ++k)
                    text += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
                text += '.';
                for (int k = 0; k < decimals; ++k) text += static_cast<char>('0' + random() % 10);
                if (n % 4 == 1 && decimals > 0) text.back() = '9';
                const double value = std::strtod(text.c_str(), nullptr) * (n % 3 == 0 ? -1 : 1);
                values.insert(values.end(), {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300),
                                             value + 0.3, value - 0.15, value * 1.0000001, value / 3});
            }
        }
    }
    for (int n = 0; n < 2000; ++n) {
        const double count = static_cast<double>(random() % 2000000000000) + 0.5;
        values.insert(values.end(), {count / 1e6, -count / 1e6, (count + 0.5) / 1e6});
    }
    for (double power = 1e-20; power < 1e20; power *= 10) {
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)});
    }
    for (int exponent = -60; exponent < 60; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        values.insert(values.end(), {power, power + 0.5, std::nextafter(power, 0.0), std::nextafter(power, 1e300)});
    }
    const double edges[] = {-0.0, 0.0, 1.0, 999999999.999999, 999999999.9999999, 1e9, 1e15, 999999999999999.9,
                            4503599627370495.5, 9007199254740993.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308};
    for (const double edge : edges) values.insert(values.end(), {edge, -edge});
    for (int n = 0; n < 100000; ++n) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        values.insert(values.end(), {value, std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(bits % 60))});
    }
    for (const double value : values) {
        if (std::isnan(value) || std::isinf(value)) continue;
        const std::string text = real_text(value, RealForm::dxf);
        ASSERT_EQ(text, plain_dxf(value)) << plain_dxf(value);
        const double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &value, sizeof back), 0) << text;
    }
}

}  // namespace
