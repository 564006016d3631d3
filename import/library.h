// The description library: the codes for which the numbered imports place a
// symbol insert, read afresh from its fixed file at the start of every run.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace importing {

// Where the library lives, and the folder of the symbol drawings.
constexpr const char* library_path = "c:\\vurovi\\dwglib\\kvdestd.lbr";
constexpr const char* symbol_folder = "c:\\vurovi\\dwglib\\";

struct DescriptionLibrary {
    std::vector<std::string> entries;           // the words of the file, in file order
    std::unordered_map<std::string, int> count;  // how many entries equal each word

    // Number of entries equal to code, letter case included: the number of
    // symbol inserts a point with that code gets. Codes longer than a
    // library word may be (32 characters) match nothing.
    int matches(const std::string& code) const;
};

// Reads the library file (the fixed path mapped for this platform): every
// run of white space separates two words. Words longer than 32 characters
// can match no code: they are left out, the first 20 named in a message and
// the total given after them when there were more. KVNODE and 2DNODE, the
// point node's blocks, are left out with a message, so that no point gets
// a second point node for a symbol. When the file
// cannot be opened or read, prints "\nCan't open description file. Command
// Terminates." and gives nothing.
std::optional<DescriptionLibrary> load_description_library();

// The same from a given path, for callers that know it already.
std::optional<DescriptionLibrary> load_description_library(const std::string& path);

}  // namespace importing
