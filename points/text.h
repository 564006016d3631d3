// The one white-space rule of the module's readers: the characters that a
// formatted read skips and that atol passes over, in the C locale.
#pragma once

namespace points {

// Blank, tab, line feed, carriage return, vertical tab, form feed.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace points
