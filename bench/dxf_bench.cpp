// Saving and loading a survey drawing as DXF, beside ezdxf doing the same
// with the same drawing in the same run.
//
//   bench_dxf [points] [--no-peer] [--version VERSION]
//
// The drawing: per point a KVNODE insert with its three attributes and
// SEQEND, a 2DNODE marker with KV2DNODE extended data, and on every fourth
// point a TREE symbol insert. Prints the time of the fastest of three saves
// and loads, the file size, the memory the drawing holds per point (growth
// of the resident set while it is built, and the packed entity bytes), and
// ezdxf's save and read times with the ratios. With --version (R2000 ...
// R2018) the drawing is saved and loaded in that version as well, each
// entity laid out in its subclasses with its owner, and the load set
// beside the R12 load of the same entities; ezdxf saves and reads it too.
// Its files go in a folder of its own in the temporary folder (TMPDIR),
// removed when it ends, so that runs at the same time keep apart.
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>  // mkdtemp
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "hostsim/dxf/dxf.h"
#include "hostsim/system/stop.h"

extern char** environ;

namespace {

using hostsim::Tag;
using Clock = std::chrono::steady_clock;

long resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    long pages = 0;
    long resident = 0;
    const int got = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return got == 2 ? resident * 4096 : 0;
}

void fill(hostsim::Drawing& drawing, int n) {
    drawing.add_application("KV2DNODE");
    const std::int32_t tree = drawing.add_block(
        "TREE",
        {Tag::of_text(0, "BLOCK"), Tag::of_text(8, "0"), Tag::of_text(2, "TREE"), Tag::of_int(70, 0),
         Tag::of_point(10, 0, 0, 0)},
        {Tag::of_text(0, "ENDBLK"), Tag::of_text(8, "0")});
    drawing.append(tree, {Tag::of_text(0, "CIRCLE"), Tag::of_text(8, "0"), Tag::of_point(10, 0, 0, 0),
                          Tag::of_real(40, 1.5)});
    for (int i = 0; i < n; ++i) {
        const double x = 5000.0 + (i % 1000) * 1.25 + 0.001 * (i % 7);
        const double y = 10000.0 + (i / 1000) * 1.25;
        const double z = 100.0 + (i % 401) * 0.01;
        const std::string number = std::to_string(i + 1);
        char elevation[32];
        std::snprintf(elevation, sizeof elevation, "%.2f", z);
        const char* description = i % 4 == 0 ? "TREE 8IN OAK" : "TOPO";
        drawing.append(hostsim::model_space, {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_int(66, 1),
                                              Tag::of_text(2, "KVNODE"), Tag::of_point(10, x, y, z),
                                              Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1),
                                              Tag::of_real(50, 0)});
        const std::string values[] = {number, elevation, description};
        const char* tags[] = {"PNTNO", "ELEV", "DESC"};
        const double offsets[] = {0.15, -0.1, -0.35};
        for (int k = 0; k < 3; ++k) {
            drawing.append(hostsim::model_space, {Tag::of_text(0, "ATTRIB"), Tag::of_text(8, "0"),
                                                  Tag::of_point(10, x + 0.3, y + offsets[k], z), Tag::of_real(40, 0.2),
                                                  Tag::of_text(1, values[k]), Tag::of_text(2, tags[k]),
                                                  Tag::of_int(70, 0)});
        }
        drawing.append(hostsim::model_space, {Tag::of_text(0, "SEQEND"), Tag::of_text(8, "0")});
        drawing.append(hostsim::model_space,
                       {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "2DNODE"),
                        Tag::of_point(10, x, y, 0), Tag::of_real(41, 1), Tag::of_real(42, 1), Tag::of_real(43, 1),
                        Tag::of_real(50, 0), Tag::of_marker(), Tag::of_text(1001, "KV2DNODE"),
                        Tag::of_text(1000, "KV" + number)});
        if (i % 4 == 0) {
            drawing.append(hostsim::model_space,
                           {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "TREE"),
                            Tag::of_point(10, x, y, 0), Tag::of_real(41, 1), Tag::of_real(42, 1),
                            Tag::of_real(43, 1), Tag::of_real(50, 0)});
        }
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A new folder of the run's own in the temporary folder, removed with
// whatever is in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) {
            const char* named = std::getenv("TMPDIR");
            throw std::runtime_error("no temporary folder to write in (TMPDIR " +
                                     (named != nullptr ? "\"" + std::string(named) + "\"" : std::string("unset")) +
                                     "): " + error.message());
        }
        std::string name = (temporary / "tavrin-bench-dxf-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make a folder like " + name);
        }
        path_ = name;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

