// Writing the pictures of a drawing beside its DXF save, in one process:
// the SVG, the viewer page and the DXF file of the same drawing, each the
// fastest of several writes.
//
//   bench_picture DRAWING.dxf OUT_FOLDER [runs]
//
// Prints one JSON object: seconds and bytes of each write.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "hostsim/dxf/dxf.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/svg.h"

namespace {

using Clock = std::chrono::steady_clock;

using Writer = std::function<bool(const hostsim::Drawing&, const std::string&, std::string&)>;

double fastest(const hostsim::Drawing& drawing, const Writer& write, const std::string& path, int runs) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        std::string error;
        const auto start = Clock::now();
        if (!write(drawing, path, error)) {
            std::fprintf(stderr, "bench_picture: %s\n", error.c_str());
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_picture DRAWING.dxf OUT_FOLDER [runs]\n");
        return 2;
    }
    const std::string folder = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::string error;
    const auto drawing = hostsim::load_dxf(argv[1], error);
    if (!drawing) {
        std::fprintf(stderr, "bench_picture: %s\n", error.c_str());
        return 1;
    }
    const std::string dxf = folder + "/picture.dxf";
    const std::string svg = folder + "/picture.svg";
    const std::string html = folder + "/picture.html";
    const double dxf_time = fastest(*drawing, hostsim::save_dxf, dxf, runs);
    const double svg_time = fastest(*drawing, hostsim::save_svg, svg, runs);
    const double html_time = fastest(*drawing, hostsim::save_html, html, runs);
    std::printf("{\"dxf_seconds\": %.6f, \"svg_seconds\": %.6f, \"html_seconds\": %.6f, "
                "\"dxf_bytes\": %ju, \"svg_bytes\": %ju, \"html_bytes\": %ju}\n",
                dxf_time, svg_time, html_time, static_cast<std::uintmax_t>(std::filesystem::file_size(dxf)),
                static_cast<std::uintmax_t>(std::filesystem::file_size(svg)),
                static_cast<std::uintmax_t>(std::filesystem::file_size(html)));
    return 0;
}
