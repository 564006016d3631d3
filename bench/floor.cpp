// The I/O floor of a job: reads the job's input file and writes an output
// file of the job's output size, the cheapest way the system offers for a
// program that must read one file and write another: read(2) and write(2)
// of 1 MiB at a time, no parsing, no formatting, no copy in between. With
// --fsync the output is flushed to the device before it is closed, as the
// host's save and the module's exports do; with --writeback as well, the
// system is asked every 8 MiB to start writing what was written so far
// (sync_file_range, as the host's save does), so that the flush at the end
// waits for the last of it only: the benchmark takes the faster of the two.
// No job can move its bytes in less time than this; the benchmark quotes
// each job's time over it.
//
//   bench_floor [--fsync [--writeback]] INPUT OUTPUT BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr long long writeback_step = 8LL << 20;

// Closes a descriptor exactly once on every path.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

int fail(const char* what, const char* path) {
    std::fprintf(stderr, "bench_floor: cannot %s %s: %s\n", what, path, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool sync = argc > first && std::strcmp(argv[first], "--fsync") == 0;
    first += sync;
    const bool writeback = sync && argc > first && std::strcmp(argv[first], "--writeback") == 0;
    first += writeback;
    if (argc != first + 3) {
        std::fprintf(stderr, "usage: bench_floor [--fsync [--writeback]] INPUT OUTPUT BYTES\n");
        return 2;
    }
    const char* input_path = argv[first];
    const char* output_path = argv[first + 1];
    char* end = nullptr;
    const long long bytes = std::strtoll(argv[first + 2], &end, 10);
    if (*end != '\0' || bytes < 0) {
        std::fprintf(stderr, "bench_floor: BYTES must be a count of 0 or more\n");
        return 2;
    }
    std::vector<char> block(block_size);

    // The whole input through one buffer: read(2) copies every byte out of
    // the page cache, which is what reading it costs.
    long long read_bytes = 0;
    {
        Descriptor input{::open(input_path, O_RDONLY | O_CLOEXEC)};
        if (input.fd < 0) return fail("open", input_path);
        ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (;;) {
            const ssize_t got = ::read(input.fd, block.data(), block.size());
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail("read", input_path);
            }
            read_bytes += got;
        }
    }

    // Text lines of 31 characters, so that the output is a text file like
    // the job's; what the bytes are does not change what writing them costs.
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = k % 32 == 31 ? '\n' : 'x';
    Descriptor output{::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (output.fd < 0) return fail("create", output_path);
    long long written = 0;
    long long written_back = 0;  // where the next writeback starts
    while (written < bytes) {
        const std::size_t want = static_cast<std::size_t>(
            bytes - written < static_cast<long long>(block.size()) ? bytes - written : block.size());
        const ssize_t put = ::write(output.fd, block.data(), want);
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail("write", output_path);
        }
        written += put;
#if defined(__linux__)
        if (writeback && written - written_back >= writeback_step) {
            ::sync_file_range(output.fd, written_back, 0, SYNC_FILE_RANGE_WRITE);
            written_back = written;
        }
#endif
    }
    if (sync && ::fsync(output.fd) != 0) return fail("flush", output_path);
    const int fd = output.fd;
    output.fd = -1;
    if (::close(fd) != 0) return fail("close", output_path);
    std::printf("%lld bytes read, %lld bytes written%s\n", read_bytes, written,
                writeback ? ", written back as it went and flushed" : sync ? ", flushed" : "");
    return 0;
}
