// getnum and getcrd over drawings of 100,000 and 1,000,000 point nodes: the
// time of one invocation each (minimum and median of several), and the
// ratio between the two sizes, which stays near 10 when the cost is linear.
//
//   bench_queries [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostsim/commands/host.h"
#include "module/entry.h"

namespace {

using hostsim::Tag;

// Fills drawing with n point nodes laid out as the host's INSERT leaves
// them: the KVNODE insert, its three attributes, SEQEND, then the marker.
void fill(hostsim::Drawing& drawing, int n) {
    for (int i = 0; i < n; ++i) {
        // A thousand points to a row, 1.5 apart both ways: i = 1000 starts the second row at x
        // 1000, y 5001.5. A million points therefore fill a thousand rows.
        const double x = 1000.0 + (i % 1000) * 1.5;
        const double y = 5000.0 + (i / 1000) * 1.5;
        const double z = 100.0 + (i % 37) * 0.25;
        const std::string number = std::to_string(n - i);  // the largest comes first
        // Group 66 set to 1 says that attributes follow this INSERT, so the ATTRIBs and the SEQEND
        // that closes them must be appended straight after it, in this order.
        drawing.append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1),
                                              Tag::of_text(2, "KVNODE"), Tag::of_point(10, x, y, z),
                                              Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1),
                                              Tag::of_real(50, 0)});
        // values borrows the characters of number, which must outlive the appends below.
        const char* values[] = {number.c_str(), "100.00", "TREE"};
        const char* tags[] = {"PNTNO", "ELEV", "DESC"};
        for (int k = 0; k < 3; ++k) {
            // Each attribute sits 0.25 below the one before, so the three are at y, y - 0.25 and y
            // - 0.5.
            drawing.append(hostsim::model_space, {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"),
                                                  Tag::of_point(10, x + 0.3, y - 0.25 * k, z), Tag::of_real(40, 0.2),
                                                  Tag::of_text(1, values[k]), Tag::of_text(2, tags[k]),
                                                  Tag::of_int(70, 0)});
        }
        drawing.append(hostsim::model_space, {Tag::of_text(0, "SEQEND"), Tag::of_text(8, "0")});
        drawing.append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                                              Tag::of_point(10, x, y, 0), Tag::of_real(41, 1), Tag::of_real(42, 1),
                                              Tag::of_real(43, 1), Tag::of_real(50, 0)});
    }
}

// Times of one invocation, in seconds.
struct Figures {
    double min;
    double median;
};

// Needs repeats of at least 1, since front() and the median read a list that must not be empty.
// The result of invoke is not looked at here; the caller judges the run by value, which comes from
// the last repeat.
Figures time_query(hostsim::Host& host, int code, int repeats, std::string& value) {
    std::vector<double> seconds;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        host.invoke(code);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    value = host.last_value();
    std::sort(seconds.begin(), seconds.end());
    // With 5 repeats the median is the third of the sorted times; with an even count, such as 4,
    // it is the upper of the middle two.
    return {seconds.front(), seconds[seconds.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which max raises to one repeat.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int sizes[] = {100000, 1000000};
    // First index the size, second the query: 0 getnum, 1 getcrd.
    Figures figures[2][2];
    for (int s = 0; s < 2; ++s) {
        hostsim::Options options;
        options.entry = &SDS_EntryPoint;
        // A new host for each size, so the larger drawing does not also hold the points of the
        // smaller.
        hostsim::Host host(options);
        std::string error;
        if (!host.start(error) || host.load() != 1) {
            std::fprintf(stderr, "bench_queries: the module would not start: %s\n", error.c_str());
            return 1;
        }
        fill(host.drawing(), sizes[s]);
        std::string value;
        figures[s][0] = time_query(host, 1, repeats, value);
        // The highest number in the drawing is its point count, so getnum must answer 100001 for
        // 100,000 points.
        if (value != std::to_string(sizes[s] + 1)) {
            std::fprintf(stderr, "bench_queries: getnum gave %s\n", value.c_str());
            return 1;
        }
        figures[s][1] = time_query(host, 0, repeats, value);
        // A floor of ten bytes a point, 1,000,000 for the smaller drawing, catches a list cut
        // short.
        if (value.size() < static_cast<std::size_t>(sizes[s]) * 10 || host.leaks() != 0) {
            std::fprintf(stderr, "bench_queries: getcrd gave a short list or leaked\n");
            return 1;
        }
        std::printf("%9d points: getnum min %.3f s median %.3f s; getcrd min %.3f s median %.3f s (%zu bytes of entities)\n",
                    sizes[s], figures[s][0].min, figures[s][0].median, figures[s][1].min, figures[s][1].median,
                    host.drawing().packed_bytes());
    }
    // The limit is only printed; the ratio does not change the exit status.
    std::printf("1,000,000 over 100,000 (median): getnum %.1f, getcrd %.1f (linear: 10; limit 12)\n",
                figures[1][0].median / figures[0][0].median, figures[1][1].median / figures[0][1].median);
    return 0;
}
