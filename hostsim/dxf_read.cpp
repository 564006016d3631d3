// Reading ASCII DXF into a new drawing, and symbol drawings into blocks.
//
// The file is read as a stream of tags (a group code line, a value line);
// the drawing is built aside and handed over only when the whole file has
// been read, so a refused file leaves nothing behind. Errors name the file
// and the line. The ENTITIES section of a large drawing is read in parts at
// once, a few hundred kilobytes of text at a time, and taken in file order.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <sys/stat.h>

#include "hostsim/dxf.h"
#include "hostsim/file_writer.h"

namespace hostsim {

namespace {

constexpr std::string_view binary_sentinel = "AutoCAD Binary DXF";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The release a version string names, for messages.
std::string release_of(std::string_view version) {
    static const std::pair<const char*, const char*> known[] = {
        {"AC1012", "R13"},   {"AC1014", "R14"},   {"AC1015", "R2000"}, {"AC1018", "R2004"},
        {"AC1021", "R2007"}, {"AC1024", "R2010"}, {"AC1027", "R2013"}, {"AC1032", "R2018"}};
    for (const auto& [code, release] : known) {
        if (version == code) return std::string(version) + " (" + release + ")";
    }
    return std::string(version);
}

// True when version is R12 or earlier: "AC1009" and below, and the older
// "AC1.2" .. "AC2.10" forms.
bool readable_version(std::string_view version) {
    if (version.size() == 6 && version.substr(0, 2) == "AC") {
        int number = 0;
        const auto result = std::from_chars(version.data() + 2, version.data() + 6, number);
        if (result.ec == std::errc() && result.ptr == version.data() + 6) return number <= 1009;
        return false;
    }
    return version.substr(0, 4) == "AC1." || version.substr(0, 4) == "AC2.";
}

// The version a binary DXF names in its $ACADVER, if it can be found.
std::string binary_version(std::string_view text) {
    const auto at = text.find("$ACADVER");
    if (at == std::string_view::npos) return {};
    const auto version = text.find("AC", at + 8);
    if (version == std::string_view::npos || version > at + 16) return {};
    std::string result;
    for (std::size_t k = version; k < text.size() && k < version + 8 && text[k] != '\0'; ++k) result += text[k];
    return result;
}

bool parse_hex(std::string_view text, std::uint64_t& value) {
    text = trimmed(text);
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A group code line: an integer, with blanks around it. Hand-made because
// it is read for every tag of the file.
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

// A real of the plain form [-]digits[.digits] with at most 15 significant
// digits: the digits as an integer divided by a power of ten, both exact as
// doubles, which rounds exactly as the general reader does. False for any
// other form, which the general reader then takes.
bool short_real(std::string_view text, double& value) {
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
                                    1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* at = text.data();
    const char* end = at + text.size();
    while (at != end && *at == ' ') ++at;
    while (end != at && end[-1] == ' ') --end;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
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

// A handle of the plain form, 1 to 16 hex digits with nothing around them;
// false for any other form, which parse_hex then takes.
bool short_hex(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 16) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        result = result << 4 | digit;
    }
    value = result;
    return true;
}

// An integer of the plain form [-]digits, at most 18 of them, with blanks
// around it; false for any other form, which the general reader then takes.
bool short_integer(std::string_view text, std::int64_t& value) {
    const char* at = text.data();
    const char* end = at + text.size();
    while (at != end && *at == ' ') ++at;
    while (end != at && end[-1] == ' ') --end;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    if (at == end || end - at > 18) return false;
    std::int64_t result = 0;
    for (; at != end; ++at) {
        if (*at < '0' || *at > '9') return false;
        result = result * 10 + (*at - '0');
    }
    value = negative ? -result : result;
    return true;
}

// What the reader needs to know of each group code of a DXF file, looked up
// once per tag.
struct CodeInfo {
    Kind kind = Kind::text;
    bool point_y = false;  // the y of the point at code - 10
    bool point_z = false;  // the z of the point at code - 20
};

constexpr int highest_code = 1071;

const std::array<CodeInfo, highest_code + 1> code_infos = [] {
    std::array<CodeInfo, highest_code + 1> table{};
    for (int code = 0; code <= highest_code; ++code) {
        table[static_cast<std::size_t>(code)] = CodeInfo{kind_of(code), is_point_y(code), is_point_z(code)};
    }
    return table;
}();

// An entity's tags packed as the drawing stores them (see
// Drawing::append_packed), built in one buffer kept from entity to entity.
class Packed {
public:
    void clear() { used_ = 0; }
    void reserve(std::size_t size) {
        if (bytes_.size() < size) bytes_.resize(size);
    }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return used_; }

