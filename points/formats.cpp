// Writing and reading point file lines. The readers take one line at a time
// from a block buffer and parse it in place; for every line that fits its
// layout the result is the one that the formatted read ("%d,%lf,%lf,%lf")
// followed by character reads of the description gives, but a line that
// does not fit is refused whole instead of leaving fields of the line before.
#include "points/formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "host/numbers.h"
#include "host/sds.h"
#include "points/text.h"

namespace points {

namespace {

// "00" to "99", for writing two decimal digits at once.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

__extension__ typedef unsigned __int128 Wide;  // GCC's and Clang's, on every target built

// The magnitude of the double of bits in millionths, rounded to nearest,
// ties to even; false when it is not finite or not below 2^64.
bool millionths_of(std::uint64_t bits, std::uint64_t& millionths) {
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return false;
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int shift = -1074;  // of a subnormal
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        shift = biased - 1075;
    }
    const Wide scaled = static_cast<Wide>(mantissa) * 15625u;  // * 5^6
    shift += 6;
    // Values from 2^-17 to 2^46, those of surveys among them, shift right
    // by 1 to 63 bits: the whole part and the rest then come out of the two
    // words of the product without shifts of all 128 bits.
    if (shift < 0 && shift > -64) {
        const int right = -shift;
        const auto low = static_cast<std::uint64_t>(scaled);
        const auto high = static_cast<std::uint64_t>(scaled >> 64);  // below 2^3
        if ((high >> right) != 0) return false;
        std::uint64_t whole = (low >> right) | (high << (64 - right));
        const std::uint64_t rest = low & ((std::uint64_t{1} << right) - 1);
        const std::uint64_t half = std::uint64_t{1} << (right - 1);
        if (rest > half || (rest == half && (whole & 1) != 0)) {
            if (++whole == 0) return false;
        }
        millionths = whole;
        return true;
    }
    if (shift >= 0) {
        if (shift >= 64 || (scaled >> (64 - shift)) != 0) return false;
        millionths = static_cast<std::uint64_t>(scaled << shift);
        return true;
    }
    // scaled is below 2^67: shifted right by 68 or more it rounds to 0.
    if (shift <= -68) {
        millionths = 0;
        return true;
    }
    const int right = -shift;
    Wide whole = scaled >> right;
    const Wide rest = scaled - (whole << right);
    const Wide half = static_cast<Wide>(1) << (right - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if ((whole >> 64) != 0) return false;
    millionths = static_cast<std::uint64_t>(whole);
    return true;
}

// Writes whole, below 2^64 / 10^6 and so of at most 14 digits, in decimal.
char* put_whole(char* at, std::uint64_t whole) {
    if (whole < 100) {
        if (whole < 10) {
            *at = static_cast<char>('0' + whole);
            return at + 1;
        }
        std::memcpy(at, digit_pairs + 2 * whole, 2);
        return at + 2;
    }
    int count = 3;
    for (std::uint64_t power = 1000; whole >= power; power *= 10) ++count;
    char* const end = at + count;
    char* digit = end;
    while (whole >= 100) {
        const std::uint64_t rest = whole / 100;
        digit -= 2;
        std::memcpy(digit, digit_pairs + 2 * (whole - rest * 100), 2);
        whole = rest;
    }
    if (whole >= 10) {
        std::memcpy(digit - 2, digit_pairs + 2 * whole, 2);
    } else {
        digit[-1] = static_cast<char>('0' + whole);
    }
    return end;
}

// What "%lf" writes: fixed notation, six decimals, the exact value rounded
// to nearest (ties to even), "-0.000000", "inf", "nan" and their signs.
//
// A double is m * 2^e with a whole m below 2^53, so its millionths are
// m * 5^6 * 2^(e + 6), a whole number of at most 67 bits shifted: that
// shift, rounded, is exact in 128 bits, and the millionths below 2^64
// are written as digits. Values beyond them (above 1.8e13), infinities
// and NaN go to std::to_chars, which gives the same characters at several
// times the cost: three of these per point were most of an export's
// writing.
char* fixed_at(char* at, char* end, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint64_t millionths = 0;
    if (!millionths_of(bits, millionths)) return std::to_chars(at, end, value, std::chars_format::fixed, 6).ptr;
    if ((bits >> 63) != 0) *at++ = '-';
    const std::uint64_t whole = millionths / 1000000;
    const auto fraction = static_cast<std::uint32_t>(millionths - whole * 1000000);
    at = put_whole(at, whole);
    const std::uint32_t high = fraction / 10000;
    const std::uint32_t low = fraction - high * 10000;
    const std::uint32_t middle = low / 100;
    *at = '.';
    std::memcpy(at + 1, digit_pairs + 2 * high, 2);
    std::memcpy(at + 3, digit_pairs + 2 * middle, 2);
    std::memcpy(at + 5, digit_pairs + 2 * (low - middle * 100), 2);
    return at + 7;
}

// description as "%s" writes it, to its first NUL, and whether a line end
// lies within that.
std::string_view printed(const std::string& description, bool& line_end) {
    line_end = false;
    std::size_t size = 0;
    for (const char c : description) {
        if (c == '\0') break;
        line_end = line_end || c == '\r' || c == '\n';
        ++size;
    }
    return {description.data(), size};
}

// Room the numbers of a line take at most: a point number, three reals and
// the separators after them.
constexpr std::size_t numbers_room = 12 + 3 * (fixed_room + 1);

// Writes the line of layout and form at at, which has numbers_room bytes
// and those of text and the line end more; text is the description as
// printed gives it, line_end whether it holds one, which goes as a blank.
// Returns the end of the line.
char* put_line(char* at, Layout layout, Form form, std::int32_t number, double x, double y, double z,
               std::string_view text, bool line_end) {
    const char separator = form == Form::comma ? ',' : ' ';
    char* const end = at + numbers_room;
    const double* order[3] = {&x, &y, &z};
    if (layout != Layout::xyz) {
        at = std::to_chars(at, end, static_cast<int>(number)).ptr;
        *at++ = separator;
        if (layout == Layout::pnezd) std::swap(order[0], order[1]);
    }
    for (int k = 0; k < 3; ++k) {
        at = fixed_at(at, end, *order[k]);
        if (k < 2 || layout != Layout::xyz) *at++ = separator;
    }
    if (layout != Layout::xyz) {
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        if (line_end) {
            for (std::size_t i = 0; i < text.size(); ++i)
                if (at[i] == '\r' || at[i] == '\n') at[i] = ' ';
        }
        at += text.size();
    }
    *at++ = '\n';
    return at;
}

}  // namespace

char* put_fixed(char* at, double value) { return fixed_at(at, at + fixed_room, value); }

bool write_point_line(std::FILE* out, Layout layout, Form form, std::int32_t number, double x, double y,
                      double z, const std::string& description) {
    bool line_end = false;
    const std::string_view text = layout == Layout::xyz ? std::string_view() : printed(description, line_end);
    // The line is formatted whole and written at once: on the stack, or
    // for a description too long for it in memory of its own.
    char room[1024];
    std::vector<char> large;
    char* line = room;
    const std::size_t needed = numbers_room + text.size() + 1;
    if (needed > sizeof room) {
        try {
            large.resize(needed);
        } catch (const std::bad_alloc&) {
            return false;
        }
        line = large.data();
    }
    const auto size = static_cast<std::size_t>(put_line(line, layout, form, number, x, y, z, text, line_end) - line);
    return std::fwrite(line, 1, size, out) == size;
}

PointLineBlock::PointLineBlock(std::FILE* out) : out_(out) {
    try {
        block_.resize(block_size);
    } catch (const std::bad_alloc&) {
        block_.clear();  // every line then goes to out as it is added
    }
}

bool PointLineBlock::add(Layout layout, Form form, std::int32_t number, double x, double y, double z,
                         const std::string& description) {
    bool line_end = false;
    const std::string_view text = layout == Layout::xyz ? std::string_view() : printed(description, line_end);
    const std::size_t needed = numbers_room + text.size() + 1;
    if (block_.size() - used_ < needed) {
        if (!flush()) return false;
        if (block_.size() < needed) return write_point_line(out_, layout, form, number, x, y, z, description);
    }
    char* const at = block_.data() + used_;
    used_ += static_cast<std::size_t>(put_line(at, layout, form, number, x, y, z, text, line_end) - at);
    return true;
}

bool PointLineBlock::flush() {
    const std::size_t size = used_;
    used_ = 0;
    return size == 0 || std::fwrite(block_.data(), 1, size, out_) == size;
}

bool has_line_end(const std::string& text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n') return true;
    }
    return false;
}

