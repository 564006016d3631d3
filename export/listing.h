// The fixed-column listing report of listnode and listnode2.
#pragma once

namespace exporting {

// The run of spaces before a number or coordinate column of the report,
// chosen from the stored value (never from its printed text): 1 space from
// 100000 up, then 2, 3, 4, 5 below 100000, 10000, 1000, 100, and 6 below 10,
// negative values included. A point number is compared as the same value.
const char* column_pad(double value);

// A coordinate as its column shows it: "%lf" (fixed, six decimals), or for
// a value of 1e10 or more either way "%.6e" (1.000000e+300), 12 to 14
// characters, so that a value no survey holds keeps its column about as
// wide as the others.
struct ColumnValue {
    char text[32];
};
ColumnValue column_value(double value);

}  // namespace exporting
