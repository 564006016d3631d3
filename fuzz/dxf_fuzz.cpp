// Fuzz target for the host's DXF loader. What must hold: a refused file
// gives a reason; a loaded drawing saves to text that loads again and saves
// to the same text; reading the entities in parts on several threads gives
// the same drawing or the same refusal; a symbol drawing either defines its
// block or leaves the drawing it was to be added to exactly as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "hostsim/drawing/drawing.h"
#include "hostsim/dxf/dxf.h"

namespace {

void require(bool holds, const char* what) { fuzz_support::require(holds, "dxf fuzz", what); }

// The file the input is written to for the loader.
const std::string& symbol_file() {
    static const fuzz_support::ScratchFile file("tavrin-dxf-fuzz");
    return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto drawing = hostsim::read_dxf(text, "fuzz.dxf", error);
    if (!drawing) {
        require(!error.empty(), "a refused drawing without a reason");
    } else {
        const std::string saved = hostsim::dxf_text(*drawing);
        std::string again_error;
        const auto again = hostsim::read_dxf(saved, "saved.dxf", again_error);
        if (!again) std::fprintf(stderr, "%s\n", again_error.c_str());
        require(again != nullptr, "a saved drawing does not load");
        require(again->entity_count() == drawing->entity_count(), "entities changed in a save and load");
        require(hostsim::dxf_text(*again) == saved, "a saved drawing changed in a load and save");
    }

    // Read again on three threads in parts of a few dozen bytes, so that a
    // small text takes the threaded path too: the same drawing, or the same
    // refusal.
    hostsim::DxfLoadThreads threads;
    threads.workers = 3;
    threads.batch = 128;
    threads.part = 32;
    std::string parts_error;
    const auto in_parts = hostsim::read_dxf(text, "fuzz.dxf", parts_error, threads);
    require((in_parts != nullptr) == (drawing != nullptr), "reading in parts took or refused another drawing");
    if (drawing) {
        require(hostsim::dxf_text(*in_parts) == hostsim::dxf_text(*drawing), "reading in parts read another drawing");
    } else {
        require(parts_error == error, "reading in parts refused the drawing for another reason");
    }

    // The same text as a symbol drawing inserted into a new drawing.
    std::FILE* file = std::fopen(symbol_file().c_str(), "wb");
    require(file != nullptr, "cannot write the symbol file");
    require(std::fwrite(data, 1, size, file) == size, "cannot write the symbol file");
    std::fclose(file);
    auto target = hostsim::template_drawing();
    const std::string before = hostsim::dxf_text(*target);
    std::string symbol_error;
    if (hostsim::load_symbol(*target, symbol_file(), "FUZZSYM", symbol_error)) {
        require(target->find_block("FUZZSYM") != nullptr, "a loaded symbol defines no block");
    } else {
        require(!symbol_error.empty(), "a refused symbol without a reason");
        require(hostsim::dxf_text(*target) == before, "a refused symbol changed the drawing");
    }
    return 0;
}
