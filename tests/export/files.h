// Files for the export tests: a fresh folder per test that also stands for
// drive C, and whole-file reads.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"

namespace export_testing {

using testing_support::read_file;
using testing_support::write_file;

// A new empty folder, removed with everything in it at the end; it is made
// drive C (TAVRIN_DRIVE_C) for as long as it lives.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/tavrin-export-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
        setenv("TAVRIN_DRIVE_C", path_.c_str(), 1);
    }
    ~Folder() {
        unsetenv("TAVRIN_DRIVE_C");
        const std::string command = "rm -rf '" + path_ + "'";
        if (!path_.empty() && std::system(command.c_str()) != 0) return;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Names of the entries of the folder, sorted, "." and ".." left out.
    std::string entries() const {
        std::string names;
        std::vector<std::string> all;
        if (DIR* dir = opendir(path_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") all.push_back(name);
            }
            closedir(dir);
        }
        std::sort(all.begin(), all.end());
        for (const std::string& name : all) names += (names.empty() ? "" : " ") + name;
        return names;
    }

private:
    std::string path_;
};

inline bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

inline bool is_character_device(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace export_testing
