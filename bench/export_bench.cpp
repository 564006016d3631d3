// The walk in number order, the exports and the listing over drawings of
// 100,000 and 1,000,000 point nodes, with dense numbers (1 to n) and sparse
// ones (random up to 2,147,483,647): the fastest of several runs of each,
// the ratios that show the cost stays linear (1M over 100k near 10, at most
// 12; sparse over dense at most 1.5), and the module's writing of a point
// file against writing the same bytes with one plain fwrite. Times are
// processor seconds of the process.
//
//   bench_export [folder for the files] [repeats]
#include <algorithm>
#include <ctime>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "export/commands.h"
#include "export/output_file.h"
#include "hostsim/commands/host.h"
#include "module/entry.h"
#include "points/formats.h"
#include "points/gather.h"

namespace {

using hostsim::Tag;

// Processor time of this thread. The handlers run on it (as the host's
// within_invocation runs them), so other work on a shared machine disturbs
// the figure far less than the wall clock; waits for the disk are not in it.
struct Clock {
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
};

// Instructions this thread retires in user space: a cost that the load of
// the machine does not change at all. Absent where the kernel does not
// allow counting (then every count reads -1).
class Instructions {
public:
    Instructions() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~Instructions() {
        if (fd_ >= 0) close(fd_);
    }
    Instructions(const Instructions&) = delete;
    Instructions& operator=(const Instructions&) = delete;
    bool available() const { return fd_ >= 0; }
    double now() const {
        long long count = 0;
        if (fd_ < 0 || read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return -1;
        return static_cast<double>(count);
    }

private:
    int fd_ = -1;
};

double seconds_since(double start) { return Clock::now() - start; }

// The fastest of the runs: on a shared machine the others only add noise.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The numbers of n points in drawing order.
std::vector<std::int32_t> numbers_for(int n, bool sparse) {
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(n));
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int32_t> any(1, INT32_MAX);
    for (int i = 0; i < n; ++i) numbers[static_cast<std::size_t>(i)] = sparse ? any(random) : i + 1;
    return numbers;
}

// Fills drawing with point nodes as the host's INSERT leaves them: the
// KVNODE insert, its three attributes, SEQEND, then the marker.
void fill(hostsim::Drawing& drawing, const std::vector<std::int32_t>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const double x = 1000.0 + static_cast<double>(i % 1000) * 1.5;
        const double y = 5000.0 + static_cast<double>(i / 1000) * 1.5;
        const double z = 100.0 + static_cast<double>(i % 37) * 0.25;
        const std::string number = std::to_string(numbers[i]);
        drawing.append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1),
                                              Tag::of_text(2, "KVNODE"), Tag::of_point(10, x, y, z),
                                              Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1),
                                              Tag::of_real(50, 0)});
        const char* values[] = {number.c_str(), "100.00", i % 3 == 0 ? "TREE 12IN" : "MH.STORM"};
        const char* tags[] = {"PNTNO", "ELEV", "DESC"};
        for (int k = 0; k < 3; ++k) {
            drawing.append(hostsim::model_space, {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"),
                                                  Tag::of_point(10, x + 0.3, y - 0.25 * k, z), Tag::of_real(40, 0.2),
                                                  Tag::of_text(1, values[k]), Tag::of_text(2, tags[k]),
                                                  Tag::of_int(70, 0)});
        }
        drawing.append(hostsim::model_space, {Tag::of_text(0, "SEQEND"), Tag::of_text(8, "0")});
        drawing.append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"),
                                              Tag::of_text(2, "2DNODE"), Tag::of_point(10, x, y, 0),
                                              Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1),
                                              Tag::of_real(50, 0)});
    }
}

std::string read_all(const std::string& path) {
    std::string bytes;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char block[1 << 16];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, got);
        std::fclose(in);
    }
    return bytes;
}

struct Samples {
    std::vector<double> walk;       // number_order over the records
    std::vector<double> kvexprtz1;  // whole invocation: selection, gathering, prompts, file
    std::vector<double> kvexprtz3;
    std::vector<double> listnode;
    std::vector<double> write;      // walk and write_point_line into an OutputFile, committed
    std::vector<double> formatted;  // the same walk and lines into a plain fopen'd stream
    std::vector<double> fwrite;     // the same bytes with one fwrite, then fclose
    std::vector<double> kvexprtz1_instructions;  // user-space instructions of the same runs
    std::vector<double> kvexprtz3_instructions;
    std::vector<double> listnode_instructions;
    std::vector<double> walk_instructions;
    std::size_t bytes = 0;          // size of the kvexprtz1 file
};

