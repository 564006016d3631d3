// Fuzz target for the host's script reader: the input is a script run at
// "Command:" by a stand-in host with the module linked in, answering every
// prompt from the script. What must hold: the run ends; the module is still
// running after it; and no cell is leaked, misused or left outstanding.
// Symbols come from the example symbol drawings, as in tavrin-host.
//
// Every "/" and "\" of the input is turned into "_" first, so that a path in
// a script can name only files of the working directory: the exports write
// where a script tells them. scripts/fuzz runs this target in a scratch
// directory with a copy of the examples there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hostsim/commands/host.h"
#include "hostsim/dxf/dxf.h"
#include "module/entry.h"

namespace {

void require(bool holds, const char* what) { fuzz_support::require(holds, "script fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    for (char& c : script)
        if (c == '/' || c == '\\') c = '_';
    std::istringstream input(script);
    std::ostringstream output;
    std::ostringstream errors;
    hostsim::Options options;
    options.entry = &SDS_EntryPoint;
    options.input = &input;
    options.output = &output;
    options.errors = &errors;
    hostsim::Host host(options);
    std::string error;
    require(host.start(error), "the host did not start");
    host.set_symbol_loader(&hostsim::load_symbol);  // symbols from the drawings at drive C
    require(host.load() == 1, "the load request failed");
    host.run();
    require(host.module_running(), "the module stopped running");
    if (host.leaks() != 0 || host.misuses() != 0 || host.cells_outstanding() != 0) {
        std::fprintf(stderr, "%s\n", errors.str().c_str());
        require(false, "cells leaked, misused or outstanding");
    }
    return 0;
}
