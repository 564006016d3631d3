// The command area.
#include "hostsim/console.h"

#include <istream>
#include <ostream>

#include "hostsim/stop.h"

namespace hostsim {

Console::Console(std::istream* input, std::ostream* output, std::ostream* errors, bool echo)
    : input_(input), output_(output), errors_(errors), echo_(echo) {}

void Console::print(const std::string& text) {
    if (text.empty()) return;
    if (output_ != nullptr) {
        *output_ << text;
        output_->flush();
    }
    at_line_start_ = text.back() == '\n';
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
    *errors << "tavrin-host: " << text << '\n';
    errors->flush();
}

void Console::complain(const std::string& text) { complain_to(errors_, text); }

void Console::show_answered(const std::string& prompt, const std::string& answer) {
    new_line();
    print(prompt + answer + "\n");
}

Answer Console::ask(const std::string& prompt) {
    // A stop request ends the input: the pending prompt gets no answer, and
    // a line read while the request came is not acted on.
    Answer answer;
    if (stop_requested()) return answer;
    // A prompt that begins with its own line end gets no second one.
    if (prompt.empty() || prompt[0] != '\n') new_line();
    print(prompt);
    std::string line;
    const bool read = input_ != nullptr && !input_ended_ && std::getline(*input_, line);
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
    if (echo_) {
        print(line + "\n");
    } else {
        at_line_start_ = true;  // the terminal echoed the line and its end
    }
    if (line == "^C") {
        print("*Cancel*\n");
        answer.kind = Answer::Kind::cancel;
        return answer;
    }
    answer.kind = Answer::Kind::line;
    answer.text = line;
    return answer;
}

}  // namespace hostsim
