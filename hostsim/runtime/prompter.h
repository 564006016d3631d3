// The prompts of one host command, each answered first by the rest of the
// command's sds_command list and then by the user, with the echo of the
// listed answers: what INSERT, 3DPOLY, PLINE and LAYER share.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "hostsim/runtime/session.h"
#include "hostsim/system/format.h"
#include "hostsim/system/text.h"

namespace hostsim {

// The text of an answer as it is echoed.
inline std::string item_text(const CommandItem& item) {
    switch (item.type) {
        case SDS_TYPE_STRING: return std::string(item.text);
        case SDS_TYPE_POINT2D: return real_text(item.value[0]) + "," + real_text(item.value[1]);
        case SDS_TYPE_POINT3D:
            return real_text(item.value[0]) + "," + real_text(item.value[1]) + "," + real_text(item.value[2]);
        case SDS_TYPE_SHORT:
        case SDS_TYPE_LONG: return std::to_string(static_cast<long>(item.value[0]));
        default: return real_text(item.value[0]);
    }
}

// What one prompt came to.
enum class Got { value, empty, cancel, fail };

// Asks one command's prompts. Each answer comes first from the rest of the
// sds_command list, then from the user; an invalid answer from the list
// fails the command, one from the user is asked again. An answer the list
// gives costs no prompt: its text is made only when echoed, and nothing is
// asked.
class Prompter {
public:
    Prompter(Session& session, Answers& answers, bool echo) : session_(session), answers_(answers), echo_(echo) {}

    // Asks prompt until accept, given the answer, takes it (value or empty)
    // or the user cancels.
    template <typename Accept>
    Got ask(std::string_view prompt, Accept&& accept) {
        if (!answers_.empty()) {
            const CommandItem& item = answers_.take();
            if (echo_) show(prompt, item);
            const Got got = accept(item);
            if (got == Got::fail) refuse(prompt, item);
            return got;
        }
        for (;;) {
            const CommandItem* item = ask_user(prompt);
            if (item == nullptr) return Got::cancel;
            const Got got = accept(*item);
            if (got != Got::fail) return got;
            session_.console().message("Invalid input.");
        }
    }

    // Whether the rest of the command's list holds an answer.
    bool has_listed_answer() const { return !answers_.empty(); }

private:
    // Out of line, so that taking an answer from the list, the path of
    // every point a module places, stays small enough to inline.
    [[gnu::noinline]] void show(std::string_view prompt, const CommandItem& item) {
        session_.console().show_answered(std::string(prompt), item_text(item));
    }
    [[gnu::noinline]] void refuse(std::string_view prompt, const CommandItem& item) {
        session_.console().message("Invalid answer to \"" + std::string(trim(prompt)) + "\" " + item_text(item) +
                                   ".");
    }
    // The user's answer, valid until the next call, or nullptr when the
    // user cancelled.
    [[gnu::noinline]] const CommandItem* ask_user(std::string_view prompt) {
        const Answer answer = session_.ask(std::string(prompt));
        if (!answer.ok()) return nullptr;
        typed_text_ = answer.text;
        typed_.type = SDS_TYPE_STRING;
        typed_.text = typed_text_;
        return &typed_;
    }

    Session& session_;
    Answers& answers_;
    bool echo_;
    std::string typed_text_;  // the user's last answer
    CommandItem typed_;       // as an answer, viewing typed_text_
};

// A point answer: a point of the list, or "x,y" or "x,y,z" typed, with
// every coordinate finite; z is 0 when the answer has none.
inline Got point_answer(const CommandItem& item, double at[3]) {
    double point[3] = {item.value[0], item.value[1], item.type == SDS_TYPE_POINT3D ? item.value[2] : 0.0};
    bool has_z = false;
    if (item.type == SDS_TYPE_STRING) {
        if (!parse_point(std::string(trim(item.text)), point, has_z)) return Got::fail;
    } else if (item.type != SDS_TYPE_POINT3D && item.type != SDS_TYPE_POINT2D) {
        return Got::fail;
    }
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(point[k])) return Got::fail;
        at[k] = point[k];
    }
    return Got::value;
}

// Whether the answer is the keyword word (any case, a leading "_" allowed),
// whole or cut short to its first letters.
inline bool is_keyword(const CommandItem& item, std::string_view word) {
    if (item.type != SDS_TYPE_STRING) return false;
    std::string_view text = trim(item.text);
    if (!text.empty() && text.front() == '_') text.remove_prefix(1);
    if (text.empty() || text.size() > word.size()) return false;
    return same_upper(text, upper(word.substr(0, text.size())));
}

// A cancel comes from the user's ^C or the end of the input, which the
// console has already answered with *Cancel*.
inline int status_of(Got got) { return got == Got::cancel ? SDS_CANCEL : SDS_ERROR; }

}  // namespace hostsim
