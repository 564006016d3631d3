// What a drawing file held that the drawing does not model, kept as the
// file's own tags so that a save writes it back as it came: header
// variables, table entries and other sections. The DXF reader fills it; the
// pictures read the layer and linetype tables from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

// One tag of a file as it stood: group code and the value line unchanged.
struct RawTag {
    int code = 0;
    std::string value;
};
using RawTags = std::vector<RawTag>;

struct FileParts {
    // Header variables other than $ACADVER, $HANDSEED, $HANDLING and those
    // in Drawing::variables(), in file order: each its 9 tag and values.
    std::vector<RawTags> header;

    struct Table {
        std::string name;              // 2 of the TABLE entry: LAYER, LTYPE ...
        RawTags head;                  // the TABLE entry's tags after its 2
        std::vector<RawTags> entries;  // each entry from its 0 tag on
    };
    std::vector<Table> tables;  // in file order

    // Sections other than HEADER, TABLES, BLOCKS and ENTITIES, from their
    // 2 tag to the tag before ENDSEC.
    std::vector<RawTags> sections;
    // For each of them, how many of HEADER, TABLES, BLOCKS and ENTITIES (in
    // that order) stand before it: CLASSES 1, OBJECTS 4.
    std::vector<std::uint8_t> section_places;

    // A handle above every handle the file held and its $HANDSEED.
    std::uint64_t next_handle = 1;

    // What the reader mended, each "NAME line N: what", in file order: a
    // SEQEND added where a sequence lacked one, a new handle given to an
    // entity that held one of an entity before it.
    std::vector<std::string> notes;
};

}  // namespace hostsim
