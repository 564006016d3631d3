// Loading the description library: one pass over the file, word by word.
#include "import/library.h"

#include <cstdio>
#include <utility>

#include "host/sds.h"
#include "import/steps.h"
#include "platform/drive_c.h"
#include "platform/files.h"
#include "points/formats.h"
#include "points/layout.h"
#include "points/messages.h"
#include "points/text.h"

namespace importing {

namespace {

// Words the library keeps out, counted for the messages.
struct Ignored {
    long too_long = 0;          // the first few named
    bool point_block = false;   // KVNODE was named
    bool marker_block = false;  // 2DNODE was named
};

// Adds word to library; one too long to match any code is left out and
// counted, and the first few of those are named. A word naming the point
// node or marker block is left out too, named once: inserted as a symbol
// it would be taken for a point of its own.
void add_word(DescriptionLibrary& library, const std::string& word, Ignored& ignored) {
    if (word.size() > points::text_limit) {
        if (++ignored.too_long <= points::messages_named)
            points::say("Description library word \"%s\" is longer than 32 characters and is ignored.",
                        word.c_str());
        return;
    }
    for (auto [block, named] : {std::pair{points::point_block, &ignored.point_block},
                                std::pair{points::marker_block, &ignored.marker_block}}) {
        if (word != block) continue;
        if (!*named) points::say("Description library word \"%s\" names a point node block and is ignored.", block);
        *named = true;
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
    bool not_regular = false;
    InputFile file(platform::open_to_read(path, "r", not_regular));
    if (!file) {
        if (not_regular) points::say("Description file %s is a pipe or a device, not a file.", path.c_str());
        points::say("Can't open description file. Command Terminates.");
        return std::nullopt;
    }
    DescriptionLibrary library;
    Ignored ignored;
    std::string word;
    char block[4096];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        for (std::size_t i = 0; i < got; ++i) {
            if (!points::is_space(block[i])) {
                word.push_back(block[i]);
            } else if (!word.empty()) {
                add_word(library, word, ignored);
                word.clear();
            }
        }
        if (got < sizeof block) break;
    }
    if (std::ferror(file.get())) {
        points::say("Can't open description file. Command Terminates.");
        return std::nullopt;
    }
    if (!word.empty()) add_word(library, word, ignored);
    if (ignored.too_long > points::messages_named)
        points::say("%ld description library words were longer than 32 characters and were ignored.",
                    ignored.too_long);
    return library;
}

std::optional<DescriptionLibrary> load_description_library() {
    return load_description_library(platform::drive_c_path(library_path));
}

}  // namespace importing
