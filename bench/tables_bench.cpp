// Loading and saving a drawing of many layers and registered applications,
// beside ezdxf reading the same file in the same run.
//
//   bench_tables [layers] [--no-peer]
//
// The drawing: layers LAYER entries, as many LINEs each on its own layer
// named in lower case (so that every lookup folds case), and a tenth as
// many APPID entries, each named by the extended data of one line. Prints
// the fastest of three loads and saves, the same for a quarter of the
// layers (a cost that grows in step with the layers gives about 4), and
// ezdxf's read time with the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostsim/dxf/dxf.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string drawing_text(int layers) {
    const int apps = std::max(1, layers / 10);
    std::string text = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n";
    text += "0\nTABLE\n2\nLAYER\n70\n" + std::to_string(layers) + "\n";
    for (int k = 0; k < layers; ++k) {
        text += "0\nLAYER\n2\nSITE_" + std::to_string(k) + "\n70\n0\n62\n7\n6\nCONTINUOUS\n";
    }
    text += "0\nENDTAB\n0\nTABLE\n2\nAPPID\n70\n" + std::to_string(apps) + "\n";
    for (int k = 0; k < apps; ++k) text += "0\nAPPID\n2\nAPP_" + std::to_string(k) + "\n70\n0\n";
    text += "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int k = 0; k < layers; ++k) {
        text += "0\nLINE\n8\nsite_" + std::to_string(k) + "\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n";
        if (k < apps) text += "1001\napp_" + std::to_string(k) + "\n1000\nx\n";
    }
    text += "0\nENDSEC\n0\nEOF\n";
    return text;
}

struct Times {
    double load = 1e9;
    double save = 1e9;
};

bool measure(int layers, const std::string& path, Times& times) {
    const std::string text = drawing_text(layers);
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    for (int run = 0; run < 3; ++run) {
        std::string error;
        auto start = Clock::now();
        const auto drawing = hostsim::load_dxf(path, error);
        times.load = std::min(times.load, seconds_since(start));
        if (!drawing) {
            std::fprintf(stderr, "bench_tables: %s\n", error.c_str());
            return false;
        }
        if (drawing->layers().size() != static_cast<std::size_t>(layers) + 1) {
            std::fprintf(stderr, "bench_tables: %zu layers loaded of %d\n", drawing->layers().size(), layers + 1);
            return false;
        }
        start = Clock::now();
        const std::string saved = hostsim::dxf_text(*drawing);
        times.save = std::min(times.save, seconds_since(start));
        if (saved.size() < text.size() / 2) {
            std::fprintf(stderr, "bench_tables: the save is too short\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int layers = 200000;
    bool peer = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-peer") peer = false;
        else layers = std::max(4, std::atoi(argv[i]));
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavrin-bench-tables";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "tables.dxf").string();

    Times quarter;
    Times whole;
    if (!measure(layers / 4, path, quarter) || !measure(layers, path, whole)) return 1;
    std::printf("layers %d, applications %d, file %.1f MB\n", layers, std::max(1, layers / 10),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    std::printf("tavrin: load %.3f s, save %.3f s\n", whole.load, whole.save);
    std::printf("a quarter of the layers: load %.3f s, save %.3f s (ratio %.1f and %.1f)\n", quarter.load,
                quarter.save, whole.load / quarter.load, whole.save / quarter.save);

    if (peer) {
        const std::string command = "/usr/bin/python3 -c 'import sys, time, ezdxf; t = time.perf_counter(); "
                                    "ezdxf.readfile(sys.argv[1]); print(time.perf_counter() - t)' " +
                                    path;
        std::FILE* pipe = popen(command.c_str(), "r");
        double peer_read = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &peer_read) != 1) {
            std::fprintf(stderr, "bench_tables: ezdxf did not run\n");
            if (pipe != nullptr) pclose(pipe);
            return 1;
        }
        pclose(pipe);
        std::printf("ezdxf: read %.3f s; tavrin loads %.0f times faster\n", peer_read, peer_read / whole.load);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