// The fastest of three saves and loads of drawing as path; false after a
// complaint when one fails.
bool time_dxf(const hostsim::Drawing& drawing, const std::string& path, double& save, double& load) {
    std::string error;
    save = 1e9;
    load = 1e9;
    for (int run = 0; run < 3; ++run) {
        if (hostsim::stop_requested()) return false;
        auto start = Clock::now();
        if (!hostsim::save_dxf(drawing, path, error)) {
            std::fprintf(stderr, "bench_dxf: %s\n", error.c_str());
            return false;
        }
        save = std::min(save, seconds_since(start));
        start = Clock::now();
        const auto loaded = hostsim::load_dxf(path, error);
        if (!loaded) {
            std::fprintf(stderr, "bench_dxf: %s\n", error.c_str());
            return false;
        }
        load = std::min(load, seconds_since(start));
        if (loaded->entity_count() != drawing.entity_count()) {
            std::fprintf(stderr, "bench_dxf: %zu entities loaded of %zu\n", loaded->entity_count(),
                         drawing.entity_count());
            return false;
        }
    }
    return true;
}

// ezdxf saving and reading the same drawing in version; false when it did
// not run, or was ended by a stop request (the peer is ended with it).
bool peer_times(int points, const std::string& path, const std::string& version, double& save, double& read) {
    const std::string script = std::string(TAVRIN_BENCH_DIR) + "/dxf_peer.py";
    const std::string count = std::to_string(points);
    const char* const arguments[] = {"/usr/bin/python3", script.c_str(), count.c_str(), path.c_str(), version.c_str(),
                                     nullptr};
    const std::string command = std::string(arguments[0]) + " " + script + " " + count + " " + path + " " + version;
    int ends[2];
    if (pipe(ends) != 0) {
        std::fprintf(stderr, "bench_dxf: ezdxf did not run (%s): %s\n", command.c_str(), std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string out;
    if (spawned == 0) {
        // Read its line, looking for a stop request between reads.
        char buffer[256];
        for (;;) {
            if (hostsim::stop_requested()) {
                kill(child, SIGTERM);
                break;
            }
            pollfd ready{ends[0], POLLIN, 0};
            if (poll(&ready, 1, 200) <= 0) continue;
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(ends[0]);
    int status = 0;
    if (spawned == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lf %lf", &save, &read) != 2) {
        if (!hostsim::stop_requested()) std::fprintf(stderr, "bench_dxf: ezdxf did not run (%s)\n", command.c_str());
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
    int points = 100000;
    bool peer = true;
    std::optional<hostsim::DxfVersion> version;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-peer") {
            peer = false;
        } else if (arg == "--version" && i + 1 < argc) {
            version = hostsim::version_named(argv[++i]);
            if (!version) {
                std::fprintf(stderr, "bench_dxf: %s is no DXF version (%s)\n", argv[i], hostsim::version_list().c_str());
                return 2;
            }
        } else {
            points = std::max(1, std::atoi(argv[i]));
        }
    }
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::string path = (folder / "ours.dxf").string();

    const long before = resident_bytes();
    auto drawing = hostsim::template_drawing();
    fill(*drawing, points);
    const long held = resident_bytes() - before;
    if (hostsim::stop_requested()) return 1;

    double save = 0;
    double load = 0;
    if (!time_dxf(*drawing, path, save, load)) return 1;
    const auto size = std::filesystem::file_size(path);
    std::printf("points %d, entities %zu, file %.1f MB\n", points, drawing->entity_count(), size / 1e6);
    std::printf("tavrin: save %.3f s, load %.3f s\n", save, load);
    std::printf("memory per point: %.0f bytes resident, %.0f bytes of packed tags\n",
                static_cast<double>(held) / points, static_cast<double>(drawing->packed_bytes()) / points);

    if (peer) {
        double peer_save = 0;
        double peer_read = 0;
        if (!peer_times(points, (folder / "peer.dxf").string(), "R12", peer_save, peer_read)) return 1;
        std::printf("ezdxf:  save %.3f s, read %.3f s\n", peer_save, peer_read);
        std::printf("tavrin is %.0f times faster saving and %.0f times faster loading\n", peer_save / save,
                    peer_read / load);
    }
    if (version) {
        const std::string release(hostsim::version_release(*version));
        drawing->set_save_version(*version);
        const std::string later = (folder / "later.dxf").string();
        double later_save = 0;
        double later_load = 0;
        if (!time_dxf(*drawing, later, later_save, later_load)) return 1;
        std::printf("%s: file %.1f MB; tavrin: save %.3f s, load %.3f s, %.2f times its R12 load\n", release.c_str(),
                    std::filesystem::file_size(later) / 1e6, later_save, later_load, later_load / load);
        if (peer) {
            double peer_save = 0;
            double peer_read = 0;
            if (!peer_times(points, (folder / "peer_later.dxf").string(), release, peer_save, peer_read)) return 1;
            std::printf("%s: ezdxf: save %.3f s, read %.3f s; tavrin is %.0f times faster saving and %.0f times "
                        "faster loading\n",
                        release.c_str(), peer_save, peer_read, peer_save / later_save, peer_read / later_load);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    // A stop signal is recorded, so that a save under way abandons its file
    // and the run ends through its scratch folder's removal.
    hostsim::catch_stop_signals();
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_dxf: %s\n", failure.what());
    }
    if (hostsim::stop_requested()) {
        std::fprintf(stderr, "bench_dxf: stopped by %s\n", hostsim::signal_name(hostsim::stop_signal()).c_str());
        return hostsim::stop_exit_status(hostsim::stop_signal());
    }
    return status;
}