    void text(int code, std::string_view value) {
        unsigned char* at = room(2 + 4 + value.size());
        at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
        at = put<std::uint32_t>(at, static_cast<std::uint32_t>(value.size()));
        if (!value.empty()) std::memcpy(at, value.data(), value.size());
    }
    void point(int code, double x) {
        unsigned char* at = room(2 + 24);
        point_at_ = used_ - 24;
        at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
        at = put<double>(at, x);
        at = put<double>(at, 0.0);
        put<double>(at, 0.0);
    }
    // The y (axis 1) or z (axis 2) of the point packed last.
    void coordinate(int axis, double value) {
        put<double>(bytes_.data() + point_at_ + 8 * static_cast<std::size_t>(axis), value);
    }
    void real(int code, double value) {
        unsigned char* at = room(2 + 8);
        at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
        put<double>(at, value);
    }
    void integer(int code, Kind kind, std::int64_t value) {
        const std::size_t size = kind == Kind::int16 ? 2 : kind == Kind::int32 ? 4 : 8;
        unsigned char* at = room(2 + size);
        at = put<std::int16_t>(at, static_cast<std::int16_t>(code));
        if (kind == Kind::int16) put<std::int16_t>(at, static_cast<std::int16_t>(value));
        else if (kind == Kind::int32) put<std::int32_t>(at, static_cast<std::int32_t>(value));
        else put<std::int64_t>(at, value);
    }
    void marker() { put<std::int16_t>(room(2), static_cast<std::int16_t>(group::xdata)); }

private:
    template <typename T>
    static unsigned char* put(unsigned char* at, T value) {
        std::memcpy(at, &value, sizeof value);
        return at + sizeof value;
    }
    // size more bytes at the end, growing the buffer when they do not fit.
    unsigned char* room(std::size_t size) {
        if (bytes_.size() - used_ < size) bytes_.resize(std::max(bytes_.size() * 2, used_ + size + 256));
        unsigned char* at = bytes_.data() + used_;
        used_ += size;
        return at;
    }

    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;
    std::size_t point_at_ = 0;  // offset of the x of the point packed last
};

// The same tags as a TagList: for the BLOCK and ENDBLK entities, which a
// block keeps as lists.
class Listed {
public:
    explicit Listed(TagList& tags) : tags_(tags) { tags_.clear(); }
    void text(int code, std::string_view value) { tags_.push_back(Tag::of_text(code, std::string(value))); }
    void point(int code, double x) { tags_.push_back(Tag::of_point(code, x, 0, 0)); }
    void coordinate(int axis, double value) { tags_.back().real[axis] = value; }
    void real(int code, double value) { tags_.push_back(Tag::of_real(code, value)); }
    void integer(int code, Kind, std::int64_t value) { tags_.push_back(Tag::of_int(code, value)); }
    void marker() { tags_.push_back(Tag::of_marker()); }

private:
    TagList& tags_;
};

// Lines of DXF text from memory or a file, without their line ends. A
// line is a view into the text or the read buffer, valid until the next
// line is asked for.
class Lines {
public:
    explicit Lines(std::string_view memory)
        : base_(memory.data()), at_(memory.data()), stop_(memory.data() + memory.size()), at_end_(true) {}
    // Lines of file, whose first bytes, already read from it, are start.
    Lines(std::FILE* file, std::string_view start)
        : file_(file), buffer_(std::max(std::size_t{1} << 19, start.size())) {
        std::memcpy(buffer_.data(), start.data(), start.size());
        base_ = at_ = buffer_.data();
        stop_ = at_ + start.size();
    }

    // The next line; false at the end of the text.
    bool next(std::string_view& line) {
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

    // The text at hand, [at(), stop()), for a reader that splits its lines
    // itself, and pass() to go on after count lines it has read there.
    const char* at() const { return at_; }
    const char* stop() const { return stop_; }
    void pass(const char* to, std::size_t count) {
        at_ = to;
        number_ += count;
    }

    // Goes back to the line at offset (a consumed() of before), the line
    // after line number; false when that text is no longer at hand.
    bool rewind(std::uint64_t offset, std::size_t number) {
        if (offset < dropped_ || offset > consumed()) return false;
        at_ = base_ + (offset - dropped_);
        number_ = number;
        return true;
    }
    std::size_t at_hand() const { return static_cast<std::size_t>(stop_ - at_); }
    bool more_to_read() const { return !at_end_; }
    // Reads more of the file after the text at hand, to fill the buffer.
    void top_up() {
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

    std::size_t number() const { return number_; }
    std::uint64_t consumed() const { return dropped_ + static_cast<std::uint64_t>(at_ - base_); }
    bool read_failed() const { return read_error_; }

private:
    // No line end is left in the text at hand: the last line, without its
    // line end, at the end of the text; otherwise more of the file, read
    // after the partial line, which is moved to the front of the buffer.
    bool last_or_more(std::string_view& line) {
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
            if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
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

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    const char* base_ = nullptr;  // where consumed() counts from
    const char* at_ = nullptr;    // the start of the next line
    const char* stop_ = nullptr;  // the end of the text at hand
    std::uint64_t dropped_ = 0;   // bytes consumed before base_
    bool at_end_ = false;         // no more to read beyond stop_
    bool read_error_ = false;
    std::size_t number_ = 0;
};

// One tag as read: its code, its value line and the line of its code, and
// the value as a number when it was read as one on the way.
struct Read {
    int code = 0;
    std::string_view value;
    std::size_t line = 0;
    std::uint64_t offset = 0;  // of its code line in the text
    bool has_real = false;
    bool has_integer = false;
    double real = 0;
    std::int64_t integer = 0;
};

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
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
                                    1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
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

// A run of entities read by a worker thread from a part of the ENTITIES
// section: the entities packed, and what the main reader notes of them, in
// file order.
struct Run {
    std::vector<unsigned char> bytes;      // the entities' packed tags, back to back
    std::vector<std::uint32_t> sizes;      // the size of each
    std::vector<std::string> layers;       // layer names, each where it differs from the one before
    std::vector<std::string> applications; // extended data application names, likewise
    std::uint64_t highest_handle = 0;
    std::size_t end = 0;    // where the run stopped, from its start: the start of an entity's 0 line
    std::size_t lines = 0;  // the lines before end
    Packed packed;          // the worker's buffer for one entity

    // Empty again, its storage kept for the next batch.
    void clear() {
        bytes.clear();
        sizes.clear();
        layers.clear();
        applications.clear();
        highest_handle = 0;
        end = 0;
        lines = 0;
    }
};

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
        if (whole && group_code(lines[0], code) && code == 0 && !lines[1].empty() && lines[1].front() >= 'A' &&
            lines[1].front() <= 'Z' && group_code(lines[2], after)) {
            return at;
        }
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return std::string_view::npos;
        at = end + 1;
    }
    return std::string_view::npos;
}

// Threads kept for the batches of one load: run(parts, job) calls job(0)
// on the calling thread and job(1) .. job(parts - 1) on the others, and
// returns when all have returned. job must not throw.
class Crew {
public:
    explicit Crew(unsigned size) {
        for (unsigned k = 1; k < size; ++k) {
            try {
                threads_.emplace_back([this, k] { serve(k); });
            } catch (const std::system_error&) {
                break;  // fewer threads, each part still read
            }
        }
    }
    ~Crew() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    std::size_t size() const { return threads_.size() + 1; }

