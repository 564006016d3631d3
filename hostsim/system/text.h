// Small text helpers of the stand-in host, one of each: what counts as a
// blank, trimming a typed line or a file value, lower case of a name, the
// hex digits of a handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostsim {

// The blanks around a typed answer or a DXF value: space and tab. A line
// end is not one: lines come without theirs.
constexpr bool is_space(char c) { return c == ' ' || c == '\t'; }

// text without the blanks at either end; a view into text.
constexpr std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The value of text when it is 1 to 16 hex digits and nothing else, as a
// DXF handle is written; false, with value untouched, for any other text.
inline bool plain_hex(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 16) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        result = result << 4 | digit;
    }
    value = result;
    return true;
}

// Lower case of an ASCII name (function names are kept in lower case).
inline std::string lower(std::string_view name) {
    std::string text(name);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// text into a caller's buffer of size bytes (none: nothing written), cut
// to fit and always ended with a NUL.
inline void copy_text(std::string_view text, char* result, std::size_t size) {
    if (result == nullptr || size == 0) return;
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(result, length);
    result[length] = '\0';
}

// Whether c would act on a terminal rather than show: a control character
// other than the line feed and the tab, or DEL.
constexpr bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f;
}

// text as it may go to a terminal: each control character written as
// "\x1b" and the like, so that bytes from a file (an escape sequence in a
// drawing's group code) are shown and never act.
inline std::string without_controls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (!is_control(c)) {
            shown += c;
            continue;
        }
        constexpr char digits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(c);
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 15];
    }
    return shown;
}

// text as LISP prints a string: in double quotes, with " and \ escaped.
inline std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

// path with "." and extension after it when its file name (what follows
// its last slash or backslash) has no "." of its own, as a file dialog adds the
// extension it proposes; path as it stands otherwise.
inline std::string with_extension(const std::string& path, std::string_view extension) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.find('.') != std::string_view::npos) return path;
    return path + "." + std::string(extension);
}

}  // namespace hostsim
