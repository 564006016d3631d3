// The host's decimal conversion gives exactly the digits of "%.*f", which
// stored texts (number and elevation attributes) were made with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "host/sds.h"

namespace {

TEST(Rtos, DecimalModeMatchesPrintfToTheDigit) {
    const double values[] = {0.0, 17.0, -12.0, 10.0, 112.429, 0.005, 0.015, 2.675, 1e15, 123456789.987654321,
                             -0.004, 99.995, 2147483647.0, -2147483648.0, 1e300, 5e-324};
    for (const double value : values) {
        for (int places = 0; places <= 16; ++places) {
            char expected[512];
            std::snprintf(expected, sizeof expected, "%.*f", places, value);
            std::string want = expected;
            // A value that rounds to zero shows no sign.
            if (want[0] == '-' && want.find_first_not_of("0.", 1) == std::string::npos) want.erase(0, 1);
            char got[512];
            ASSERT_EQ(sds_rtos(value, 2, places, got, sizeof got), SDS_NORMAL) << value << " " << places;
            EXPECT_EQ(std::string(got), want) << value << " " << places;
        }
    }
}

// Values a few decimals long are written by a shortcut; those next to a
// rounding tie, and those too large for it, by the general form. Both must
// give the digits of "%.*f" to the last one.
TEST(Rtos, DecimalModeMatchesPrintfNextToEveryRoundingTie) {
    std::mt19937_64 random(20261218);
    std::uniform_int_distribution<long long> whole(-2000000000000LL, 2000000000000LL);
    std::uniform_real_distribution<double> anywhere(-1e7, 1e7);
    for (int places = 0; places <= 9; ++places) {
        const double scale = std::pow(10.0, places);
        for (int n = 0; n < 5000; ++n) {
            const double tie = (static_cast<double>(whole(random) % 100000000) + 0.5) / scale;
            const double values[] = {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300), anywhere(random),
                                     static_cast<double>(whole(random)) / 1000.0, -tie / 7.0};
            for (const double value : values) {
                char expected[512];
                std::snprintf(expected, sizeof expected, "%.*f", places, value);
                std::string want = expected;
                if (want[0] == '-' && want.find_first_not_of("0.", 1) == std::string::npos) want.erase(0, 1);
                char got[512];
                ASSERT_EQ(sds_rtos(value, 2, places, got, sizeof got), SDS_NORMAL);
                ASSERT_EQ(std::string(got), want) << value << " to " << places << " places";
            }
        }
    }
}

TEST(Rtos, RefusesABufferTooSmallAndLeavesNoPartText) {
    char small[4] = "xyz";
    EXPECT_EQ(sds_rtos(12345.0, 2, 2, small, sizeof small), SDS_ERROR);
    EXPECT_STREQ(small, "xyz");
    char fits[9];
    EXPECT_EQ(sds_rtos(12345.0, 2, 2, fits, sizeof fits), SDS_NORMAL);
    EXPECT_STREQ(fits, "12345.00");
}

}  // namespace