std::string line_ends_as_blanks(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

namespace {

// The encoding that the first bytes of a file show, when it is one the
// readers cannot take line by line, else nullptr. Without a byte order mark
// only UTF-16 of ASCII characters is known, by its NUL in every other byte:
// no point file line begins with a NUL.
const char* unreadable_encoding(const unsigned char* bytes, std::size_t size) {
    if (size >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0)
        return "UTF-32 (little-endian)";
    if (size >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF)
        return "UTF-32 (big-endian)";
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return "UTF-16 (little-endian)";
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return "UTF-16 (big-endian)";
    if (size >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
        return "UTF-16 (little-endian)";
    if (size >= 4 && bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)
        return "UTF-16 (big-endian)";
    return nullptr;
}

// Looks at the first block of the file: passes over a UTF-8 byte order
// mark, or refuses the file. False when it is refused.
bool begin_file(LineSource& source) {
    source.began = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.buffer.data());
    const std::size_t size = source.end - source.start;
    source.encoding = unreadable_encoding(bytes, size);
    if (source.encoding != nullptr) {
        source.start = source.end;
        source.at_end = true;
        return false;
    }
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) source.start += 3;
    return true;
}


bool is_blank(std::string_view text) {
    for (char c : text)
        if (!is_space(c)) return false;
    return true;
}

// Binary junk: a NUL byte would cut a description short wherever it goes.
bool has_nul(std::string_view text) { return std::memchr(text.data(), '\0', text.size()) != nullptr; }

// Parses the fields of one line from position at, the way one formatted read
// converts them, but refusing what the read would leave undefined.
class FieldParser {
public:
    explicit FieldParser(std::string_view text) : text_(text) {}

    std::size_t at() const { return at_; }

    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }

    // Whether a number read ends its field: what follows it, if anything,
    // cannot go on a number or a word (a letter, a digit, a point, a sign,
    // an underscore, a byte of a character beyond ASCII). "0x10", "12.5TREE"
    // and "1.2.3" are no numbers; a blank, a comma or a semicolon ends one.
    bool field_ends() const {
        if (at_ == text_.size()) return true;
        const auto c = static_cast<unsigned char>(text_[at_]);
        const bool goes_on = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '+' || c == '-' || c == '_' || c >= 0x80;
        return !goes_on;
    }

    // "%d": white space, an optional sign, at least one digit, to the end of
    // the field. A value outside 32 bits is refused.
    bool integer(std::int32_t& value) {
        skip_space();
        bool negative = false;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) negative = text_[at_++] == '-';
        const std::size_t digits_from = at_;
        std::int64_t magnitude = 0;
        const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                            : std::numeric_limits<std::int32_t>::max();
        bool too_large = false;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            if (!too_large) {
                magnitude = magnitude * 10 + (text_[at_] - '0');
                if (magnitude > limit) too_large = true;
            }
            ++at_;
        }
        if (at_ == digits_from || too_large || !field_ends()) return false;
        value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        return true;
    }

    // "%lf": white space, then a real by the host's rule (host/numbers.h),
    // to the end of the field. Not finite is refused.
    bool real(double& value) {
        skip_space();
        const char* begin = text_.data() + at_;
        double parsed = 0;
        const char* after = host::read_real(begin, text_.data() + text_.size(), parsed);
        if (after == nullptr || !std::isfinite(parsed)) return false;
        at_ += static_cast<std::size_t>(after - begin);
        if (!field_ends()) return false;
        value = parsed;
        return true;
    }

    // A literal of the format: the very next character.
    bool literal(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool separator(Form form) { return form == Form::space || literal(','); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Ctrl-Z, with which old editors end a text file: as a text stream on
// Windows reads it, the file ends there.
constexpr char end_of_text = '\x1a';

// The length of the text at begin before the first of the bytes that end a
// line's text (a line feed, a carriage return, Ctrl-Z), or size when none
// of its size bytes is one. Eight bytes are looked at a time: a word with
// no byte below Ctrl-Z holds none of them, and text holds few such bytes
// (tabs), so only the word that ends the line is looked at byte by byte.
std::size_t line_text_size(const char* begin, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t at = 0;
    while (size - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, begin + at, sizeof word);
        // Some byte of word is below Ctrl-Z + 1 exactly when this is not 0.
        if (((word - ones * static_cast<unsigned char>(end_of_text + 1)) & ~word & highs) == 0) {
            at += 8;
            continue;
        }
        for (const std::size_t word_end = at + 8; at < word_end; ++at) {
            const char c = begin[at];
            if (c == '\n' || c == '\r' || c == end_of_text) return at;
        }
    }
    for (; at < size; ++at) {
        const char c = begin[at];
        if (c == '\n' || c == '\r' || c == end_of_text) return at;
    }
    return size;
}

}  // namespace

