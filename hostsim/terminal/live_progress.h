// Live progress of a module function that runs long, drawn on standard
// error when that is a terminal: how long it has run and how many inserts it
// has placed (or entities read) and their rate, on one line drawn over
// itself and cleared when the function returns.
//
// The module's thread counts; the host's thread, which waits while the
// module runs, draws. Both write to the same terminal, so the command area
// takes the screen from the line shown before it prints (take_screen), and
// a prompt pauses the line until it is answered.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>

namespace hostsim {

class LiveProgress {
public:
    using Clock = std::chrono::steady_clock;

    // Draws on out once a function has run for after with no prompt, every
    // interval while it runs.
    LiveProgress(std::ostream* out, Clock::duration after, Clock::duration interval = std::chrono::milliseconds(100));

    // --- the host's thread
    // A function named what begins, and ends (its line cleared).
    void begin(const std::string& what);
    void end();
    // Draws the line when the function has run long enough; often.
    void tick();
    // How often the host's thread looks while the module runs.
    Clock::duration interval() const { return interval_; }

    // --- the module's thread
    void placed() { placed_.fetch_add(1, std::memory_order_relaxed); }
    void read() { read_.fetch_add(1, std::memory_order_relaxed); }
    // A prompt is shown (the line is cleared and held back) and answered
    // (the clock starts again).
    void pause();
    void resume();

    // --- either
    // The terminal for other output, with the line cleared: held until the
    // lock is let go. set_at_line_start says whether the output left the
    // cursor at the start of a line, the only place the line is drawn.
    std::unique_lock<std::mutex> take_screen();
    void set_at_line_start(bool at_line_start) { at_line_start_.store(at_line_start, std::memory_order_relaxed); }

private:
    void clear();  // with mutex_ held

    std::ostream* out_;
    Clock::duration after_;
    Clock::duration interval_;
    std::mutex mutex_;
    std::string what_;
    bool active_ = false;
    bool paused_ = false;
    std::atomic<bool> at_line_start_{true};
    std::size_t shown_ = 0;  // length of the line on the screen; 0: none
    Clock::time_point began_;  // of the function
    Clock::time_point since_;  // of the rate: the function's start, or the last answer
    long placed_since_ = 0;
    long read_since_ = 0;
    std::atomic<long> placed_{0};
    std::atomic<long> read_{0};
};

// count with a comma between each three digits: 1,234,567.
std::string grouped(long count);

}  // namespace hostsim
