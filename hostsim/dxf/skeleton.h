// What a drawing of R2000 or later holds that an R12 drawing lacks, made for
// saving an R12 drawing in a later version: the nine tables with their
// standard entries (the records of model space and paper space among
// them), the BLOCKs of the two spaces, and the objects that tie them
// together (the root dictionary, the dictionaries of groups and layouts,
// the two layouts).
#pragma once

#include <cstdint>
#include <vector>

#include "hostsim/drawing/file_parts.h"

namespace hostsim::dxf {

struct Skeleton {
    std::vector<FileParts::Table> tables;  // in the order later versions write them
    std::vector<RawTags> space_blocks;      // BLOCK and ENDBLK of *Model_Space, then of *Paper_Space
    RawTags classes;                        // the CLASSES section, from its 2 tag
    RawTags objects;                        // the OBJECTS section, from its 2 tag
    std::uint64_t next_handle = 0;          // the first handle after those it took
};

// The skeleton, its handles taken from first on.
Skeleton later_skeleton(std::uint64_t first);

}  // namespace hostsim::dxf