bool next_line(LineSource& source, std::string_view& line) {
    source.text.clear();
    for (;;) {
        if (source.start == source.end) {
            if (source.at_end) {
                if (source.text.empty()) return false;
                ++source.line;
                line = source.text;
                return true;
            }
            const std::size_t got = std::fread(source.buffer.data(), 1, source.buffer.size(), source.in);
            if (got == 0) {
                if (std::ferror(source.in)) source.failed = true;
                source.at_end = true;
                continue;
            }
            source.start = 0;
            source.end = got;
            if (!source.began && !begin_file(source)) return false;
        }
        // The line feed of a carriage return and line feed pair whose
        // carriage return ended the line before.
        if (source.after_cr) {
            source.after_cr = false;
            if (source.buffer[source.start] == '\n') {
                ++source.start;
                continue;
            }
        }
        const char* begin = source.buffer.data() + source.start;
        const std::size_t available = source.end - source.start;
        const std::size_t length = line_text_size(begin, available);
        source.start += length;
        // A line that lies whole in the block is read where it lies; the
        // part of one that runs on into the next block, or up to a Ctrl-Z,
        // is gathered in text.
        if (length == available || begin[length] == end_of_text) {
            source.text.append(begin, length);
            if (length == available) continue;
            source.start = source.end;
            source.at_end = true;
            continue;
        }
        source.after_cr = begin[length] == '\r';
        ++source.start;
        ++source.line;
        if (source.text.empty()) {
            line = std::string_view(begin, length);
        } else {
            source.text.append(begin, length);
            line = source.text;
        }
        return true;
    }
}

