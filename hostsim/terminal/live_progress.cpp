// Live progress of a long module function.
#include "hostsim/terminal/live_progress.h"

#include <cmath>
#include <cstdlib>
#include <ostream>

namespace hostsim {

std::string grouped(long count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    // Works from the right, so a comma put in never shifts a position still to be used: 1234567
    // gets one at 4, then one at 1, giving 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return count < 0 ? "-" + digits : digits;
}

LiveProgress::LiveProgress(std::ostream* out, Clock::duration after, Clock::duration interval)
    : out_(out), after_(after), interval_(interval) {}

void LiveProgress::begin(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    active_ = true;
    paused_ = false;
    placed_ = 0;
    read_ = 0;
    placed_since_ = read_since_ = 0;
    began_ = since_ = Clock::now();
}

void LiveProgress::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    active_ = false;
}

void LiveProgress::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    paused_ = true;
}

void LiveProgress::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    // Restarts the rate and the delay before drawing, so time spent at the prompt counts in
    // neither; began_ stays, so the seconds shown still include it.
    since_ = Clock::now();
    placed_since_ = placed_.load(std::memory_order_relaxed);
    read_since_ = read_.load(std::memory_order_relaxed);
}

std::unique_lock<std::mutex> LiveProgress::take_screen() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Clears before handing the lock over; tick then waits on the mutex and cannot draw into the
    // caller's output until the lock is released.
    clear();
    return lock;
}

void LiveProgress::clear() {
    // With nothing shown it writes nothing, so a repeated call cannot blank other output.
    if (shown_ == 0 || out_ == nullptr) return;
    *out_ << '\r' << std::string(shown_, ' ') << '\r';
    out_->flush();
    shown_ = 0;
}

void LiveProgress::tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_ || paused_ || !at_line_start_.load(std::memory_order_relaxed) || out_ == nullptr) return;
    const Clock::time_point now = Clock::now();
    if (now - since_ < after_) return;
    const double seconds = std::chrono::duration<double>(now - since_).count();
    const long placed = placed_.load(std::memory_order_relaxed);
    const long read = read_.load(std::memory_order_relaxed);
    std::string text = what_ + ": " + std::to_string(static_cast<long>(
                                          std::chrono::duration<double>(now - began_).count())) + " s";
    // Counts only what came since the last answer: 500 placed at resume and 800 three seconds
    // later show 800 inserts, 100 a second.
    auto rate = [&](long since) { return grouped(static_cast<long>(static_cast<double>(since) / seconds)); };
    if (placed > 0) {
        text += ", " + grouped(placed) + (placed == 1 ? " insert" : " inserts") + " placed (" +
                rate(placed - placed_since_) + " a second)";
    } else if (read > 0) {
        text += ", " + grouped(read) + (read == 1 ? " entity" : " entities") + " read (" + rate(read - read_since_) +
                " a second)";
    }
    *out_ << '\r' << text;
    // A shorter text would leave the old line's tail: blanks cover it, and the second write puts
    // the cursor back right after the text.
    if (text.size() < shown_) *out_ << std::string(shown_ - text.size(), ' ') << '\r' << text;
    out_->flush();
    shown_ = text.size();
}

}  // namespace hostsim