    void run(std::size_t parts, const std::function<void(std::size_t)>& job) {
        parts = std::min(parts, size());
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            parts_ = parts;
            busy_ = parts - 1;
            ++round_;
        }
        start_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void serve(std::size_t k) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            start_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            if (k >= parts_) continue;
            const std::function<void(std::size_t)>* job = job_;
            lock.unlock();
            (*job)(k);
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;  // a new round, or stop
    std::condition_variable done_;   // busy_ came to 0
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t parts_ = 0;
    std::size_t busy_ = 0;  // threads of this round still at their part
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

// Parts of the ENTITIES section are read in parallel when there is this
// much text at hand, each part at least part_minimum long.
constexpr std::size_t batch_minimum = std::size_t{256} << 10;
constexpr std::size_t part_minimum = std::size_t{64} << 10;
constexpr std::size_t batch_maximum = std::size_t{1} << 19;  // at least twice batch_minimum
constexpr std::size_t part_slack = std::size_t{16} << 10;
constexpr std::size_t run_bytes_minimum = std::size_t{160} << 10;  // above malloc's mapping threshold

class Reader {
public:
    Reader(Lines& lines, std::string name, std::uint64_t size, const DxfLoadThreads& threads)
        : lines_(lines), name_(std::move(name)), progress_("Loading " + name_, size), threads_(threads) {
        if (threads_.workers == 0) threads_.workers = 1;
        if (threads_.part == 0) threads_.part = 1;
    }

    // A worker's reader of the entities of text up to the first that starts
    // at limit or beyond, into run. It stops early, where the main reader
    // then goes on, at anything but an entity read whole.
    static void read_run(std::string_view text, std::size_t limit, Run& run) {
        Lines lines(text);
        Reader worker(lines, std::string(), 0, DxfLoadThreads{});
        worker.run_ = &run;
        worker.packed_ = std::move(run.packed);
        worker.run_entities(limit);
        run.packed = std::move(worker.packed_);
    }

    std::unique_ptr<Drawing> read(std::string& error) {
        drawing_ = std::make_unique<Drawing>();
        parts_ = std::make_shared<FileParts>();
        for (const std::string& layer : drawing_->layers()) layers_.insert(upper(layer));
        const bool ok = sections();
        if (!ok) {
            error = error_;
            return nullptr;
        }
        if (drawing_->variables().count("LTSCALE") == 0) {
            Variable ltscale;
            ltscale.kind = Kind::real;
            ltscale.real = 1.0;
            drawing_->variables()["LTSCALE"] = ltscale;
        }
        parts_->next_handle = std::max(handle_seed_, highest_handle_ + 1);
        drawing_->file_parts() = parts_;
        progress_.finish();
        return std::move(drawing_);
    }

private:
    // --- tags

    // A worker's reader makes no message: the main reader reads the fault
    // again and tells it. At the end of a worker's text, which ends most
    // runs, it does not even build one, so that workers seldom allocate.
    bool fail(std::size_t line, const std::string& message) {
        if (run_ == nullptr) error_ = name_ + " line " + std::to_string(line) + ": " + message;
        return false;
    }

