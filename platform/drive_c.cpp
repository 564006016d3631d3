// Drive C's folder, and paths on drive C found as Windows would find them.
#include "platform/drive_c.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace platform {

#if defined(_WIN32)

bool set_drive_c(const std::string&) { return false; }

std::string drive_c_path(const std::string& path) { return path; }

#else

namespace {

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The entry of folder whose name is name but for case; the first in byte
// order when there are several, so that the same one is found each time.
// Empty when there is none.
std::string entry_ignoring_case(const std::string& folder, const std::string& name) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return {};
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view candidate = entry->d_name;
        if (same_ignoring_case(candidate, name) && (found.empty() || candidate < found)) found = candidate;
    }
    ::closedir(listing);
    return found;
}

// mapped, which lies in root, with each name after root that does not exist
// as spelled replaced by the one in its folder that differs only in case.
// A last name that is in no case there stays as spelled, in the folder
// found; mapped as it stands when an earlier one is missing.
std::string found_ignoring_case(const std::string& root, const std::string& mapped) {
    std::vector<std::string> names;
    for (std::size_t at = root.size(); at < mapped.size();) {
        const std::size_t end = std::min(mapped.find('/', at), mapped.size());
        if (end > at) names.push_back(mapped.substr(at, end - at));
        at = end + 1;
    }
    std::string path = root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string next = path + "/" + names[i];
        const bool last = i + 1 == names.size();
        if (names[i] != "." && names[i] != ".." && !exists(next)) {
            const std::string entry = entry_ignoring_case(path, names[i]);
            if (entry.empty()) return last ? next : mapped;
            next = path + "/" + entry;
        }
        path = std::move(next);
    }
    return path;
}

}  // namespace

bool set_drive_c(const std::string& folder) { return ::setenv("TAVRIN_DRIVE_C", folder.c_str(), 1) == 0; }

std::string drive_c_path(const std::string& path) {
    const bool on_drive_c = path.size() >= 2 && (path[0] == 'c' || path[0] == 'C') && path[1] == ':';
    if (!on_drive_c) return path;
    const char* setting = std::getenv("TAVRIN_DRIVE_C");
    std::string root = setting != nullptr && *setting != '\0' ? setting : ".";
    std::string rest = path.substr(2);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    const std::string mapped = root + (rest.empty() || rest[0] != '/' ? "/" : "") + rest;
    if (exists(mapped)) return mapped;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return found_ignoring_case(root, mapped);
}

#endif

}  // namespace platform
