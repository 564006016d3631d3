// A minimal host: the stand-in host runtime linked into this executable,
// which exports the sds_ functions itself. It loads a module, sends the load
// request and runs a script at "Command:", as tavrin-host does with no
// drawing, no saving and no picture.
//
//   tavrin-exe-host MODULE.dll SCRIPT
//
// Exit status: 0 when the run ended cleanly, 2 for bad arguments, 4 when the
// module would not load, 5 when it leaked or misused host cells.
#include <fstream>
#include <iostream>
#include <string>

#include "hostsim/commands/host.h"
#include "hostsim/dxf/dxf.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " TAVRIN_HOST_NAME " MODULE SCRIPT\n";
        return 2;
    }
    std::ifstream script(argv[2]);
    if (!script) {
        std::cerr << TAVRIN_HOST_NAME ": cannot open script " << argv[2] << '\n';
        return 2;
    }
    hostsim::Options options;
    options.module_path = argv[1];
    options.input = &script;
    options.output = &std::cout;
    options.errors = &std::cerr;
    options.echo_input = true;
    hostsim::Host host(options);
    host.set_symbol_loader(&hostsim::load_symbol);
    host.set_writer(hostsim::Output::drawing, &hostsim::save_dxf);

    std::string error;
    if (!host.start(error)) {
        std::cerr << TAVRIN_HOST_NAME ": the module would not load: " << error << '\n';
        return 4;
    }
    host.load();
    host.run();
    std::cout.flush();
    return host.leaks() > 0 || host.misuses() > 0 ? 5 : 0;
}