    // The next tag into tag; false at the end of the text (end_ set) or on
    // a malformed tag (error_ set).
    bool next(Read& tag) {
        if (has_pending_) {
            tag = pending_;
            has_pending_ = false;
            return true;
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
                end_ = true;
                return false;
            }
            tag.line = lines_.number();
            if (!group_code(code_line, code)) {
                return fail(tag.line, "group code \"" + std::string(code_line.substr(0, 40)) + "\" is not a number");
            }
            // DXF group codes end at 1071; the drawing database holds a code
            // in 16 bits, where a larger one would turn into another code.
            if (code < 0 || code > highest_code) {
                return fail(tag.line, "group code " + std::to_string(code) + " has no place in a DXF file");
            }
        }
        tag.code = code;
        tag.has_real = tag.has_integer = false;
        const char* after = nullptr;
        switch (code_infos[static_cast<std::size_t>(code)].kind) {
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
            return run_ == nullptr && fail(tag.line, "group code " + std::to_string(code) + " has no value");
        }
        if ((code == group::handle || code == 105) && !in_header_) {
            std::uint64_t handle = 0;
            if ((short_hex(tag.value, handle) || parse_hex(tag.value, handle)) && handle > highest_handle_) {
                highest_handle_ = handle;
            }
        }
        if (run_ == nullptr) progress_.update(lines_.consumed());
        return true;
    }

    // The next tag, which must exist: the end of the text is an error here.
    bool need(Read& tag) {
        if (next(tag)) return true;
        if (end_) {
            if (run_ != nullptr) return false;
            if (lines_.read_failed()) return fail(lines_.number(), "the file could not be read to its end");
            return fail(lines_.number(), "the file ends before EOF (truncated?)");
        }
        return false;
    }

    // tag is read again by the next call of next().
    void leave_pending(const Read& tag) {
        pending_ = tag;
        has_pending_ = true;
    }

    bool is(const Read& tag, int code, std::string_view value) const {
        return tag.code == code && trimmed(tag.value) == value;
    }

    // Raw tags up to (not including) the next 0 tag, which is left pending.
    bool raw_until_zero(RawTags& into) {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 0) {
                leave_pending(tag);
                return true;
            }
            into.push_back(RawTag{tag.code, std::string(tag.value)});
        }
    }

    // --- sections

    // Refuses tag where wanted was expected, showing the start of its value.
    bool unexpected(const Read& tag, const char* wanted) {
        return fail(tag.line, std::string("expected ") + wanted + ", found " + std::to_string(tag.code) + " \"" +
                                  std::string(tag.value.substr(0, 40)) + "\"");
    }

