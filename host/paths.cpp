// Drive C mapping of the module's fixed paths.
#include "host/paths.h"

#include <cstdlib>

namespace host {

std::string fixed_path(const std::string& windows_path) {
#if defined(_WIN32)
    return windows_path;
#else
    const bool on_drive_c = windows_path.size() >= 2 && (windows_path[0] == 'c' || windows_path[0] == 'C') &&
                            windows_path[1] == ':';
    if (!on_drive_c) return windows_path;
    const char* root = std::getenv("TAVRIN_DRIVE_C");
    // An empty variable counts as unset; otherwise "c:\data" would become "/data", at the root of
    // the file system.
    std::string mapped = (root != nullptr && *root != '\0') ? root : ".";
    std::string rest = windows_path.substr(2);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    // Keeps "c:data" from running into the directory's name: under "." it becomes "./data", and a
    // bare "c:" becomes "./".
    if (rest.empty() || rest[0] != '/') mapped += '/';
    return mapped + rest;
#endif
}

}  // namespace host
