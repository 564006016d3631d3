// Cutting DXF text into lines and tags, and the plain-form fast paths
// that read nearly every line of a drawing.
#include "hostsim/dxf/lex.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "host/numbers.h"

namespace hostsim::dxf {

const std::array<CodeInfo, highest_code + 1> code_infos = [] {
    std::array<CodeInfo, highest_code + 1> table{};
    for (int code = 0; code <= highest_code; ++code) {
        table[static_cast<std::size_t>(code)] = CodeInfo{kind_of(code), is_point_y(code), is_point_z(code)};
    }
    return table;
}();

bool hex_in_full(std::string_view text, std::uint64_t& value) {
    text = trim(text);
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Hand-made because it is read for every tag of the file.
bool group_code(std::string_view line, int& code) {
    const char* at = line.data();
    const char* end = at + line.size();
    while (at != end && (*at == ' ' || *at == '\t')) ++at;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    const char* digits = at;
    long value = 0;
    while (at != end && *at >= '0' && *at <= '9' && at - digits < 9) value = value * 10 + (*at++ - '0');
    if (at == digits) return false;
    while (at != end && (*at == ' ' || *at == '\t')) ++at;
    if (at != end) return false;
    code = static_cast<int>(negative ? -value : value);
    return true;
}

namespace {

// The powers of ten a double holds exactly.
constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Narrows [at, end) to a plain number's text: spaces at either end and a
// leading - dropped. True when there was a -.
bool plain_sign(const char*& at, const char*& end) {
    while (at != end && *at == ' ') ++at;
    while (end != at && end[-1] == ' ') --end;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    return negative;
}

// A real of the plain form [-]digits[.digits] with at most 15 significant
// digits: the digits as an integer divided by a power of ten, both exact as
// doubles, which rounds exactly as the general reader does. False for any
// other form, which the general reader then takes.
bool short_real(std::string_view text, double& value) {
    const char* at = text.data();
    const char* end = at + text.size();
    const bool negative = plain_sign(at, end);
    std::int64_t digits = 0;
    int count = 0;
    int decimals = 0;
    bool point = false;
    bool any = false;
    for (; at != end; ++at) {
        if (*at >= '0' && *at <= '9') {
            any = true;
            if (digits != 0 || *at != '0') ++count;
            if (count > 15) return false;
            digits = digits * 10 + (*at - '0');
            if (point) ++decimals;
        } else if (*at == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!any || decimals > 22) return false;
    value = static_cast<double>(digits) / powers[decimals];
    if (negative) value = -value;
    return true;
}

// An integer of the plain form [-]digits, at most 18 of them, with blanks
// around it; false for any other form, which the general reader then takes.
bool short_integer(std::string_view text, std::int64_t& value) {
    const char* at = text.data();
    const char* end = at + text.size();
    const bool negative = plain_sign(at, end);
    if (at == end || end - at > 18) return false;
    std::int64_t result = 0;
    for (; at != end; ++at) {
        if (*at < '0' || *at > '9') return false;
        result = result * 10 + (*at - '0');
    }
    value = negative ? -result : result;
    return true;
}

// The readers of plain lines in the text at hand, which read nearly every
// line of a drawing: each takes the line at p whole, up to its "\n" or
// "\r\n", and returns the start of the next line; nullptr when the line has
// any other form or no line end before stop, and the general readers take
// it.

// p at the end of a line's text: the start of the next line.
const char* after_line_end(const char* p, const char* stop) {
    if (p != stop && *p == '\n') return p + 1;
    if (p != stop && *p == '\r' && p + 1 != stop && p[1] == '\n') return p + 2;
    return nullptr;
}

// A group code line: blanks, then 1 to 4 digits.
const char* plain_code_line(const char* p, const char* stop, int& code) {
    // The form DXF writers use: the code right-aligned in three columns.
    if (stop - p >= 4 && p[3] == '\n' && p[2] >= '0' && p[2] <= '9') {
        const int units = p[2] - '0';
        if (p[1] == ' ' && p[0] == ' ') {
            code = units;
            return p + 4;
        }
        if (p[1] >= '0' && p[1] <= '9') {
            if (p[0] == ' ') {
                code = (p[1] - '0') * 10 + units;
                return p + 4;
            }
            if (p[0] >= '0' && p[0] <= '9') {
                code = (p[0] - '0') * 100 + (p[1] - '0') * 10 + units;
                return p + 4;
            }
        }
    }
    while (p != stop && *p == ' ') ++p;
    const char* digits = p;
    int value = 0;
    while (p != stop && *p >= '0' && *p <= '9' && p - digits < 4) value = value * 10 + (*p++ - '0');
    if (p == digits) return nullptr;
    code = value;
    return after_line_end(p, stop);
}

// A real line that short_real reads, without blanks after it. text is set
// to the line's text.
const char* plain_real_line(const char* p, const char* stop, double& value, std::string_view& text) {
    const char* const start = p;
    while (p != stop && *p == ' ') ++p;
    const bool negative = p != stop && *p == '-';
    if (negative) ++p;
    // At most 15 significant digits: the digits as an integer below 1e15.
    constexpr std::int64_t limit = 1000000000000000;
    std::int64_t digits = 0;
    const char* whole = p;
    while (p != stop && *p >= '0' && *p <= '9') {
        digits = digits * 10 + (*p++ - '0');
        if (digits >= limit) return nullptr;
    }
    bool any = p != whole;
    int decimals = 0;
    if (p != stop && *p == '.') {
        const char* fraction = ++p;
        while (p != stop && *p >= '0' && *p <= '9') {
            digits = digits * 10 + (*p++ - '0');
            if (digits >= limit) return nullptr;
        }
        decimals = static_cast<int>(p - fraction);
        any = any || decimals > 0;
    }
    if (!any || decimals > 22) return nullptr;
    const char* next = after_line_end(p, stop);
    if (next == nullptr) return nullptr;
    value = static_cast<double>(digits) / powers[decimals];
    if (negative) value = -value;
    text = std::string_view(start, static_cast<std::size_t>(p - start));
    return next;
}

// An integer line that short_integer reads, without blanks after it.
const char* plain_integer_line(const char* p, const char* stop, std::int64_t& value, std::string_view& text) {
    const char* const start = p;
    while (p != stop && *p == ' ') ++p;
    const bool negative = p != stop && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    std::int64_t result = 0;
    while (p != stop && *p >= '0' && *p <= '9' && p - digits < 18) result = result * 10 + (*p++ - '0');
    if (p == digits) return nullptr;
    const char* next = after_line_end(p, stop);
    if (next == nullptr) return nullptr;
    value = negative ? -result : result;
    text = std::string_view(start, static_cast<std::size_t>(p - start));
    return next;
}

// Any line, as text.
const char* plain_text_line(const char* p, const char* stop, std::string_view& text) {
    const char* end = p;
    while (end != stop && *end != '\n') ++end;
    if (end == stop) return nullptr;
    const char* text_end = end != p && end[-1] == '\r' ? end - 1 : end;
    text = std::string_view(p, static_cast<std::size_t>(text_end - p));
    return end + 1;
}

}  // namespace

// --- lines

Lines::Lines(std::string_view memory)
    : base_(memory.data()), at_(memory.data()), stop_(memory.data() + memory.size()), at_end_(true) {}

Lines::Lines(std::FILE* file, std::string_view start)
    : file_(file), buffer_(std::max(std::size_t{1} << 19, start.size())) {
    std::memcpy(buffer_.data(), start.data(), start.size());
    base_ = at_ = buffer_.data();
    stop_ = at_ + start.size();
}

bool Lines::next(std::string_view& line) {
    const char* end = at_ == stop_ ? nullptr
                                   : static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(stop_ - at_)));
    if (end != nullptr) {
        line = std::string_view(at_, static_cast<std::size_t>(end - at_));
        at_ = end + 1;
    } else if (!last_or_more(line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
}

bool Lines::rewind(std::uint64_t offset, std::size_t number) {
    if (offset < dropped_ || offset > consumed()) return false;
    at_ = base_ + (offset - dropped_);
    number_ = number;
    return true;
}

void Lines::top_up() {
    if (at_end_ || file_ == nullptr) return;
    const auto kept = static_cast<std::size_t>(stop_ - at_);
    dropped_ += static_cast<std::uint64_t>(at_ - base_);
    std::memmove(buffer_.data(), at_, kept);
    base_ = at_ = buffer_.data();
    stop_ = at_ + kept;
    while (!at_end_ && static_cast<std::size_t>(stop_ - at_) < buffer_.size()) {
        const std::size_t got = std::fread(buffer_.data() + (stop_ - at_), 1, buffer_.size() - (stop_ - at_), file_);
        stop_ += got;
        if (got == 0) {
            at_end_ = true;
            read_error_ = std::ferror(file_) != 0;
        }
    }
}

// No line end is left in the text at hand: the last line, without its line
// end, at the end of the text; otherwise more of the file, read after the
// partial line, which is moved to the front of the buffer.
bool Lines::last_or_more(std::string_view& line) {
    for (;;) {
        if (at_end_) {
            if (at_ == stop_) return false;
            line = std::string_view(at_, static_cast<std::size_t>(stop_ - at_));
            at_ = stop_;
            return true;
        }
        const auto kept = static_cast<std::size_t>(stop_ - at_);
        dropped_ += static_cast<std::uint64_t>(at_ - base_);
        std::memmove(buffer_.data(), at_, kept);
        if (kept == buffer_.size()) {
            if (kept >= longest_line) {
                too_long_ = at_end_ = true;
                stop_ = at_;
                return false;
            }
            buffer_.resize(std::min(buffer_.size() * 2, longest_line));
        }
        const std::size_t got = std::fread(buffer_.data() + kept, 1, buffer_.size() - kept, file_);
        base_ = at_ = buffer_.data();
        stop_ = at_ + kept + got;
        if (got == 0) {
            at_end_ = true;
            read_error_ = std::ferror(file_) != 0;
            continue;
        }
        const char* end = static_cast<const char*>(std::memchr(at_ + kept, '\n', got));
        if (end != nullptr) {
            line = std::string_view(at_, static_cast<std::size_t>(end - at_));
            at_ = end + 1;
            return true;
        }
    }
}

// --- tags

Lexer::Got Lexer::next(Read& tag) {
    if (has_pending_) {
        tag = pending_;
        has_pending_ = false;
        return Got::tag;
    }
    tag.offset = lines_.consumed();
    int code = 0;
    const char* value_line = plain_code_line(lines_.at(), lines_.stop(), code);
    if (value_line != nullptr && code <= highest_code) {
        lines_.pass(value_line, 1);
        tag.line = lines_.number();
    } else {
        std::string_view code_line;
        if (!lines_.next(code_line)) {
            tag.line = lines_.number() + 1;
            return lines_.line_too_long() ? Got::long_line : Got::end;
        }
        tag.line = lines_.number();
        if (!group_code(code_line, code)) {
            tag.value = code_line;
            return Got::bad_code;
        }
        // DXF group codes end at 1071; the drawing database holds a code in
        // 16 bits, where a larger one would turn into another code.
        if (code < 0 || code > highest_code) {
            tag.code = code;
            return Got::wrong_code;
        }
    }
    tag.code = code;
    tag.has_real = tag.has_integer = false;
    const char* after = nullptr;
    switch (code_info(code).kind) {
        case Kind::real:
        case Kind::point:
            after = plain_real_line(lines_.at(), lines_.stop(), tag.real, tag.value);
            tag.has_real = after != nullptr;
            break;
        case Kind::int16:
        case Kind::int32:
        case Kind::int64:
            after = plain_integer_line(lines_.at(), lines_.stop(), tag.integer, tag.value);
            tag.has_integer = after != nullptr;
            break;
        default: after = plain_text_line(lines_.at(), lines_.stop(), tag.value); break;
    }
    if (after != nullptr) {
        lines_.pass(after, 1);
    } else if (!lines_.next(tag.value)) {
        if (!lines_.line_too_long()) return Got::no_value;
        tag.line = lines_.number() + 1;
        return Got::long_line;
    }
    return Got::tag;
}

bool Lexer::unread() {
    if (!has_pending_) return true;
    if (!lines_.rewind(pending_.offset, pending_.line - 1)) return false;
    has_pending_ = false;
    return true;
}

std::string_view Lexer::window(std::size_t least, std::size_t most) {
    if (lines_.at_hand() < least && lines_.more_to_read() && unread()) lines_.top_up();
    if (lines_.at_hand() < least || !unread()) return {};
    const std::string_view text(lines_.at(), std::min(lines_.at_hand(), most));
    const std::size_t whole = text.rfind('\n');  // no line cut at the end
    if (whole == std::string_view::npos) return {};
    return text.substr(0, whole + 1);
}

// --- numbers

namespace {

// The general reader of an integer: blanks and a leading + let pass, the
// rest read whole.
bool integer_in_full(std::string_view text, std::int64_t& value) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The general reader of a real, by the rule the point files are read with
// too (host/numbers.h), blanks around it let pass: an underflow reads as the
// nearest real, an overflow as an infinity, which the reader refuses as not
// finite.
bool real_in_full(std::string_view text, double& value) {
    text = trim(text);
    const char* end = text.data() + text.size();
    return !text.empty() && host::read_real(text.data(), end, value) == end;
}

}  // namespace

bool real_value(const Read& tag, double& value) {
    if (tag.has_real) {
        value = tag.real;
        return true;
    }
    return short_real(tag.value, value) || real_in_full(tag.value, value);
}

bool integer_value(const Read& tag, std::int64_t& value) {
    if (tag.has_integer) {
        value = tag.integer;
        return true;
    }
    return short_integer(tag.value, value) || integer_in_full(tag.value, value);
}

// The start of a line at or after at in text that looks like the 0 code line
// of an entity: "0" as a code, a name, then a code. Only a guess, for a
// worker to start from: whether it is one is known when the run before
// ends there.
std::size_t entity_start_after(std::string_view text, std::size_t at) {
    if (at != 0) {
        const std::size_t end = text.find('\n', at - 1);
        if (end == std::string_view::npos) return std::string_view::npos;
        at = end + 1;
    }
    const char* const stop = text.data() + text.size();
    std::string_view lines[3];
    while (at < text.size()) {
        const char* next = text.data() + at;
        bool whole = true;
        for (std::string_view& line : lines) whole = whole && (next = plain_text_line(next, stop, line)) != nullptr;
        int code = -1;
        int after = -1;
        if (whole && group_code(lines[0], code) && code == group::entity_type && !lines[1].empty() && lines[1].front() >= 'A' &&
            lines[1].front() <= 'Z' && group_code(lines[2], after)) {
            return at;
        }
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return std::string_view::npos;
        at = end + 1;
    }
    return std::string_view::npos;
}

}  // namespace hostsim::dxf