    bool sections() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 999) continue;
            if (is(tag, 0, "EOF")) return true;
            if (!is(tag, 0, "SECTION")) {
                return unexpected(tag, "0 SECTION or 0 EOF");
            }
            Read name;
            if (!need(name)) return false;
            if (name.code != 2) return fail(name.line, "a SECTION must be followed by its name (group 2)");
            const std::string_view section = trimmed(name.value);
            bool ok = false;
            if (section == "HEADER") ok = header();
            else if (section == "TABLES") ok = tables();
            else if (section == "BLOCKS") ok = blocks();
            else if (section == "ENTITIES") ok = entities();
            else ok = other_section(name);
            if (!ok) return false;
        }
    }

    bool header() {
        in_header_ = true;
        const bool ok = header_variables();
        in_header_ = false;
        return ok;
    }

    bool header_variables() {
        Read tag;
        RawTags* current = nullptr;
        enum class Kept { file, version, ltscale, seed, dropped } kept = Kept::file;
        for (;;) {
            if (!need(tag)) return false;
            if (tag.code == 0) {
                if (is(tag, 0, "ENDSEC")) return true;
                return fail(tag.line, "the HEADER section has no ENDSEC before \"" + std::string(tag.value) + "\"");
            }
            if (tag.code == group::variable) {
                const std::string_view name = trimmed(tag.value);
                current = nullptr;
                kept = Kept::file;
                if (name == "$ACADVER") {
                    kept = Kept::version;
                } else if (name == "$LTSCALE") {
                    kept = Kept::ltscale;
                } else if (name == "$HANDSEED") {
                    kept = Kept::seed;
                } else if (name == "$HANDLING") {
                    kept = Kept::dropped;  // the writer says whether handles are on
                } else {
                    parts_->header.push_back({RawTag{tag.code, std::string(tag.value)}});
                    current = &parts_->header.back();
                }
                continue;
            }
            switch (kept) {
                case Kept::file:
                    if (current == nullptr) {
                        return fail(tag.line, "group " + std::to_string(tag.code) + " before the first header variable");
                    }
                    current->push_back(RawTag{tag.code, std::string(tag.value)});
                    break;
                case Kept::version: {
                    const std::string_view version = trimmed(tag.value);
                    if (!readable_version(version)) {
                        error_ = name_ + ": DXF version " + release_of(version) +
                                 " is later than R12 (AC1009); save it as DXF R12 to open it here";
                        return false;
                    }
                    break;
                }
                case Kept::ltscale: {
                    Variable ltscale;
                    ltscale.kind = Kind::real;
                    if (!real_of(tag, ltscale.real)) return false;
                    drawing_->variables()["LTSCALE"] = ltscale;
                    break;
                }
                case Kept::seed: {
                    std::uint64_t seed = 0;
                    if (parse_hex(tag.value, seed)) handle_seed_ = seed;
                    break;
                }
                case Kept::dropped: break;
            }
        }
    }

    bool tables() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) return true;
            if (tag.code == 999) continue;
            if (!is(tag, 0, "TABLE")) {
                return unexpected(tag, "0 TABLE in the TABLES section");
            }
            FileParts::Table table;
            RawTags head;
            if (!raw_until_zero(head)) return false;
            bool named = false;
            for (const RawTag& raw : head) {
                if (raw.code == 2 && !named) {
                    table.name = std::string(trimmed(raw.value));
                    named = true;
                } else {
                    table.head.push_back(raw);
                }
            }
            if (!named) return fail(tag.line, "a TABLE without its name (group 2)");
            const std::string kind = upper(table.name);
            for (;;) {
                if (!need(tag)) return false;  // a 0 tag, left by raw_until_zero
                if (is(tag, 0, "ENDTAB")) break;
                if (is(tag, 0, "ENDSEC") || is(tag, 0, "EOF")) return fail(tag.line, "table " + table.name + " has no ENDTAB");
                RawTags entry{RawTag{tag.code, std::string(tag.value)}};
                if (!raw_until_zero(entry)) return false;
                std::string entry_name;
                for (const RawTag& raw : entry) {
                    if (raw.code == 2) {
                        entry_name = std::string(trimmed(raw.value));
                        break;
                    }
                }
                if (kind == "LAYER" && !entry_name.empty()) note_layer(entry_name);
                if (kind == "APPID" && !entry_name.empty()) drawing_->add_application(entry_name);
                table.entries.push_back(std::move(entry));
            }
            parts_->tables.push_back(std::move(table));
        }
    }

    bool blocks() {
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) return true;
            if (tag.code == 999) continue;
            if (!is(tag, 0, "BLOCK")) {
                return unexpected(tag, "0 BLOCK in the BLOCKS section");
            }
            const std::size_t block_line = tag.line;
            TagList header;
            Listed header_tags(header);
            if (!entity(tag, header_tags)) return false;
            const Tag* name = find_tag(header, group::name);
            if (name == nullptr || name->text.empty()) return fail(block_line, "a BLOCK without its name (group 2)");
            if (drawing_->find_block(name->text) != nullptr) {
                return fail(block_line, "block " + name->text + " is defined twice");
            }
            const std::int32_t index = drawing_->add_block(name->text, header, {});
            for (;;) {
                if (!need(tag)) return false;
                if (tag.code != 0) return fail(tag.line, "expected an entity (group 0)");
                if (is(tag, 0, "ENDSEC") || is(tag, 0, "EOF") || is(tag, 0, "BLOCK")) {
                    return fail(tag.line, "block " + drawing_->block(index).name + " has no ENDBLK");
                }
                if (is(tag, 0, "ENDBLK")) {
                    TagList end;
                    Listed end_tags(end);
                    if (!entity(tag, end_tags)) return false;
                    drawing_->block(index).end = std::move(end);
                    break;
                }
                if (!packed_entity(tag)) return false;
                drawing_->append_packed(index, packed_.data(), packed_.size());
            }
        }
    }

    void run_entities(std::size_t limit) {
        for (;;) {
            const auto start = static_cast<std::size_t>(lines_.consumed());
            const std::size_t line = lines_.number();
            run_->end = start;
            run_->lines = line;
            if (start >= limit) return;
            const std::size_t layers = run_->layers.size();
            const std::size_t applications = run_->applications.size();
            Read tag;
            bool ok = next(tag) && tag.code == 0;
            if (ok) {
                const std::string_view type = trimmed(tag.value);
                ok = type != "ENDSEC" && type != "EOF" && type != "SECTION" && packed_entity(tag);
            }
            // The 0 tag after the entity is read again as the next one's.
            if (!ok || !unread_pending()) {
                run_->layers.resize(layers);
                run_->applications.resize(applications);
                return;
            }
            run_->bytes.insert(run_->bytes.end(), packed_.data(), packed_.data() + packed_.size());
            run_->sizes.push_back(static_cast<std::uint32_t>(packed_.size()));
            run_->highest_handle = highest_handle_;
        }
    }

    // Reads entities from the text at hand in parts, one worker each, and
    // takes what they read in file order, up to the first part that did
    // not end where the next began. The reader then goes on after the
    // last entity taken, where it reads any fault with its line.
    void batch() {
        const char* const at = lines_.at();
        const std::size_t most = std::max(batch_maximum, 2 * threads_.batch);
        std::string_view text(at, std::min(static_cast<std::size_t>(lines_.stop() - at), most));
        const std::size_t whole = text.rfind('\n');  // no line cut at the end
        if (whole == std::string_view::npos) return;
        text = text.substr(0, whole + 1);
        if (!crew_) crew_ = std::make_unique<Crew>(threads_.workers);
        const std::size_t parts = std::min<std::size_t>(crew_->size(), text.size() / threads_.part);
        std::vector<std::size_t> starts{0};
        for (std::size_t k = 1; k < parts; ++k) {
            const std::size_t start = entity_start_after(text, k * text.size() / parts);
            if (start != std::string_view::npos && start > starts.back()) starts.push_back(start);
        }
        // The runs are kept from batch to batch, their storage made here
        // and grown by a worker only for a part that packs larger than its
        // text: a load takes no more memory for the runs than one batch.
        // Each is large enough to be mapped on its own, and so given back
        // whole when the load ends. The workers seldom allocate.
        if (runs_.size() < starts.size()) runs_.resize(starts.size());
        std::vector<Run>& runs = runs_;
        const std::size_t part = text.size() / starts.size();
        for (std::size_t k = 0; k < starts.size(); ++k) {
            runs[k].clear();
            runs[k].bytes.reserve(std::max(part + part_slack, run_bytes_minimum));
            runs[k].sizes.reserve(part / 16);
            runs[k].layers.reserve(16);
            runs[k].applications.reserve(16);
            runs[k].packed.reserve(std::size_t{4} << 10);
        }
        const std::function<void(std::size_t)> read_part = [&](std::size_t k) {
            const std::size_t limit = k + 1 < starts.size() ? starts[k + 1] - starts[k] : text.size();
            try {
                read_run(text.substr(starts[k]), limit, runs[k]);
            } catch (...) {
                runs[k].clear();  // read again by the main reader
            }
        };
        crew_->run(starts.size(), read_part);

        std::size_t end = 0;
        std::size_t lines = 0;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const Run& run = runs[k];
            std::size_t offset = 0;
            for (const std::uint32_t size : run.sizes) {
                drawing_->append_packed(model_space, run.bytes.data() + offset, size);
                offset += size;
            }
            for (const std::string& layer : run.layers) note_layer(layer);
            for (const std::string& app : run.applications) note_application(app);
            highest_handle_ = std::max(highest_handle_, run.highest_handle);
            end = starts[k] + run.end;
            lines += run.lines;
            if (k + 1 < starts.size() && end != starts[k + 1]) break;
        }
        lines_.pass(at + end, lines);
        progress_.update(lines_.consumed());
    }

    // Puts the pending tag back into the text, to be read again; false when
    // its text is no longer at hand.
    bool unread_pending() {
        if (!has_pending_) return true;
        if (!lines_.rewind(pending_.offset, pending_.line - 1)) return false;
        has_pending_ = false;
        return true;
    }

    bool entities() {
        Read tag;
        for (;;) {
            // Large drawings are read in parallel, from the 0 line of an
            // entity: the one read last is read again.
            if (threads_.workers > 1 && run_ == nullptr) {
                if (lines_.at_hand() < threads_.batch && lines_.more_to_read() && unread_pending()) lines_.top_up();
                if (lines_.at_hand() >= threads_.batch && unread_pending()) batch();
            }
            if (!need(tag)) return false;
            const std::string_view type = trimmed(tag.value);
            if (tag.code == 0 && type == "ENDSEC") return true;
            if (tag.code == 999) continue;
            if (tag.code != 0) return fail(tag.line, "expected an entity (group 0)");
            if (type == "EOF" || type == "SECTION") return fail(tag.line, "the ENTITIES section has no ENDSEC");
            if (!packed_entity(tag)) return false;
            drawing_->append_packed(model_space, packed_.data(), packed_.size());
        }
    }

    bool other_section(const Read& name) {
        RawTags section{RawTag{name.code, std::string(name.value)}};
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            if (is(tag, 0, "ENDSEC")) break;
            if (is(tag, 0, "EOF")) return fail(tag.line, "section " + std::string(trimmed(name.value)) + " has no ENDSEC");
            section.push_back(RawTag{tag.code, std::string(tag.value)});
        }
        parts_->sections.push_back(std::move(section));
        return true;
    }

    // --- one entity

    bool real_of(const Read& tag, double& value) {
        if (tag.has_real) {
            value = tag.real;
            return true;
        }
        if (short_real(tag.value, value)) return true;
        std::string_view text = trimmed(tag.value);
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
            return fail(tag.line + 1, "the value of group " + std::to_string(tag.code) + " \"" +
                                          std::string(tag.value.substr(0, 40)) + "\" is not a number");
        }
        return true;
    }

    bool integer_of(const Read& tag, std::int64_t low, std::int64_t high, std::int64_t& value) {
        if (tag.has_integer && tag.integer >= low && tag.integer <= high) {
            value = tag.integer;
            return true;
        }
        if (short_integer(tag.value, value) && value >= low && value <= high) return true;
        std::string_view text = trimmed(tag.value);
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
            return fail(tag.line + 1, "the value of group " + std::to_string(tag.code) + " \"" +
                                          std::string(tag.value.substr(0, 40)) + "\" is not an integer");
        }
        if (value < low || value > high) {
            return fail(tag.line + 1, "the value of group " + std::to_string(tag.code) + " " + std::to_string(value) +
                                          " is out of range");
        }
        return true;
    }

    // Layer names are compared as the table's entry names are read:
    // trimmed, so that an entity's layer and a table entry with blanks
    // around the name are one layer, listed where it first appeared. A blank
    // name makes no layer.
    void note_layer(std::string_view layer) {
        if (layer == last_layer_) return;
        last_layer_.assign(layer.data(), layer.size());
        if (run_ != nullptr) {
            run_->layers.push_back(last_layer_);
            return;
        }
        const std::string name(trimmed(layer));
        if (name.empty()) return;
        if (layers_.insert(upper(name)).second) drawing_->add_layer(name);
    }

    bool packed_entity(const Read& first) {
        packed_.clear();
        return entity(first, packed_);
    }

    // Reads the entity that starts with the 0 tag first into tags (Packed
    // or Listed): points joined from their x, y and z codes, extended data
    // after a -3 marker. The 0 tag that follows the entity is left pending.
    template <typename Tags>
    bool entity(const Read& first, Tags& tags) {
        tags.text(group::entity_type, trimmed(first.value));
        bool in_xdata = false;
        int point_code = -1;  // code of the point the last tag opened
        int point_stage = 0;  // 1 after its x, 2 after its y
        Read tag;
        for (;;) {
            if (!need(tag)) return false;
            const int code = tag.code;
            if (code == 0) {
                leave_pending(tag);
                return true;
            }
            const int stage = point_stage;
            point_stage = 0;
            if (code == group::xdata_app) {
                if (!in_xdata) tags.marker();
                in_xdata = true;
                note_application(trimmed(tag.value));
            }
            const CodeInfo& info = code_infos[static_cast<std::size_t>(code)];
            switch (info.kind) {
                case Kind::text:
                    tags.text(code, tag.value);
                    if (code == group::layer && !in_xdata) note_layer(tag.value);
                    break;
                case Kind::point: {
                    double x = 0;
                    if (!real_of(tag, x)) return false;
                    tags.point(code, x);
                    point_code = code;
                    point_stage = 1;
                    break;
                }
                case Kind::real: {
                    double value = 0;
                    if (!real_of(tag, value)) return false;
                    if (stage == 1 && info.point_y && code - 10 == point_code) {
                        tags.coordinate(1, value);
                        point_stage = 2;
                    } else if (stage == 2 && info.point_z && code - 20 == point_code) {
                        tags.coordinate(2, value);
                    } else {
                        tags.real(code, value);
                    }
                    break;
                }
                case Kind::int16:
                case Kind::int32:
                case Kind::int64: {
                    const std::int64_t low = info.kind == Kind::int16   ? -32768
                                             : info.kind == Kind::int32 ? INT32_MIN
                                                                        : INT64_MIN;
                    const std::int64_t high = info.kind == Kind::int16   ? 32767
                                              : info.kind == Kind::int32 ? INT32_MAX
                                                                         : INT64_MAX;
                    std::int64_t value = 0;
                    if (!integer_of(tag, low, high, value)) return false;
                    tags.integer(code, info.kind, value);
                    break;
                }
                case Kind::marker:
                case Kind::name: break;  // negative codes were refused in next()
            }
        }
    }

    // Registers an application named in extended data; the one named last
    // is registered already.
    void note_application(std::string_view app) {
        if (app == last_application_) return;
        last_application_.assign(app.data(), app.size());
        if (run_ != nullptr) {
            run_->applications.push_back(last_application_);
            return;
        }
        const std::string name(app);
        if (!name.empty() && !drawing_->has_application(name)) drawing_->add_application(name);
    }

    Lines& lines_;
    std::string name_;
    Progress progress_;
    std::unique_ptr<Drawing> drawing_;
    std::shared_ptr<FileParts> parts_;
    Read pending_;
    bool has_pending_ = false;
    bool end_ = false;
    bool in_header_ = false;  // its 5 groups are $HANDSEED, not handles
    std::string error_;
    Packed packed_;  // reused for every entity
    std::unordered_set<std::string> layers_;
    std::string last_layer_;
    std::string last_application_;
    std::uint64_t highest_handle_ = 0;
    std::uint64_t handle_seed_ = 1;
    DxfLoadThreads threads_;  // how the ENTITIES section is read in parts
    Run* run_ = nullptr;    // where a worker's reader puts what it reads
    std::vector<Run> runs_;  // the runs of a batch, one per part
    std::unique_ptr<Crew> crew_;  // made for the first batch
};

