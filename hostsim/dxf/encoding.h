// The texts of DXF files and the host's one encoding of them, UTF-8.
//
// A file of R2007 or later holds UTF-8; one before R2007 holds the code
// page its $DWGCODEPAGE names (ANSI_1252 when it names none). In either, a
// character may stand as \U+XXXX (its code point; one above U+FFFF as the
// two halves of its UTF-16 form). Reading turns all of this into UTF-8;
// writing a version before R2007 turns it back into the drawing's code
// page, with \U+XXXX for what the page cannot hold; from R2007 on the texts
// are written as they are held.
//
// Nothing is lost either way: a byte the code page does not define is read
// as a character that is written back as that byte; bytes that are not
// UTF-8 in a file of R2007 on are kept as they are, and taken as Latin-1
// (as the pictures show them) when written into a code page. \U+XXXX that
// names no character (a half of a pair alone, a control character of
// ASCII), \U+005C (a backslash, which would make an escape of what
// follows it) and the
// older \M+ form of double-byte characters stay as they are written.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "hostsim/dxf/code_pages.h"

namespace hostsim::dxf {

// The code page $DWGCODEPAGE names (any case, blanks around it), or nullptr.
const CodePage* code_page_named(std::string_view name);
// ANSI_1252, the code page of a file that names none.
const CodePage& default_code_page();

// Texts of a file as they are read: one decoder to each reader, since
// what it gives is held in its own buffer.
class TextDecoder {
public:
    // page: the file's code page; nullptr for UTF-8 (R2007 on).
    explicit TextDecoder(const CodePage* page = nullptr) : page_(page) {}
    void set_code_page(const CodePage* page) { page_ = page; }
    const CodePage* code_page() const { return page_; }
    // Told that every text to come is plain (plain_text of all of them),
    // it looks at none of them.
    void set_plain(bool plain) { plain_ = plain; }

    // The text raw, of the value line at line, in UTF-8: raw itself when
    // it needs no change (every text of plain ASCII), otherwise a view of
    // this decoder's buffer, valid until the next call.
    std::string_view text(std::string_view raw, std::size_t line) {
        if (plain_) return raw;
        for (const char c : raw) {
            if ((static_cast<unsigned char>(c) & 0x80) != 0 || c == '\\') return decoded(raw, line);
        }
        return raw;
    }

    // What was kept as it came rather than read as the file's encoding
    // says: bytes its code page does not define, or, in UTF-8, bytes that
    // are not UTF-8. The count of texts that held them, and the line of
    // the first.
    std::size_t odd_texts() const { return odd_texts_; }
    std::size_t first_odd_line() const { return first_odd_line_; }
    // Counts of another decoder's (a worker's) added, its lines after
    // lines_before.
    void add_odd(const TextDecoder& other, std::size_t lines_before);
    void clear_odd() { odd_texts_ = 0; first_odd_line_ = 0; }

private:
    std::string_view decoded(std::string_view raw, std::size_t line);

    const CodePage* page_;
    bool plain_ = false;
    std::string buffer_;
    std::size_t odd_texts_ = 0;
    std::size_t first_odd_line_ = 0;
};

// Whether text, a part of a file of many texts, needs no decoding: it
// holds neither a byte beyond ASCII nor a backslash. Quick over a large
// text, so that a file of ASCII texts costs its reader next to nothing.
bool plain_text(std::string_view text);

// Whether text needs encoding for a code page at all: it holds a byte
// above ASCII.
inline bool beyond_ascii(std::string_view text) {
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0x80) != 0) return true;
    }
    return false;
}

// text (UTF-8 as the host holds it) in page, onto out: each character the
// page holds as its byte, each other as \U+XXXX.
void encode(const CodePage& page, std::string_view text, std::string& out);

// The characters beyond ASCII of text (UTF-8 as the host holds it, bytes
// that are not taken as Latin-1, as encode takes them) added to into.
void add_characters(std::string_view text, std::set<char32_t>& into);

// The code page that holds the most of characters: preferred unless one
// of the ANSI pages (1252, 1250, 1251 ..., the first in that order)
// holds more.
const CodePage& page_holding(const std::set<char32_t>& characters, const CodePage& preferred);

// The note for what decoder kept as it came, of the file name; empty when
// nothing was.
std::string odd_texts_note(const TextDecoder& decoder, const std::string& name);

}  // namespace hostsim::dxf
