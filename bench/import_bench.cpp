// kvimprtz1 over PNEZD files of 100,000 and 1,000,000 points with
// descriptions, a quarter of them with a code the library lists, each into
// a new drawing; then ten imports of 100,000 in a row into one drawing, to
// show that the cost of a point does not grow with the drawing.
//
//   bench_import [folder for the files, default /tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/commands/host.h"
#include "module/entry.h"

namespace {

using hostsim::Tag;

// Writes n points in a grid: every fourth one a TREE, the others codes the
// library does not list.
void write_points(const std::string& path, int n) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    const char* others[] = {"EP", "CURB.TOP", "TOPO"};
    for (int i = 0; i < n; ++i) {
        const double x = 10000.0 + (i % 1000) * 2.5;
        const double y = 5000.0 + (i / 1000) * 2.5;
        const double z = 100.0 + (i % 97) * 0.125;
        std::fprintf(out, "%d,%.3f,%.3f,%.3f,%s\n", i + 1, y, x, z, i % 4 == 0 ? "TREE 12IN OAK" : others[i % 3]);
    }
    std::fclose(out);
}

// The symbol drawing of TREE, defined in the drawing the first time INSERT
// asks for it; every later symbol goes in by block name.
bool define_symbol(hostsim::Drawing& drawing, const std::string&, const std::string& name, std::string&) {
    const std::int32_t block = drawing.add_block(
        name, {Tag::of_text(0, "BLOCK"), Tag::of_text(8, "0"), Tag::of_text(2, name), Tag::of_int(70, 0),
               Tag::of_point(10, 0, 0, 0)},
        {Tag::of_text(0, "ENDBLK"), Tag::of_text(8, "0")});
    drawing.append(block, {Tag::of_text(0, "CIRCLE"), Tag::of_text(8, "0"), Tag::of_point(10, 0, 0, 0),
                           Tag::of_real(40, 1.5)});
    return true;
}

struct Run {
    double seconds = 0;           // the last import
    std::vector<double> each;     // every import, in order
    std::size_t entities = 0;
};

// Imports each file in turn into one new drawing; the time of the last.
bool import_files(const std::vector<std::string>& files, Run& run) {
    std::string script;
    for (const std::string& file : files) script += file + "\n1\n";
    std::istringstream input(script);
    std::ostringstream output;
    hostsim::Options options;
    options.entry = &SDS_EntryPoint;
    options.input = &input;
    options.output = &output;
    hostsim::Host host(options);
    std::string error;
    if (!host.start(error) || host.load() != 1) {
        std::fprintf(stderr, "bench_import: the module would not start: %s\n", error.c_str());
        return false;
    }
    host.set_symbol_loader(&define_symbol);
    const auto code = host.function_code("c:kvimprtz1");
    for (const std::string& file : files) {
        const auto start = std::chrono::steady_clock::now();
        const int status = host.invoke(code.value_or(-1));
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.each.push_back(run.seconds);
        if (status != 1 || host.leaks() != 0) {
            std::fprintf(stderr, "bench_import: the import of %s failed\n%s\n", file.c_str(), output.str().c_str());
            return false;
        }
    }
    run.entities = host.drawing().model().size();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = std::string(argc > 1 ? argv[1] : "/tmp") + "/tavrin-bench-import";
    std::filesystem::create_directories(folder + "/drive_c/vurovi/dwglib");
    std::ofstream(folder + "/drive_c/vurovi/dwglib/kvdestd.lbr") << "TREE\nMH\nFH\nCB\n";
    setenv("TAVRIN_DRIVE_C", (folder + "/drive_c").c_str(), 1);
    const std::string small = folder + "/100k.asc";
    const std::string large = folder + "/1m.asc";
    write_points(small, 100000);
    write_points(large, 1000000);

    // 100,000 into a new drawing, three times: the median.
    std::vector<double> small_runs;
    for (int r = 0; r < 3; ++r) {
        Run run;
        if (!import_files({small}, run)) return 1;
        small_runs.push_back(run.seconds);
    }
    std::sort(small_runs.begin(), small_runs.end());
    const double small_median = small_runs[1];
    Run large_run;
    if (!import_files({large}, large_run)) return 1;
    // Ten imports of 100,000 in a row into one drawing that grows to a
    // million points: the last costs what the first did.
    Run growing;
    if (!import_files(std::vector<std::string>(10, small), growing)) return 1;

    std::printf("  100,000 points into a new drawing: median %.3f s (min %.3f, max %.3f)\n", small_median,
                small_runs[0], small_runs[2]);
    std::printf("1,000,000 points into a new drawing: %.3f s (%zu entities)\n", large_run.seconds, large_run.entities);
    std::printf("1,000,000 over 100,000: %.1f (linear: 10; limit 12)\n", large_run.seconds / small_median);
    std::printf("ten imports of 100,000 into one drawing (s):");
    for (double t : growing.each) std::printf(" %.3f", t);
    std::printf("\nthe tenth over the first: %.2f\n", growing.each.back() / growing.each.front());
    std::filesystem::remove_all(folder);
    return 0;
}