// Refuses text that is no ASCII DXF at all before it is parsed.
bool refuse_early(std::string_view start, bool whole, const std::string& name, std::string& error) {
    if (start.substr(0, binary_sentinel.size()) == binary_sentinel) {
        const std::string version = binary_version(start);
        error = name + ": a binary DXF file" + (version.empty() ? std::string() : " of version " + release_of(version)) +
                "; this host reads ASCII DXF R12 only";
        return true;
    }
    if (whole && start.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = name + ": the file is empty, not a DXF drawing";
        return true;
    }
    return false;
}

std::string_view without_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace

DxfLoadThreads default_load_threads() {
    static const unsigned cores = std::thread::hardware_concurrency();
    DxfLoadThreads threads;
    threads.workers = std::min(cores == 0 ? 1u : cores, 8u);
    threads.batch = batch_minimum;
    threads.part = part_minimum;
    return threads;
}

std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error,
                                  const DxfLoadThreads& threads) {
    text = without_bom(text);
    if (refuse_early(text, true, name, error)) return nullptr;
    Lines lines(text);
    Reader reader(lines, name, text.size(), threads);
    return reader.read(error);
}

std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error) {
    return read_dxf(text, name, error, default_load_threads());
}

std::unique_ptr<Drawing> load_dxf(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    // The size, for the progress shown; a pipe has none.
    std::uint64_t size = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) size = static_cast<std::uint64_t>(info.st_size);

    // Look at the start first: a binary or empty file gets its own message.
    char start[4096];
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    if (std::ferror(file)) {  // a directory, or a device that fails
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string_view head = without_bom(std::string_view(start, got));
    if (refuse_early(head, got < sizeof start, path, error)) return nullptr;

    // Reading goes on from what was read, so a pipe reads as a file does.
    Lines lines(file, head);
    Reader reader(lines, path, size, default_load_threads());
    return reader.read(error);
}

