// The line editor at a terminal, on the BSD editline library. Keys are read
// here rather than by the library, so that a cancel or stop request (which
// the one signal handler records, hostsim/system/stop.h) wakes the read on
// whichever thread it waits: the module's prompts are read on the module's
// thread, "Command:" on the host's.
#include "hostsim/terminal/line_editor.h"

#include <cstdlib>

#include "hostsim/system/stop.h"

#if !defined(_WIN32)

#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <iostream>

#include "hostsim/system/text.h"
#include "platform/files.h"
#include "platform/replacing_file.h"

namespace hostsim {

namespace {

class LineEditor final : public Keyboard {
public:
    explicit LineEditor(std::string history_path);
    ~LineEditor() override;
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    bool ready() const { return editor_ != nullptr && history_ != nullptr; }
    Read read_line(const std::string& prompt, std::string& line) override;

private:
    static LineEditor& of(EditLine* editor);
    static char* prompt_of(EditLine* editor);
    static int read_key(EditLine* editor, wchar_t* key);
    void save_history();

    EditLine* editor_ = nullptr;
    History* history_ = nullptr;
    std::string prompt_;
    std::string history_path_;
    std::mbstate_t shift_{};  // a character whose bytes have not all come
};

LineEditor::LineEditor(std::string history_path) : history_path_(std::move(history_path)) {
    editor_ = el_init("tavrin-host", stdin, stdout, stderr);
    history_ = history_init();
    if (!ready()) return;
    HistEvent event;
    history(history_, &event, H_SETSIZE, static_cast<int>(history_lines));
    history(history_, &event, H_SETUNIQUE, 1);
    // A missing or empty file starts an empty history. One that cannot be
    // read as a history is left as it is, and this session's is not kept.
    if (!history_path_.empty() && history(history_, &event, H_LOAD, history_path_.c_str()) < 0 &&
        platform::file_status(history_path_).size > 0) {
        complain_to(&std::cerr, "cannot read the command history in " + history_path_ +
                                    "; this session's lines are not kept");
        history_path_.clear();
    }
    el_set(editor_, EL_CLIENTDATA, static_cast<void*>(this));
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_PROMPT, &LineEditor::prompt_of);
    el_set(editor_, EL_GETCFN, &LineEditor::read_key);
    el_set(editor_, EL_HIST, history, history_);
    // The user's own key bindings (~/.editrc), as other programs on the
    // library read them.
    el_source(editor_, nullptr);
    set_interrupt_cancels(true);
}

LineEditor::~LineEditor() {
    set_interrupt_cancels(false);
    take_cancel();
    if (ready()) save_history();
    if (editor_ != nullptr) el_end(editor_);
    if (history_ != nullptr) history_end(history_);
}

LineEditor& LineEditor::of(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return *static_cast<LineEditor*>(self);
}

char* LineEditor::prompt_of(EditLine* editor) { return &of(editor).prompt_[0]; }

// One byte typed, waiting on the keyboard and on the stop wake-up at once:
// 1 with the byte, 0 at the end of the input, -1 when a cancel or stop
// request came (or the keyboard failed).
int read_byte(char& byte) {
    for (;;) {
        if (cancel_requested() || stop_requested()) return -1;
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_wakeup_descriptor(), POLLIN, 0}};
        const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (waits[1].revents != 0) drain_stop_wakeup();
        if (waits[0].revents == 0) continue;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got >= 0) return got == 0 ? 0 : 1;
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// One character typed, for the editor: 1 with the character, 0 at the end
// of the input, -1 when the line is to end without one.
int LineEditor::read_key(EditLine* editor, wchar_t* key) {
    LineEditor& self = of(editor);
    for (;;) {
        char byte = 0;
        const int got = read_byte(byte);
        if (got != 1) return got;
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, &byte, 1, &self.shift_);
        if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of it to come
        if (used == static_cast<std::size_t>(-1)) {
            // Not a character of the terminal's encoding: taken as the byte.
            self.shift_ = std::mbstate_t{};
            wide = static_cast<unsigned char>(byte);
        }
        *key = wide;
        return 1;
    }
}

Keyboard::Read LineEditor::read_line(const std::string& prompt, std::string& line) {
    prompt_ = prompt;
    shift_ = std::mbstate_t{};
    el_resize(editor_);  // the terminal may have changed size since the last line
    int count = 0;
    const char* typed = el_gets(editor_, &count);
    if (take_cancel()) return Read::cancel;
    // Only a line ended with Enter is one; Ctrl-D, a closed terminal or a
    // stop request end the input.
    if (typed == nullptr || count <= 0 || typed[count - 1] != '\n') return Read::end;
    line.assign(typed, static_cast<std::size_t>(count - 1));
    if (!trim(line).empty()) {
        HistEvent event;
        history(history_, &event, H_ENTER, line.c_str());
    }
    return Read::line;
}

// The history goes to a new file beside the old one, which it replaces when
// whole: a full disk or a killed run leaves the old history as it was.
// A new history file is the user's alone.
void LineEditor::save_history() {
    if (history_path_.empty()) return;
    platform::ReplacingFile file;
    if (file.open(history_path_, platform::ReplacingFile::Mode::text, 0600)) {
        HistEvent event;
        if (history(history_, &event, H_SAVE_FP, file.stream()) < 0) file.write_failed();
        if (file.commit()) return;
    }
    complain_to(&std::cerr, "cannot keep the command history in " + history_path_);
}

// The keyboard when standard output is no terminal (tavrin-host | tee
// log): the terminal edits and echoes the line itself, as without a line
// editor, and Ctrl-C cancels the prompt here too.
class PlainKeyboard final : public Keyboard {
public:
    PlainKeyboard() { set_interrupt_cancels(true); }
    ~PlainKeyboard() override {
        set_interrupt_cancels(false);
        take_cancel();
    }
    PlainKeyboard(const PlainKeyboard&) = delete;
    PlainKeyboard& operator=(const PlainKeyboard&) = delete;

    Read read_line(const std::string& prompt, std::string& line) override {
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        line.clear();
        for (;;) {
            char byte = 0;
            const int got = read_byte(byte);
            if (take_cancel()) return Read::cancel;
            if (got != 1) return Read::end;  // a line not ended is dropped, as in the editor
            if (byte == '\n') return Read::line;
            line += byte;
        }
    }
};

}  // namespace

std::string default_history_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    std::string path = home;
    if (path.back() != '/') path += '/';
    return path + ".tavrin_history";
}

std::unique_ptr<Keyboard> open_line_editor(const std::string& history_path) {
    // What is typed is read and shown as UTF-8 whatever the locale says, as
    // terminals send it; only the character type is set, so numbers are read
    // and written as before.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
    auto editor = std::make_unique<LineEditor>(history_path);
    if (!editor->ready()) return nullptr;
    return editor;
}

std::unique_ptr<Keyboard> open_plain_keyboard() { return std::make_unique<PlainKeyboard>(); }

}  // namespace hostsim

#else

namespace hostsim {

std::string default_history_path() { return ""; }

std::unique_ptr<Keyboard> open_line_editor(const std::string&) { return nullptr; }

std::unique_ptr<Keyboard> open_plain_keyboard() { return nullptr; }

}  // namespace hostsim

#endif
