// Loading the description library: one pass over the file, word by word.
#include "import/library.h"

#include <cstdio>

#include "host/sds.h"
#include "import/steps.h"
#include "platform/drive_c.h"
#include "points/formats.h"
#include "points/messages.h"
#include "points/text.h"

namespace importing {

namespace {

// Adds word to library; one too long to match any code is left out and
// counted in too_long, and the first few of those are named.
void add_word(DescriptionLibrary& library, const std::string& word, long& too_long) {
    if (word.size() > points::text_limit) {
        if (++too_long <= messages_named)
            points::say("Description library word \"%s\" is longer than 32 characters and is ignored.",
                        word.c_str());
        return;
    }
    library.entries.push_back(word);
    ++library.count[word];
}

}  // namespace

int DescriptionLibrary::matches(const std::string& code) const {
    if (code.empty() || code.size() > points::text_limit) return 0;
    const auto found = count.find(code);
    return found == count.end() ? 0 : found->second;
}

std::optional<DescriptionLibrary> load_description_library(const std::string& path) {
    InputFile file(std::fopen(path.c_str(), "r"));
    if (!file) {
        points::say("Can't open description file. Command Terminates.");
        return std::nullopt;
    }
    DescriptionLibrary library;
    long too_long = 0;
    std::string word;
    char block[4096];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        for (std::size_t i = 0; i < got; ++i) {
            if (!points::is_space(block[i])) {
                word.push_back(block[i]);
            } else if (!word.empty()) {
                add_word(library, word, too_long);
                word.clear();
            }
        }
        if (got < sizeof block) break;
    }
    if (std::ferror(file.get())) {
        points::say("Can't open description file. Command Terminates.");
        return std::nullopt;
    }
    if (!word.empty()) add_word(library, word, too_long);
    if (too_long > messages_named)
        points::say("%ld description library words were longer than 32 characters and were ignored.", too_long);
    return library;
}

std::optional<DescriptionLibrary> load_description_library() {
    return load_description_library(platform::drive_c_path(library_path));
}

}  // namespace importing
