// The host's real formatter: the command line's form and the DXF form of
// the same values, each exact, each reading back to the same double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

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

}  // namespace