// One drawing of the benchmark with a host of its own, and the records
// that gathering its points leaves.
struct Subject {
    int n = 0;
    bool sparse = false;
    std::istringstream input;
    std::unique_ptr<hostsim::Host> host;
    std::vector<points::PointRecord> records;
    Samples samples;
};

bool set_up(Subject& subject, const std::string& out, int repeats) {
    std::string answers;
    for (int r = 0; r < 3 * repeats; ++r) answers += "ALL\n\n" + out + "\n1\nALL\n\n" + out + "\n1\nALL\n\n";
    subject.input.str(answers);
    hostsim::Options options;
    options.entry = &SDS_EntryPoint;
    options.input = &subject.input;
    options.echo_input = false;
    subject.host = std::make_unique<hostsim::Host>(options);
    std::string error;
    if (!subject.host->start(error) || subject.host->load() != 1) {
        std::fprintf(stderr, "bench_export: the module would not start: %s\n", error.c_str());
        return false;
    }
    const std::vector<std::int32_t> numbers = numbers_for(subject.n, subject.sparse);
    fill(subject.host->drawing(), numbers);
    subject.records.resize(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        points::PointRecord& record = subject.records[numbers.size() - 1 - i];
        record.number = numbers[i];
        record.x = 1000.0 + static_cast<double>(i % 1000) * 1.5;
        record.y = 5000.0 + static_cast<double>(i / 1000) * 1.5;
        record.z = 100.0 + static_cast<double>(i % 37) * 0.25;
        record.description = i % 3 == 0 ? "TREE 12IN" : "MH.STORM";
    }
    return true;
}

