// The command area.
#include "hostsim/terminal/console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

#include "hostsim/system/stop.h"
#include "hostsim/system/text.h"
#include "hostsim/terminal/live_progress.h"

namespace hostsim {

Console::Console(std::istream* input, std::ostream* output, std::ostream* errors, bool echo, Keyboard* keyboard)
    : keyboard_(keyboard), input_(input), output_(output), errors_(errors), echo_(echo) {}

namespace {

// Eight bytes at a time: a word with no byte below 0x20 and no 0x7f holds
// no control character; one that has such a byte is looked at bytewise, as
// a tab or a line end is none.
bool has_control(const std::string& text) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const char* at = text.data();
    const char* const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        const std::uint64_t deletes = word ^ (0x7f * ones);  // a 0x7f byte to zero
        const std::uint64_t below = (word - 0x20 * ones) & ~word;
        const std::uint64_t zeros = (deletes - ones) & ~deletes;
        if (((below | zeros) & highs) != 0 && std::any_of(at, at + 8, is_control)) return true;
    }
    return std::any_of(at, end, is_control);
}

}  // namespace

// Control characters are shown escaped wherever the text came from: a
// message may quote bytes of a file.
void Console::print(const std::string& text) {
    if (text.empty()) return;
    std::unique_lock<std::mutex> screen;
    if (progress_ != nullptr) screen = progress_->take_screen();
    if (output_ != nullptr) {
        if (has_control(text)) {
            *output_ << without_controls(text);
        } else {
            *output_ << text;
        }
        output_->flush();
    }
    at_line_start_ = text.back() == '\n';
    if (progress_ != nullptr) progress_->set_at_line_start(at_line_start_);
}

void Console::new_line() {
    if (!at_line_start_) print("\n");
}

void Console::message(const std::string& text) {
    new_line();
    print(text);
    new_line();
}

void complain_to(std::ostream* errors, const std::string& text) {
    if (errors == nullptr) return;
    *errors << "tavrin-host: " << (has_control(text) ? without_controls(text) : text) << '\n';
    errors->flush();
}

void Console::complain(const std::string& text) {
    std::unique_lock<std::mutex> screen;
    if (progress_ != nullptr) screen = progress_->take_screen();
    complain_to(errors_, text);
}

void Console::show_answered(const std::string& prompt, const std::string& answer) {
    new_line();
    print(prompt + answer + "\n");
}

Answer Console::cancelled() {
    print("*Cancel*\n");
    Answer answer;
    answer.kind = Answer::Kind::cancel;
    return answer;
}

// The editor draws the last line of the prompt itself, so that it can draw
// it again; what comes before that line is printed here.
bool Console::read_keyboard(const std::string& prompt, std::string& line, bool& cancel) {
    const auto last_line = prompt.rfind('\n');
    if (last_line != std::string::npos) print(prompt.substr(0, last_line + 1));
    const std::string shown = last_line == std::string::npos ? prompt : prompt.substr(last_line + 1);
    if (output_ != nullptr) output_->flush();
    const Keyboard::Read read = keyboard_->read_line(shown, line);
    cancel = read == Keyboard::Read::cancel;
    // Ctrl-C leaves the cursor after what was typed; a line or Ctrl-D has
    // ended the line on the screen.
    at_line_start_ = read == Keyboard::Read::line;
    if (progress_ != nullptr) progress_->set_at_line_start(at_line_start_);
    if (cancel) print("^C\n");
    return read == Keyboard::Read::line;
}

Answer Console::ask(const std::string& prompt) {
    // A stop request ends the input: the pending prompt gets no answer, and
    // a line read while the request came is not acted on.
    Answer answer;
    if (stop_requested()) return answer;
    // A prompt that begins with its own line end gets no second one.
    if (prompt.empty() || prompt[0] != '\n') new_line();
    // The time at a prompt is the user's: the progress line waits for the
    // answer and counts from there.
    if (progress_ != nullptr) progress_->pause();
    std::string line;
    bool read = false;
    if (keyboard_ != nullptr && input_ended_) {
        print(prompt);
    } else if (keyboard_ != nullptr) {
        bool cancel = false;
        read = read_keyboard(prompt, line, cancel);
        if (cancel && !stop_requested()) {
            if (progress_ != nullptr) progress_->resume();
            return cancelled();
        }
    } else {
        print(prompt);
        read = input_ != nullptr && !input_ended_ && std::getline(*input_, line);
    }
    if (progress_ != nullptr) progress_->resume();
    if (stop_requested()) {
        print("\n");
        return answer;
    }
    if (!read) {
        input_ended_ = true;
        print("\n");
        answer.kind = Answer::Kind::end;
        return answer;
    }
    ++lines_read_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (echo_ && keyboard_ == nullptr) {
        print(line + "\n");
    } else {
        at_line_start_ = true;  // the terminal echoed the line and its end
        if (progress_ != nullptr) progress_->set_at_line_start(true);
    }
    if (line == "^C") return cancelled();
    answer.kind = Answer::Kind::line;
    answer.text = line;
    return answer;
}

}  // namespace hostsim
