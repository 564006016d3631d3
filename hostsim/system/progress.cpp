// The progress line of a long load or save.
#include "hostsim/system/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostsim/system/platform.h"

namespace hostsim {

namespace {

// The seconds the environment variable name gives, or fallback when it
// gives none that can be.
std::chrono::steady_clock::duration seconds_from_environment(const char* name,
                                                             std::chrono::steady_clock::duration fallback) {
    const char* text = std::getenv(name);
    // An empty value must be caught here: strtod would read it as 0 with end at the NUL, which the
    // check below would accept.
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        // The whole text must be a number, so "2s" gives the fallback while "0.5" gives half a
        // second. The upper bound also keeps the cast to clock ticks in range.
        if (*end == '\0' && std::isfinite(seconds) && seconds >= 0 && seconds < 1e6) {
            return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds));
        }
    }
    return fallback;
}

}  // namespace

std::chrono::steady_clock::duration progress_delay() {
    return seconds_from_environment("TAVRIN_PROGRESS_AFTER", std::chrono::seconds(1));
}

std::chrono::steady_clock::duration progress_interval() {
    const auto every = seconds_from_environment("TAVRIN_PROGRESS_EVERY", std::chrono::milliseconds(100));
    // A setting of 0 is accepted above, so it is raised here to keep the interval from being zero.
    return std::max<std::chrono::steady_clock::duration>(every, std::chrono::milliseconds(1));
}

Progress::Progress(std::string what, std::uint64_t total)
    : what_(std::move(what)), total_(total), enabled_(is_terminal(stderr)),
      delay_(progress_delay()), start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
    // Ends a line left standing without finish(), so that later output starts on a fresh one.
    if (shown_) std::fprintf(stderr, "\n");
}

void Progress::finish() {
    if (!shown_) return;
    // The spaces after "done" cover what is left of a longer count of megabytes drawn before.
    std::fprintf(stderr, total_ > 0 ? "\r%s: 100%%\n" : "\r%s: done       \n", what_.c_str());
    shown_ = false;
}

void Progress::show(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < delay_) return;
    // Only redraws are held to one in 200 ms; the first drawing waits for delay_ alone. With a
    // delay of 1 s, calls at 0.9, 1.0, 1.1 and 1.2 s draw at 1.0 and 1.2.
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    if (total_ == 0) {
        // Without a total there is no percentage, so whole units of 2^20 bytes are shown: 5000000
        // bytes read "4 MB".
        std::fprintf(stderr, "\r%s: %llu MB", what_.c_str(), static_cast<unsigned long long>(done >> 20));
        std::fflush(stderr);
        return;
    }
    const unsigned percent = static_cast<unsigned>(done * 100 / total_);
    // Held at 100 for a done that runs past the total.
    std::fprintf(stderr, "\r%s: %u%%", what_.c_str(), percent > 100 ? 100u : percent);
    std::fflush(stderr);
}

}  // namespace hostsim
