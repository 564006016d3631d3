// Drive C: the module's fixed paths are Windows paths ("c:\..."). On Windows
// they are used as they stand; elsewhere drive C is a folder, named by one
// setting that both products read, the environment variable TAVRIN_DRIVE_C
// (the current folder when it is unset). tavrin-host's --drive-c and the
// host's API set it for the whole process, the module loaded into it
// included.
#pragma once

#include <string>

namespace platform {

// Makes folder stand for drive C. False, doing nothing, on Windows, where
// c:\ paths name drive C itself.
bool set_drive_c(const std::string& folder);

// The path to open for path. Off Windows a path beginning with "c:" (either
// case) is placed in drive C's folder with every "\" turned into "/"; as
// on a Windows drive, a mapped path that does not exist as spelled is found
// one name at a time without regard to case (a folder DWGLIB for "dwglib"),
// and a file that does not exist yet is placed in the folder so found. Any
// other path is returned as it stands.
std::string drive_c_path(const std::string& path);

}  // namespace platform
