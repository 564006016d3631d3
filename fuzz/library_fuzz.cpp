// Fuzz target for the description library loader: the input is the library
// file. What must hold: loading ends with a library; every entry is one
// non-empty word of at most 32 characters holding no white space; matches()
// of each entry counts exactly the entries equal to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hostsim/commands/host.h"
#include "import/library.h"
#include "module/entry.h"
#include "points/formats.h"

namespace {

void require(bool holds, const char* what) { fuzz_support::require(holds, "library fuzz", what); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One host for the whole run: the loader prints its messages through it.
hostsim::Host& fuzz_host() {
    static hostsim::Host* host = [] {
        hostsim::Options options;
        options.entry = &SDS_EntryPoint;
        auto* made = new hostsim::Host(options);
        std::string error;
        require(made->start(error), "the host did not start");
        made->load();
        return made;
    }();
    return *host;
}

// The file the input is written to for the loader.
const std::string& library_file() {
    static const fuzz_support::ScratchFile file("tavrin-library-fuzz");
    return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = library_file();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "cannot write the library file");
    require(std::fwrite(data, 1, size, file) == size, "cannot write the library file");
    std::fclose(file);

    fuzz_host().within_invocation([&] {
        const auto library = importing::load_description_library(path);
        require(library.has_value(), "a readable library was refused");
        std::map<std::string, int> same;
        for (const std::string& entry : library->entries) {
            require(!entry.empty() && entry.size() <= points::text_limit, "an entry is empty or too long");
            for (char c : entry) require(!is_space(c), "an entry holds white space");
            ++same[entry];
        }
        for (const auto& [entry, count] : same)
            require(library->matches(entry) == count, "matches() miscounts an entry");
        require(library->entries.size() <= size / 2 + 1, "more entries than words");
    });
    require(fuzz_host().cells_outstanding() == 0 && fuzz_host().leaks() == 0, "cells left over");
    return 0;
}
