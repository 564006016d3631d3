// Comparing tag lists in tests: every code, text, integer and the bytes of
// every real, so that -0.0 and 0.0 or two NaNs tell apart.
#pragma once

#include <cstring>

#include "hostsim/drawing/tags.h"

namespace testing_support {

inline bool same_tags(const hostsim::TagList& a, const hostsim::TagList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].code != b[k].code || a[k].text != b[k].text || a[k].integer != b[k].integer) return false;
        if (std::memcmp(a[k].real, b[k].real, sizeof a[k].real) != 0) return false;
    }
    return true;
}

}  // namespace testing_support