// --- symbol drawings ---------------------------------------------------------

namespace {

TagList without_handle(TagList tags) {
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const Tag& tag) { return tag.code == group::handle; }),
               tags.end());
    return tags;
}

// The insertion base of a drawing: its $INSBASE, or the origin.
std::array<double, 3> base_of(const Drawing& drawing) {
    std::array<double, 3> base{0, 0, 0};
    const FileParts* parts = drawing.file_parts().get();
    if (parts == nullptr) return base;
    for (const RawTags& variable : parts->header) {
        if (variable.empty() || trimmed(variable.front().value) != "$INSBASE") continue;
        for (const RawTag& tag : variable) {
            const int axis = tag.code == 10 ? 0 : tag.code == 20 ? 1 : tag.code == 30 ? 2 : -1;
            if (axis < 0) continue;
            const std::string_view text = trimmed(tag.value);
            double value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec == std::errc()) base[static_cast<std::size_t>(axis)] = value;
        }
    }
    return base;
}

}  // namespace

bool load_symbol(Drawing& drawing, const std::string& path, const std::string& name, std::string& error) {
    if (drawing.find_block(name) != nullptr) {
        error = "block " + name + " is defined already";
        return false;
    }
    const std::unique_ptr<Drawing> source = load_dxf(path, error);
    if (!source) return false;

    // The blocks the symbol needs that the drawing lacks, innermost first,
    // all checked before anything is defined.
    std::vector<std::int32_t> needed;
    std::set<std::string> seen;
    const std::string own = upper(name);
    std::function<bool(const std::vector<EntityId>&)> need_blocks = [&](const std::vector<EntityId>& members) {
        for (EntityId id : members) {
            if (source->type_of(id) != "INSERT") continue;
            const auto inserted = source->text_of(id, group::name);
            if (!inserted) continue;
            const std::string key = upper(*inserted);
            if (key == own) {
                error = path + " inserts a block named " + name + " like the symbol itself";
                return false;
            }
            if (drawing.find_block(*inserted) != nullptr || !seen.insert(key).second) continue;
            const std::int32_t index = source->block_index(*inserted);
            if (index < 0) {
                error = path + " inserts block " + std::string(*inserted) + ", which it does not define";
                return false;
            }
            if (!need_blocks(source->block(index).entities)) return false;
            needed.push_back(index);
        }
        return true;
    };
    std::vector<EntityId> model(source->model().begin(), source->model().end());
    if (!need_blocks(model)) return false;

    for (const std::string& layer : source->layers()) drawing.add_layer(layer);
    for (const std::string& app : source->applications()) drawing.add_application(app);
    for (std::int32_t index : needed) {
        const Block& block = source->block(index);
        const std::int32_t copy =
            drawing.add_block(block.name, without_handle(block.header), without_handle(block.end));
        for (EntityId id : block.entities) drawing.append(copy, without_handle(source->tags(id)));
    }
    bool has_attributes = false;
    for (EntityId id : model) {
        if (source->type_of(id) != "ATTDEF") continue;
        const TagList tags = source->tags(id);
        const Tag* flags = find_tag(tags, group::flags);
        if (flags == nullptr || (flags->integer & 2) == 0) has_attributes = true;
    }
    const std::array<double, 3> base = base_of(*source);
    const std::int32_t index = drawing.add_block(
        name,
        {Tag::of_text(group::entity_type, "BLOCK"), Tag::of_text(group::layer, "0"), Tag::of_text(group::name, name),
         Tag::of_int(group::flags, has_attributes ? 2 : 0), Tag::of_point(group::first_point, base[0], base[1], base[2])},
        {Tag::of_text(group::entity_type, "ENDBLK"), Tag::of_text(group::layer, "0")});
    for (EntityId id : model) drawing.append(index, without_handle(source->tags(id)));
    return true;
}

}  // namespace hostsim
