// The plain-I/O floor of a job: reads the job's input file line by line and
// writes an output file of the same size as the job's, line by line, both
// through buffered standard-library streams. No job can move its bytes in
// less time than this; the benchmark quotes each job's time over it.
//
//   bench_floor INPUT OUTPUT BYTES LINES
//
// writes LINES lines of BYTES bytes in all (the job's output, counted).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/types.h>

namespace {

// Closes a stream exactly once on every path.
struct File {
    std::FILE* stream;
    ~File() {
        if (stream) std::fclose(stream);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_floor INPUT OUTPUT BYTES LINES\n");
        return 2;
    }
    const long long bytes = std::atoll(argv[3]);
    const long long lines = std::atoll(argv[4]);
    if (bytes < 0 || lines < 1) {
        std::fprintf(stderr, "bench_floor: BYTES must be 0 or more and LINES 1 or more\n");
        return 2;
    }

    File input{std::fopen(argv[1], "r")};
    if (!input.stream) {
        std::fprintf(stderr, "bench_floor: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // Read whole lines, whatever their length (getline grows its buffer),
    // and count their bytes so that the reading cannot be skipped.
    char* line = nullptr;
    std::size_t capacity = 0;
    long long read_lines = 0;
    long long read_bytes = 0;
    for (;;) {
        const ssize_t length = getline(&line, &capacity, input.stream);
        if (length < 0) break;
        ++read_lines;
        read_bytes += length;
    }
    std::free(line);
    if (std::ferror(input.stream)) {
        std::fprintf(stderr, "bench_floor: cannot read %s\n", argv[1]);
        return 1;
    }

    File output{std::fopen(argv[2], "w")};
    if (!output.stream) {
        std::fprintf(stderr, "bench_floor: cannot create %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    // Lines of the output's average length, the last one taking the rest.
    const long long length = bytes / lines > 0 ? bytes / lines : 1;
    std::string text(static_cast<std::size_t>(length - 1), 'x');
    text += '\n';
    long long written = 0;
    for (long long k = 0; k + 1 < lines && written + length <= bytes; ++k) {
        if (std::fputs(text.c_str(), output.stream) == EOF) break;
        written += length;
    }
    if (written < bytes) {
        std::string rest(static_cast<std::size_t>(bytes - written), 'x');
        rest.back() = '\n';
        std::fputs(rest.c_str(), output.stream);
        written = bytes;
    }
    std::FILE* stream = output.stream;
    output.stream = nullptr;
    if (std::ferror(stream) || std::fclose(stream) != 0) {
        std::fprintf(stderr, "bench_floor: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%lld lines (%lld bytes) read, %lld bytes written\n", read_lines, read_bytes, written);
    return 0;
}
