// The module's fixed paths are Windows paths ("c:\..."). On Windows they are
// used as they stand; elsewhere drive C is a directory of its own.
#pragma once

#include <string>

namespace host {

// Maps a fixed path of the module to the path to open. Off Windows a path
// beginning with "c:" (either case) is placed under the directory named by
// TAVRIN_DRIVE_C (the current directory when unset), with every "\" turned
// into "/"; any other path is returned unchanged.
std::string fixed_path(const std::string& windows_path);

}  // namespace host