// One round over one subject: the three invocations, then the walk and the
// writes alone.
bool run_round(Subject& subject, const std::string& out, const std::string& plain, const Instructions& counter) {
    Samples& samples = subject.samples;
    const struct {
        int (*handler)(const sds_resbuf*);
        std::vector<double>* time;
        std::vector<double>* instructions;
    } calls[] = {{exporting::kvexprtz1, &samples.kvexprtz1, &samples.kvexprtz1_instructions},
                 {exporting::kvexprtz3, &samples.kvexprtz3, &samples.kvexprtz3_instructions},
                 {exporting::listnode, &samples.listnode, &samples.listnode_instructions}};
    for (const auto& call : calls) {
        int result = 0;
        const double start = Clock::now();
        const double counted = counter.now();
        subject.host->within_invocation([&] { result = call.handler(nullptr); });
        call.instructions->push_back(counter.now() - counted);
        call.time->push_back(seconds_since(start));
        if (result != SDS_NORMAL) return false;
    }
    if (subject.host->leaks() != 0) {
        std::fprintf(stderr, "bench_export: cells leaked\n");
        return false;
    }

    const std::vector<points::PointRecord>& records = subject.records;
    std::vector<std::uint32_t> order;
    double start = Clock::now();
    const double counted = counter.now();
    if (!points::number_order(records, order) || order.size() != records.size()) return false;
    samples.walk_instructions.push_back(counter.now() - counted);
    samples.walk.push_back(seconds_since(start));

    start = Clock::now();
    {
        exporting::OutputFile file;
        std::string error;
        if (!file.open(out, error)) return false;
        points::walk_in_number_order(records, [&](const points::PointRecord& p) {
            return points::write_point_line(file.stream(), points::Layout::pnezd, points::Form::comma, p.number, p.x,
                                            p.y, p.z, p.description);
        });
        if (!file.commit(error)) return false;
    }
    samples.write.push_back(seconds_since(start));

    start = Clock::now();
    std::FILE* lines = std::fopen(plain.c_str(), "w");
    if (lines == nullptr) return false;
    points::walk_in_number_order(records, [&](const points::PointRecord& p) {
        return points::write_point_line(lines, points::Layout::pnezd, points::Form::comma, p.number, p.x, p.y, p.z,
                                        p.description);
    });
    if (std::fclose(lines) != 0) return false;
    samples.formatted.push_back(seconds_since(start));

    const std::string bytes = read_all(out);
    samples.bytes = bytes.size();
    start = Clock::now();
    std::FILE* stream = std::fopen(plain.c_str(), "w");
    if (stream == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) return false;
    if (std::fclose(stream) != 0) return false;
    samples.fwrite.push_back(seconds_since(start));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string out = folder + "/bench_export.asc";
    const std::string plain = folder + "/bench_plain.asc";

    const Instructions counter;
    // All four drawings live at once and every round visits each in turn,
    // so that a busy spell on the machine falls on all of them alike.
    Subject subjects[4];
    const int sizes[] = {100000, 1000000};
    for (int k = 0; k < 4; ++k) {
        subjects[k].n = sizes[k / 2];
        subjects[k].sparse = k % 2 == 1;
        if (!set_up(subjects[k], out, repeats)) return 1;
    }
    // The small drawings get three rounds for each of the large ones' one:
    // their runs are short enough for a busy spell to spoil several.
    for (int r = 0; r < 3 * repeats; ++r) {
        for (Subject& subject : subjects) {
            if (subject.n > 100000 && r % 3 != 0) continue;
            if (!run_round(subject, out, plain, counter)) {
                std::fprintf(stderr, "bench_export: a run failed at %d points\n", subject.n);
                return 1;
            }
        }
    }
    std::remove(out.c_str());
    std::remove(plain.c_str());

    struct Row {
        const char* name;
        std::vector<double> Samples::*time;
        std::vector<double> Samples::*instructions;  // nullptr: not counted
    };
    const Row rows[] = {{"walk", &Samples::walk, &Samples::walk_instructions},
                        {"kvexprtz1", &Samples::kvexprtz1, &Samples::kvexprtz1_instructions},
                        {"kvexprtz3", &Samples::kvexprtz3, &Samples::kvexprtz3_instructions},
                        {"listnode", &Samples::listnode, &Samples::listnode_instructions},
                        {"file write", &Samples::write, nullptr},
                        {"plain lines", &Samples::formatted, nullptr},
                        {"one fwrite", &Samples::fwrite, nullptr}};
    std::printf("processor seconds of the thread, fastest of %d rounds (100k: %d)\n", repeats, 3 * repeats);
    std::printf("%-12s %12s %12s %12s %12s\n", "", "100k dense", "100k sparse", "1M dense", "1M sparse");
    for (const Row& row : rows) {
        std::printf("%-12s", row.name);
        for (const Subject& subject : subjects) std::printf(" %12.4f", fastest(subject.samples.*row.time));
        std::printf("\n");
    }
    std::printf("file bytes  ");
    for (const Subject& subject : subjects) std::printf(" %12zu", subject.samples.bytes);
    if (counter.available()) {
        std::printf("\n\nmillions of user-space instructions\n");
        for (const Row& row : rows) {
            if (row.instructions == nullptr) continue;
            std::printf("%-12s", row.name);
            for (const Subject& subject : subjects) {
                std::printf(" %12.1f", fastest(subject.samples.*row.instructions) / 1e6);
            }
            std::printf("\n");
        }
    }

    // The exports and the listing are judged; the walk is a small part of
    // them, shown for itself.
    std::printf("\n1M over 100k (linear 10, limit 12) and sparse over dense (limit 1.5), for exports and listing:\n");
    bool within = true;
    auto judge = [&](const char* what, const Row& row, std::vector<double> Samples::*field) {
        auto t = [&](int k) { return fastest(subjects[k].samples.*field); };
        const double dense_growth = t(2) / t(0);
        const double sparse_growth = t(3) / t(1);
        const double sparse_100k = t(1) / t(0);
        const double sparse_1m = t(3) / t(2);
        std::printf("  %-11s %-12s 1M/100k dense %5.1f sparse %5.1f   sparse/dense 100k %4.2f 1M %4.2f\n", row.name,
                    what, dense_growth, sparse_growth, sparse_100k, sparse_1m);
        const bool judged = row.time != &Samples::walk && row.time != &Samples::write;
        if (judged && (dense_growth > 12 || sparse_growth > 12 || sparse_100k > 1.5 || sparse_1m > 1.5)) {
            within = false;
        }
    };
    for (const Row& row : rows) {
        if (row.time == &Samples::fwrite || row.time == &Samples::formatted) continue;
        judge("time", row, row.time);
        if (counter.available() && row.instructions != nullptr) judge("instructions", row, row.instructions);
    }
    auto ratio = [&](int k, std::vector<double> Samples::*field) {
        return fastest(subjects[k].samples.*field) / fastest(subjects[k].samples.fwrite);
    };
    std::printf("over one fwrite of the same bytes (dense 100k, 1M): file write %.1f, %.1f; plain lines %.1f, %.1f\n",
                ratio(0, &Samples::write), ratio(2, &Samples::write), ratio(0, &Samples::formatted),
                ratio(2, &Samples::formatted));
    std::printf("%s\n", within ? "within the limits" : "OUTSIDE the limits");
    return within ? 0 : 1;
}