bool next_line(LineSource& source) {
    std::string_view line;
    if (!next_line(source, line)) return false;
    if (line.data() != source.text.data()) source.text.assign(line.data(), line.size());
    return true;
}

ReadResult read_point_line(LineSource& source, Layout layout, Form form, PointLine& point) {
    for (;;) {
        std::string_view line;
        if (!next_line(source, line)) return source.encoding ? ReadResult::wrong_encoding : ReadResult::end_of_file;
        if (is_blank(line)) continue;
        if (layout == Layout::xyz || has_nul(line)) return ReadResult::bad_line;

        FieldParser fields(line);
        std::int32_t number = 0;
        double first = 0;
        double second = 0;
        double elevation = 0;
        if (!fields.integer(number) || !fields.separator(form) || !fields.real(first) || !fields.separator(form) ||
            !fields.real(second) || !fields.separator(form) || !fields.real(elevation))
            return ReadResult::bad_line;

        point.number = number;
        point.x = layout == Layout::pnezd ? second : first;
        point.y = layout == Layout::pnezd ? first : second;
        point.z = elevation;
        // One separator character after the elevation is dropped, whatever it
        // is; the rest of the line is the description, upper-cased in place.
        // The code is its leading run before the first "." or " ".
        const std::size_t from = std::min(fields.at() + 1, line.size());
        point.description.assign(line.data() + from, line.size() - from);
        std::size_t code_size = point.description.size();
        for (std::size_t i = 0; i < point.description.size(); ++i) {
            char& c = point.description[i];
            c = static_cast<char>(sds_toupper(static_cast<unsigned char>(c)));
            if ((c == '.' || c == ' ') && code_size > i) code_size = i;
        }
        point.code.assign(point.description, 0, code_size);
        return ReadResult::point;
    }
}

ReadResult read_xyz_line(LineSource& source, Form form, double& x, double& y, double& z) {
    for (;;) {
        std::string_view line;
        if (!next_line(source, line)) return source.encoding ? ReadResult::wrong_encoding : ReadResult::end_of_file;
        if (is_blank(line)) continue;
        if (has_nul(line)) return ReadResult::bad_line;

        FieldParser fields(line);
        double read_x = 0;
        double read_y = 0;
        double read_z = 0;
        if (!fields.real(read_x) || !fields.separator(form) || !fields.real(read_y) || !fields.separator(form) ||
            !fields.real(read_z))
            return ReadResult::bad_line;
        fields.skip_space();
        if (fields.at() != line.size()) return ReadResult::bad_line;
        x = read_x;
        y = read_y;
        z = read_z;
        return ReadResult::point;
    }
}

}  // namespace points
