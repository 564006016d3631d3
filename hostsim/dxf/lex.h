// The DXF reader's lexer: a text or a file cut into lines, and lines into
// tags (a group code line, a value line), with the numbers of a tag read on
// the way where the line has the plain form nearly every writer uses. What
// the tags mean is the grammar's (dxf_read.cpp), which never sees a buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/drawing/tags.h"
#include "hostsim/system/text.h"

namespace hostsim::dxf {

// The highest group code of a DXF file.
constexpr int highest_code = 1071;

// The longest line read from a file: no drawing has one near it, and a file
// that has none at all (/dev/zero) is refused before it fills the memory.
// No text of a drawing is longer than a line (longest_text).
constexpr std::size_t longest_line = longest_dxf_line;

// What the reader needs to know of each group code of a DXF file, looked up
// once per tag.
struct CodeInfo {
    Kind kind = Kind::text;
    bool point_y = false;  // the y of the point at code - 10
    bool point_z = false;  // the z of the point at code - 20
};

extern const std::array<CodeInfo, highest_code + 1> code_infos;

// code, 0 to highest_code.
inline const CodeInfo& code_info(int code) { return code_infos[static_cast<std::size_t>(code)]; }

// Lines of DXF text from memory or a file, without their line ends. A line
// is a view into the text or the read buffer, valid until the next line is
// asked for.
class Lines {
public:
    explicit Lines(std::string_view memory);
    // Lines of file, whose first bytes, already read from it, are start.
    Lines(std::FILE* file, std::string_view start);

    // The next line; false at the end of the text.
    bool next(std::string_view& line);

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
    bool rewind(std::uint64_t offset, std::size_t number);
    std::size_t at_hand() const { return static_cast<std::size_t>(stop_ - at_); }
    bool more_to_read() const { return !at_end_; }
    // Reads more of the file after the text at hand, to have most bytes at
    // hand, or as many as the file has left. The text at hand may move to
    // the front of the buffer, which then has room for a few times most
    // to be read ahead.
    void top_up(std::size_t most);
    // Reads up to most bytes more of the file into the room the buffer has
    // after the text at hand, moving nothing: a reader of parts may read
    // the text at hand meanwhile.
    void read_ahead(std::size_t most);

    std::size_t number() const { return number_; }
    std::uint64_t consumed() const { return dropped_ + static_cast<std::uint64_t>(at_ - base_); }
    bool read_failed() const { return read_error_; }
    // The text ended at a line of longest_line bytes or more, not read.
    bool line_too_long() const { return too_long_; }

private:
    bool last_or_more(std::string_view& line);

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    const char* base_ = nullptr;  // where consumed() counts from
    const char* at_ = nullptr;    // the start of the next line
    const char* stop_ = nullptr;  // the end of the text at hand
    std::uint64_t dropped_ = 0;   // bytes consumed before base_
    bool at_end_ = false;         // no more to read beyond stop_
    bool read_error_ = false;
    bool too_long_ = false;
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

// Tags from lines, one at a time, and one tag put back to be read again.
class Lexer {
public:
    explicit Lexer(Lines& lines) : lines_(lines) {}

    enum class Got {
        tag,         // the next tag is in tag
        end,         // the text has ended, before a code line
        bad_code,    // the code line (in tag.value) is no number
        wrong_code,  // the code (tag.code) is no DXF group code
        no_value,    // the text ends after the code line
        long_line,   // the next line is longer than longest_line
    };
    // The next tag; tag.line is the line of its code line whatever is got.
    Got next(Read& tag);

    // tag is got again by the next call of next().
    void put_back(const Read& tag) {
        pending_ = tag;
        has_pending_ = true;
    }
    // Puts a tag put back into the text again, to be lexed anew; false
    // when its text is no longer at hand.
    bool unread();
    // Where the next tag starts, whether put back or not: its offset in
    // the text, and the lines before it.
    std::uint64_t next_offset() const { return has_pending_ ? pending_.offset : lines_.consumed(); }
    std::size_t lines_before_next() const { return has_pending_ ? pending_.line - 1 : lines_.number(); }

    // The text at hand from the next tag on, up to most bytes cut after a
    // line end, when there are at least least bytes of it (more is read of
    // a file for that), for a reader of parts of it; empty otherwise. skip()
    // goes on after what was read there: bytes, lines lines.
    std::string_view window(std::size_t least, std::size_t most);
    void skip(std::size_t bytes, std::size_t lines) { lines_.pass(lines_.at() + bytes, lines); }
    // Reads up to most bytes of a file ahead, after the text at hand, while
    // the window is being read, so that the next one is at hand without
    // waiting for the file (Lines::read_ahead).
    void read_ahead(std::size_t most) { lines_.read_ahead(most); }

    std::size_t line() const { return lines_.number(); }
    std::uint64_t consumed() const { return lines_.consumed(); }
    bool read_failed() const { return lines_.read_failed(); }

private:
    Lines& lines_;
    Read pending_;
    bool has_pending_ = false;
};

// The numbers of a value line, read in full (blanks around them, a leading
// +); false when the value is not one. Inline for the number the lexer
// read on the way, which nearly every value line has.
bool real_of_text(std::string_view text, double& value);
bool integer_of_text(std::string_view text, std::int64_t& value);
inline bool real_value(const Read& tag, double& value) {
    if (!tag.has_real) return real_of_text(tag.value, value);
    value = tag.real;
    return true;
}
inline bool integer_value(const Read& tag, std::int64_t& value) {
    if (!tag.has_integer) return integer_of_text(tag.value, value);
    value = tag.integer;
    return true;
}
// A handle: hex digits, blanks around them. hex_in_full reads any form;
// hex_value reads the plain form, 1 to 16 hex digits and nothing around
// them, right here, as it is read for every handle of the file.
bool hex_in_full(std::string_view text, std::uint64_t& value);
inline bool hex_value(std::string_view text, std::uint64_t& value) {
    return plain_hex(text, value) || hex_in_full(text, value);
}
// A group code line: an integer, blanks around it.
bool group_code(std::string_view line, int& code);

// The start of a line at or after at in text that looks like the 0 code
// line of an entity: "0" as a code, a name, then a code. Only a guess, for
// a reader of parts to start from.
std::size_t entity_start_after(std::string_view text, std::size_t at);

}  // namespace hostsim::dxf
