// Reading the line library, one line a code, and the line code of a point's
// description.
#include "linework/library.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "points/formats.h"
#include "points/messages.h"
#include "points/text.h"

namespace linework {

namespace {

// Changes a to z only, whatever the locale; other bytes pass unchanged. Codes are stored and
// looked up through this same function, so both sides agree.
std::string upper_text(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// The words of line, split at blanks and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
    // The words are views into line, good only while its text stays unchanged; style_of copies
    // what it keeps.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && points::is_space(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !points::is_space(line[at])) ++at;
        // Blanks at the end of a line leave start at the end of the text, and no empty word is
        // added. Every word therefore has a first character.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// Up to two first words of text, split as words_of splits; how many it has,
// up to two. For the description of every point, with no list made.
std::size_t first_words(std::string_view text, std::string_view (&words)[2]) {
    std::size_t count = 0, at = 0;
    while (count < 2) {
        while (at < text.size() && points::is_space(text[at])) ++at;
        if (at == text.size()) break;
        const std::size_t start = at;
        while (at < text.size() && !points::is_space(text[at])) ++at;
        words[count++] = text.substr(start, at - start);
    }
    return count;
}

// Whether word is upper (upper case), letter case aside.
bool same_letters(std::string_view word, std::string_view upper) {
    // Equal sizes are needed before the loop, which indexes upper by positions in word.
    if (word.size() != upper.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const char c = word[k] >= 'a' && word[k] <= 'z' ? static_cast<char>(word[k] - 'a' + 'A') : word[k];
        if (c != upper[k]) return false;
    }
    return true;
}

// Layer and linetype names as hosts take them: 1 to 255 characters, none
// of those that hosts keep for lists, wild cards and paths.
bool is_table_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    for (const char c : name) {
        // The cast keeps bytes above 127 from counting as negative, and so as control characters,
        // where char is signed.
        if (static_cast<unsigned char>(c) < 32 || std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// The style of one line's words; the reason in why when they make none.
std::optional<LineStyle> style_of(const std::vector<std::string_view>& words, std::string& why) {
    // A sixth word refuses the line as well, so a layer name cannot contain blanks and a remark
    // cannot follow the 3D or 2D.
    if (words.size() != 5) {
        why = "it needs five words: a code, a layer, a colour (1 to 255), a linetype, and 3D or 2D";
        return std::nullopt;
    }
    LineStyle style;
    style.code = upper_text(words[0]);
    if (style.code.size() > points::text_limit) {
        why = "the code is longer than 32 characters";
        return std::nullopt;
    }
    if (!is_table_name(words[1])) {
        why = "\"" + std::string(words[1]) + "\" cannot name a layer";
        return std::nullopt;
    }
    style.layer = std::string(words[1]);
    // strtol needs text that ends in a null, which a view into the line does not promise.
    const std::string colour(words[2]);
    char* end = nullptr;
    const long value = std::strtol(colour.c_str(), &end, 10);
    // Refuses text without a number, such as "red", and a number with something after it, such as
    // "12x". A number too large for a long comes back as the limit of long and fails the range
    // test.
    if (end == colour.c_str() || *end != '\0' || value < 1 || value > 255) {
        why = "the colour \"" + colour + "\" is not a number from 1 to 255";
        return std::nullopt;
    }
    style.colour = static_cast<int>(value);
    if (!is_table_name(words[3])) {
        why = "\"" + std::string(words[3]) + "\" cannot name a linetype";
        return std::nullopt;
    }
    style.linetype = upper_text(words[3]);
    const std::string kind = upper_text(words[4]);
    if (kind != "3D" && kind != "2D") {
        why = "the last word is \"" + std::string(words[4]) + "\", not 3D or 2D";
        return std::nullopt;
    }
    style.flat = kind == "2D";
    return style;
}

}  // namespace

// Takes the code in any case, because the keys of index are upper case.
int LineLibrary::find(std::string_view code) const {
    const auto found = index.find(upper_text(code));
    return found == index.end() ? -1 : found->second;
}

std::optional<LineLibrary> load_line_library(const std::string& path) {
    platform::InputFile file(std::fopen(path.c_str(), "r"));
    if (!file) {
        points::say("Can't open line library. Command Terminates.");
        return std::nullopt;
    }
    LineLibrary library;
    points::LineSource source(file.get());
    long refused = 0;
    while (points::next_line(source)) {
        const std::vector<std::string_view> words = words_of(source.text);
        // The test for no words comes first, as words[0] exists only after it. A remark is told by
        // the first character after any leading blanks.
        if (words.empty() || words[0][0] == ';' || words[0][0] == '#') continue;
        std::string why;
        std::optional<LineStyle> style = style_of(words, why);
        // The first line with a code wins; a later one is refused like a malformed line, which
        // keeps one style per code.
        if (style && library.index.count(style->code) != 0) {
            why = "the code " + style->code + " is listed already";
            style.reset();
        }
        if (!style) {
            // Every refused line is counted, but only the first messages_named are named; the
            // total is said after the loop when there were more.
            if (++refused <= points::messages_named)
                points::say("Line library line %ld is left out: %s.", source.line, why.c_str());
            continue;
        }
        // The size before push_back is the place the style is about to take. The index entry is
        // made first because the move on the next line empties style->code.
        library.index.emplace(style->code, static_cast<int>(library.styles.size()));
        library.styles.push_back(std::move(*style));
    }
    // Tested after the loop, so a read that fails partway gives no library at all, not the lines
    // read until then.
    if (source.failed || source.encoding != nullptr) {
        points::say("Can't open line library. Command Terminates.");
        return std::nullopt;
    }
    if (refused > points::messages_named) points::say("%ld lines of the line library were left out.", refused);
    return library;
}

// The whole first word is tried before its digits are split off, so a library that lists EP2 as a
// code takes "EP2" as that code, with string left at -1.
LineCode line_code_of(const LineLibrary& library, std::string_view description) {
    LineCode found;
    std::string_view words[2];
    const std::size_t count = first_words(description, words);
    if (count == 0 || library.styles.empty()) return found;
    std::string_view word = words[0];
    found.code = library.find(word);
    if (found.code < 0) {
        // Steps back over the digits at the end: for "EP2" digits goes from 3 to 2, leaving the
        // code "EP" and the number "2".
        std::size_t digits = word.size();
        while (digits > 0 && word[digits - 1] >= '0' && word[digits - 1] <= '9') --digits;
        // Up to nine digits: a number a long holds anywhere.
        if (digits == 0 || digits == word.size() || word.size() - digits > 9) return found;
        found.code = library.find(word.substr(0, digits));
        if (found.code < 0) return found;
        // Leading zeros do not count: EP02 and EP2 name the same string. EP0 is string 0, a
        // numbered one, as only a value below 0 means none.
        found.string = std::strtol(std::string(word.substr(digits)).c_str(), nullptr, 10);
    }
    // Any other second word leaves the mark at none and the code still counts; words after the
    // second are not looked at.
    if (count >= 2) {
        if (same_letters(words[1], "B")) found.mark = Mark::begin;
        else if (same_letters(words[1], "E")) found.mark = Mark::end;
        else if (same_letters(words[1], "CL")) found.mark = Mark::close;
    }
    return found;
}

}  // namespace linework
