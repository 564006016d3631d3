// How the DXF save spreads its work over threads. save_dxf and dxf_text
// choose for themselves; tests and benchmarks name the split to compare the
// threaded text with the single-threaded one.
#pragma once

#include <cstddef>
#include <string>

#include "hostsim/drawing/drawing.h"

namespace hostsim {

struct DxfSaveThreads {
    unsigned workers = 0;            // threads formatting model space; 0: the saving thread alone
    std::size_t batch = 0;           // model-space entities per piece of work (at least 1)
    std::size_t least_entities = 0;  // below this many model-space entities: the saving thread alone
};

// What a save uses on this machine: a worker per hardware thread, at most
// 8, and none for a drawing of fewer than 20,000 model-space entities.
DxfSaveThreads default_save_threads();

// The text dxf_text gives, formatted as threads says. The same text
// whatever threads says.
std::string dxf_text(const Drawing& drawing, const DxfSaveThreads& threads);

}  // namespace hostsim
