// Cutting DXF text into lines and tags, and the plain-form fast paths
// that read nearly every line of a drawing.
#include "hostsim/dxf/lex.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fast_float/fast_float.h>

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

// Where the lines of the text at hand end. DXF lines are short, a tag's
// two lines together mostly fewer than 16 bytes: one 16-byte compare finds
// both line ends of most tags, and memchr, itself vectorised, finds those
// further on.

// The '\n' that ends the line at p, or nullptr when there is none before
// stop.
const char* line_end(const char* p, const char* stop) {
#if defined(__SSE2__)
    if (stop - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        if (ends != 0) return p + __builtin_ctz(ends);
        p += 16;
    }
#endif
    if (p == stop) return nullptr;
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
}

// The ends of the line at p and of the line after it, nullptr for one not
// found before stop.
void tag_line_ends(const char* p, const char* stop, const char*& first, const char*& second) {
#if defined(__SSE2__)
    if (stop - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        if (ends != 0) {
            first = p + __builtin_ctz(ends);
            ends &= ends - 1;
            second = ends != 0 ? p + __builtin_ctz(ends) : line_end(first + 1, stop);
            return;
        }
    }
#endif
    first = line_end(p, stop);
    second = first == nullptr ? nullptr : line_end(first + 1, stop);
}

// The end of a line's text: its line end, or the "\r" before it.
const char* text_end(const char* start, const char* end) { return end != start && end[-1] == '\r' ? end - 1 : end; }

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The readers of plain lines, which read nearly every line of a drawing:
// each takes the text of a line, [p, end), where end is at its "\r" or
// "\n", so that no loop needs to look for the end of the text; false when
// the line has any other form, and the general readers take it.

// A group code line: blanks, then 1 to 4 digits.
bool plain_code(const char* p, const char* end, int& code) {
    // The form DXF writers use: the code right-aligned in three columns.
    if (end - p == 3 && is_digit(p[2])) {
        const int units = p[2] - '0';
        if (p[1] == ' ' && p[0] == ' ') {
            code = units;
            return true;
        }
        if (is_digit(p[1])) {
            if (p[0] == ' ') {
                code = (p[1] - '0') * 10 + units;
                return true;
            }
            if (is_digit(p[0])) {
                code = (p[0] - '0') * 100 + (p[1] - '0') * 10 + units;
                return true;
            }
        }
    }
    while (*p == ' ') ++p;
    const char* const digits = p;
    int value = 0;
    while (is_digit(*p) && p - digits < 4) value = value * 10 + (*p++ - '0');
    if (p == digits || p != end) return false;
    code = value;
    return true;
}

