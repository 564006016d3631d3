// Showing the progress of a long load or save on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hostsim {

// How long work runs before its progress is shown: a second, or the
// seconds TAVRIN_PROGRESS_AFTER gives (0: at once).
std::chrono::steady_clock::duration progress_delay();
// How often a live progress line is drawn while work runs: every 0.1 s, or
// the seconds TAVRIN_PROGRESS_EVERY gives (a thousandth at the least).
std::chrono::steady_clock::duration progress_interval();

// Progress of a long load or save, on standard error, only when that is a
// terminal and only once the work has taken more than a second
// (progress_delay).
class Progress {
public:
    // what: "Loading site.dxf"; total: the units of work (bytes, entities),
    // or 0 for bytes written of a size not known before, shown in MB.
    Progress(std::string what, std::uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // done units of total so far; cheap enough to call often.
    void update(std::uint64_t done) {
        if (enabled_ && ++calls_ % 4096 == 0) show(done);
    }
    // The same for a caller that reports in large steps, a few hundred
    // times in all.
    void update_coarse(std::uint64_t done) {
        if (enabled_) show(done);
    }
    // The work is complete: ends the line shown, if any.
    void finish();

private:
    void show(std::uint64_t done);

    std::string what_;
    std::uint64_t total_;
    std::uint64_t calls_ = 0;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::duration delay_;  // before anything is shown
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace hostsim
