// The fixed-column listing report of listnode and listnode2.
#pragma once

namespace exporting {

// The run of spaces before a number or coordinate column of the report,
// chosen from the stored value (never from its printed text): 1 space from
// 100000 up, then 2, 3, 4, 5 below 100000, 10000, 1000, 100, and 6 below 10,
// negative values included. A point number is compared as the same value.
const char* column_pad(double value);

}  // namespace exporting
