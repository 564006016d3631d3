// What the fuzz targets share: stopping the run when a property does not
// hold, and a scratch file for an input that a loader takes from a file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// Stops the run, naming the target and the property, unless holds.
inline void require(bool holds, const char* target, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s: %s\n", target, what);
        std::abort();
    }
}

// A new empty file in /tmp, named from prefix, removed when the run ends.
class ScratchFile {
public:
    explicit ScratchFile(const char* prefix) {
        std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
        const int fd = mkstemp(&name[0]);
        require(fd >= 0, prefix, "mkstemp failed");
        close(fd);
        path_ = name;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fuzz_support
