// Files for the tests: whole-file reads and writes, a stream holding a text,
// a scratch folder removed at the end, drive C pointed at a folder, and a
// limit on the size of files written.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"

namespace testing_support {

// The bytes of path; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// path holding exactly text.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Whether anything, a dangling link too, stands at path.
inline bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

inline bool is_character_device(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// A stream closed when it goes out of scope.
using File = platform::InputFile;

// A temporary stream holding content, positioned at its start.
inline File stream_of(const std::string& content) {
    File file(std::tmpfile());
    std::fwrite(content.data(), 1, content.size(), file.get());
    std::rewind(file.get());
    return file;
}

// What `xmllint --noout` says of the XML file at path, with its exit
// status when that is not 0: empty when the file is well-formed.
inline std::string xmllint_complaints(const std::string& path) {
    const std::string command = "xmllint --noout '" + path + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run xmllint";
    std::string said;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, got);
    const int status = ::pclose(pipe);
    if (status != 0) said += "(xmllint exit status " + std::to_string(status) + ")";
    return said;
}

// A new empty folder under /tmp, removed with everything in it when it goes
// out of scope, however the test ends. A folder that cannot be made throws,
// so that no test writes its files somewhere else instead.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tavrin-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_.string() + "/" + name; }

    // Writes name (relative to the folder) holding exactly text, making the
    // folders on its way.
    void write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        write_file(file.string(), text);
    }
    // Empties the folder, keeping it.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
    }
    std::size_t file_count() const {
        using std::filesystem::directory_iterator;
        return static_cast<std::size_t>(std::distance(directory_iterator(path_), directory_iterator()));
    }
    // The names of the folder's entries, sorted, joined by single blanks.
    std::string entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
        return joined;
    }

private:
    std::filesystem::path path_;
};

// Makes folder stand for drive C (both products map c:\ paths by
// TAVRIN_DRIVE_C), or with no folder leaves drive C unset, until it goes
// out of scope; then the setting is as it was.
class DriveC {
public:
    DriveC() : DriveC(nullptr) {}
    explicit DriveC(const std::string& folder) : DriveC(folder.c_str()) {}
    ~DriveC() {
        if (had_)
            ::setenv("TAVRIN_DRIVE_C", saved_.c_str(), 1);
        else
            ::unsetenv("TAVRIN_DRIVE_C");
    }
    DriveC(const DriveC&) = delete;
    DriveC& operator=(const DriveC&) = delete;

private:
    explicit DriveC(const char* folder) {
        const char* before = std::getenv("TAVRIN_DRIVE_C");
        had_ = before != nullptr;
        if (had_) saved_ = before;
        if (folder != nullptr)
            ::setenv("TAVRIN_DRIVE_C", folder, 1);
        else
            ::unsetenv("TAVRIN_DRIVE_C");
    }
    bool had_ = false;
    std::string saved_;
};

// Holds the size of files this process may write to limit bytes, with the
// signal that exceeding it raises ignored, until it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace testing_support