// A real that short_real reads, without blanks after it: at most 15
// significant digits, the digits as an integer below 1e15.
bool plain_real(const char* p, const char* end, double& value) {
    while (*p == ' ') ++p;
    const char* const number = p;
    const bool negative = *p == '-';
    if (negative) ++p;
    constexpr std::uint64_t limit = 1000000000000000;
    const char* const whole = p;
    std::uint64_t digits = 0;
    while (is_digit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    auto count = p - whole;
    int decimals = 0;
    if (*p == '.') {
        const char* const fraction = ++p;
        while (is_digit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = static_cast<int>(p - fraction);
        count += decimals;
    }
    if (p != end || count == 0) return false;
    // Past 18 digits the integer may have wrapped.
    if (count <= 18 && digits < limit) {
        value = static_cast<double>(static_cast<std::int64_t>(digits)) / powers[decimals];
        if (negative) value = -value;
        return true;
    }
    // More digits than a double holds exactly (as the shortest text of
    // some doubles has, 17): read as strtod reads them, correctly rounded.
    // Below 64 bytes the value can be neither too large nor too small.
    if (end - number > 64) return false;
    const auto read = fast_float::from_chars(number, end, value);
    return read.ec == std::errc() && read.ptr == end;
}

// An integer that short_integer reads, without blanks after it.
bool plain_integer(const char* p, const char* end, std::int64_t& value) {
    while (*p == ' ') ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    // Unsigned, as past 18 digits, which the general reader takes, the
    // integer may wrap.
    std::uint64_t result = 0;
    while (is_digit(*p)) result = result * 10 + static_cast<unsigned>(*p++ - '0');
    const auto count = p - digits;
    if (p != end || count == 0 || count > 18) return false;
    value = negative ? -static_cast<std::int64_t>(result) : static_cast<std::int64_t>(result);
    return true;
}

// Any line, as text; the start of the next line, or nullptr when it has
// no line end before stop.
const char* plain_text_line(const char* p, const char* stop, std::string_view& text) {
    const char* const end = line_end(p, stop);
    if (end == nullptr) return nullptr;
    text = std::string_view(p, static_cast<std::size_t>(text_end(p, end) - p));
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

// The buffer's room for reading ahead, in windows of the size top_up is
// asked for: the text at hand is moved to the front once in so many.
constexpr std::size_t windows_read_ahead = 4;

void Lines::top_up(std::size_t most) {
    if (at_end_ || file_ == nullptr) return;
    const auto kept = static_cast<std::size_t>(stop_ - at_);
    if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - stop_) < most) {
        // Grown first, so that memory running out leaves the text as it was.
        const auto from = static_cast<std::size_t>(at_ - buffer_.data());
        const auto passed = static_cast<std::uint64_t>(at_ - base_);
        if (buffer_.size() < windows_read_ahead * most) buffer_.resize(windows_read_ahead * most);
        std::memmove(buffer_.data(), buffer_.data() + from, kept);
        dropped_ += passed;
        base_ = at_ = buffer_.data();
        stop_ = at_ + kept;
    }
    if (kept < most) read_ahead(most - kept);
}

void Lines::read_ahead(std::size_t most) {
    if (at_end_ || file_ == nullptr) return;
    char* at = buffer_.data() + (stop_ - buffer_.data());
    std::size_t wanted = std::min(static_cast<std::size_t>(buffer_.data() + buffer_.size() - at), most);
    while (wanted > 0) {
        const std::size_t got = std::fread(at, 1, wanted, file_);
        if (got == 0) {
            at_end_ = true;
            read_error_ = std::ferror(file_) != 0;
            break;
        }
        at += got;
        wanted -= got;
    }
    stop_ = at;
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
    const char* code_end = nullptr;
    const char* value_end = nullptr;
    tag_line_ends(lines_.at(), lines_.stop(), code_end, value_end);
    int code = 0;
    if (code_end != nullptr && plain_code(lines_.at(), text_end(lines_.at(), code_end), code) && code <= highest_code) {
        lines_.pass(code_end + 1, 1);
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
        // Reading the code line may have moved the text.
        value_end = line_end(lines_.at(), lines_.stop());
    }
    tag.code = code;
    tag.has_real = tag.has_integer = false;
    bool plain = false;
    if (value_end != nullptr) {
        const char* const value = lines_.at();
        const char* const end = text_end(value, value_end);
        switch (code_info(code).kind) {
            case Kind::real:
            case Kind::point: plain = tag.has_real = plain_real(value, end, tag.real); break;
            case Kind::int16:
            case Kind::int32:
            case Kind::int64: plain = tag.has_integer = plain_integer(value, end, tag.integer); break;
            default: plain = true; break;
        }
        if (plain) tag.value = std::string_view(value, static_cast<std::size_t>(end - value));
    }
    if (plain) {
        lines_.pass(value_end + 1, 1);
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
    if (lines_.at_hand() < most && lines_.more_to_read() && unread()) lines_.top_up(most);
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

bool real_of_text(std::string_view text, double& value) { return short_real(text, value) || real_in_full(text, value); }

bool integer_of_text(std::string_view text, std::int64_t& value) {
    return short_integer(text, value) || integer_in_full(text, value);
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
