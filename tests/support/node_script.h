// Point nodes for scripts of tavrin-host: the answers to INSERT that place
// one, as a person would type them.
#pragma once

#include <string>

namespace testing_support {

// The script lines that place point node number at at ("x,y" or "x,y,z" as
// typed), the scales and rotation left at their defaults, then its
// elevation and description attributes.
inline std::string node_script(const std::string& number, const std::string& at,
                               const std::string& elevation = "0.00", const std::string& description = "") {
    return "INSERT\nKVNODE\n" + at + "\n\n\n" + number + "\n" + elevation + "\n" + description + "\n";
}

}  // namespace testing_support
