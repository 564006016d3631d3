// The prompts a module asks through the host: a file name, a keyword from
// the list sds_initget set, a string.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"
#include "hostsim/system/text.h"

namespace hostsim {

namespace {

// sds_initget's bit that refuses Enter alone as an answer.
constexpr int no_empty_answer = 1;

// Runs of separators count as one, so no word is ever empty: "dwg; dxf" split at ",; " gives "dwg"
// and "dxf". Text that is empty or all separators gives no words.
std::vector<std::string> split_words(const std::string& text, const char* separators) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto start = text.find_first_not_of(separators, from);
        if (start == std::string::npos) break;
        const auto end = text.find_first_of(separators, start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        from = end;
    }
    return words;
}

}  // namespace

// Writes result only once there is a path: a cancel, or Enter with no default to fall back on,
// returns SDS_CANCEL and leaves it as it was.
int Session::ask_file(const char* title, const char* default_name, const char* extensions, int flags,
                      sds_resbuf* result) {
    std::string prompt = title != nullptr ? title : "File";
    if (default_name != nullptr && *default_name != '\0') prompt += std::string(" <") + default_name + ">";
    const Answer answer = ask(prompt + ": ");
    if (!answer.ok()) return SDS_CANCEL;
    std::string path(trim(answer.text));
    if (path.empty() && default_name != nullptr) path = default_name;
    if (path.empty()) return SDS_CANCEL;  // the dialog closed without a file
    // A file to be created takes the first extension listed; "*" in first place leaves the path as
    // typed.
    if ((flags & SDS_FILED_CREATE) != 0 && extensions != nullptr) {
        const auto choices = split_words(extensions, ",; ");
        if (!choices.empty() && choices.front() != "*") path = with_extension(path, choices.front());
    }
    // The string result already holds is freed before its pointer is overwritten. path is a copy
    // by now, so default_name may even point at that string.
    if (result->restype == SDS_TYPE_STRING && is_live(result)) free_text(result);
    result->restype = SDS_TYPE_STRING;
    result->resval.rstring = new_text(path);
    return result->resval.rstring != nullptr ? SDS_NORMAL : SDS_ERROR;
}

// Holds for one prompt: the next ask_keyword or ask_string clears both, while ask_file leaves them
// set.
void Session::set_keywords(int flags, const char* keywords) {
    initget_flags_ = flags;
    initget_keywords_ = keywords != nullptr ? keywords : "";
}

int Session::ask_keyword(const char* prompt, char* result, std::size_t size) {
    // Taken and cleared before asking, so a cancel uses them up too; the retries below work from
    // these copies.
    const int flags = initget_flags_;
    const auto keywords = split_words(initget_keywords_, " ,");
    initget_flags_ = 0;
    initget_keywords_.clear();
    for (;;) {
        const Answer answer = ask(prompt != nullptr ? prompt : "");
        if (!answer.ok()) return SDS_CANCEL;
        const std::string word(trim(answer.text));
        if (word.empty()) {
            if ((flags & no_empty_answer) == 0) {
                copy_text("", result, size);
                return SDS_NONE;
            }
            console_.message("Invalid input: an option keyword is required.");
            continue;
        }
        // An exact keyword, or the start of exactly one.
        const std::string wanted = upper(word);
        std::vector<std::string> matches;
        for (const std::string& keyword : keywords) {
            const std::string candidate = upper(keyword);
            // An exact match drops the partial ones found so far and ends the search: with "LT L",
            // "l" gives "L", though it also begins "LT".
            if (candidate == wanted) {
                matches.assign(1, keyword);
                break;
            }
            if (candidate.compare(0, wanted.size(), wanted) == 0) matches.push_back(keyword);
        }
        // With "Close Color", "c" matches both and is asked again, while "cl" returns "Close",
        // spelled as in the list.
        if (matches.size() == 1) {
            copy_text(matches.front(), result, size);
            return SDS_NORMAL;
        }
        console_.message("Invalid option keyword.");
    }
}

// Checks no keywords, but still clears those set, so that they don't reach a later ask_keyword.
int Session::ask_string(bool with_blanks, const char* prompt, char* result, std::size_t size) {
    initget_flags_ = 0;
    initget_keywords_.clear();
    const Answer answer = ask(prompt != nullptr ? prompt : "");
    if (!answer.ok()) return SDS_CANCEL;
    std::string text = answer.text;
    if (!with_blanks) {
        const auto blank = text.find(' ');
        if (blank != std::string::npos) text.erase(blank);
    }
    copy_text(text, result, size);
    return SDS_NORMAL;
}

}  // namespace hostsim
