// The command area: prompts shown, lines read from a script or the keyboard
// and echoed after their prompt, messages printed.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace hostsim {

class LiveProgress;

struct Answer {
    enum class Kind { line, cancel, end };
    Kind kind = Kind::end;
    std::string text;  // the line, without its line end

    bool ok() const { return kind == Kind::line; }
};

// Lines typed by a person at a terminal, as a line editor reads them: the
// editor shows its prompt and echoes what is typed itself.
class Keyboard {
public:
    enum class Read { line, cancel, end };
    virtual ~Keyboard() = default;
    // Shows prompt (one line, no line end) and reads what is typed after it:
    // a line (its end echoed), a cancel (Ctrl-C; the cursor is left after
    // what was typed) or the end of the input (Ctrl-D).
    virtual Read read_line(const std::string& prompt, std::string& line) = 0;
};

// Writes one complaint of the host to errors (none: dropped) as one line,
// "tavrin-host: text", flushed at once.
void complain_to(std::ostream* errors, const std::string& text);

class Console {
public:
    // With a keyboard, lines come from it and input is not read.
    Console(std::istream* input, std::ostream* output, std::ostream* errors, bool echo, Keyboard* keyboard = nullptr);

    // Shows prompt on a line of its own and reads the answer: a line, a
    // cancel (the line ^C, or Ctrl-C at the keyboard) or the end of the
    // input. Once a stop has been requested (hostsim/system/stop.h) every answer is
    // the end of the input.
    Answer ask(const std::string& prompt);
    // Shows prompt with an answer that did not come from the user.
    void show_answered(const std::string& prompt, const std::string& answer);
    // Prints text as it stands.
    void print(const std::string& text);
    // Starts a new line unless at the start of one.
    void new_line();
    // A message of the host's: it stands on lines of its own, begun on a
    // fresh line and ended whether or not text ends with its own line end.
    void message(const std::string& text);
    // The host's own complaint, to standard error.
    void complain(const std::string& text);
    bool at_input_end() const { return input_ended_; }
    // After the end of the input at the keyboard (Ctrl-D), reads it again
    // at the next prompt: a person may type on, as a closed terminal cannot.
    void read_on() {
        if (keyboard_ != nullptr) input_ended_ = false;
    }
    // The live progress line that shares the terminal, if any: cleared
    // before anything is printed, held back while a prompt waits.
    void set_progress(LiveProgress* progress) { progress_ = progress; }
    // Lines read so far: the number of the last one, counted from 1.
    long lines_read() const { return lines_read_; }
    // Whether a person types the lines, at a keyboard with a line editor.
    bool at_keyboard() const { return keyboard_ != nullptr; }

private:
    Answer cancelled();
    bool read_keyboard(const std::string& prompt, std::string& line, bool& cancel);

    Keyboard* keyboard_;
    std::istream* input_;
    std::ostream* output_;
    std::ostream* errors_;
    bool echo_;
    bool at_line_start_ = true;
    bool input_ended_ = false;
    long lines_read_ = 0;
    LiveProgress* progress_ = nullptr;
};

}  // namespace hostsim
