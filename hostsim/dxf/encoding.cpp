// Reading the texts of DXF files into UTF-8 and writing them into a code
// page: the rules are in encoding.h.
#include "hostsim/dxf/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hostsim/drawing/drawing.h"
#include "hostsim/system/text.h"

namespace hostsim::dxf {

namespace {

// The length of the UTF-8 sequence at text[at] and its code point, or 0
// when it is none: cut short, overlong, a surrogate or beyond U+10FFFF.
std::size_t utf8_at(std::string_view text, std::size_t at, char32_t& code) {
    // Reads text[at] at once, so at must lie inside text; code is written only on success, and
    // add_characters counts on it keeping its earlier value after a 0.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. least is the
        // smallest code point that needs this length.
        length = 2, value = first & 0x1Fu, least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, value = first & 0x0Fu, least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, value = first & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of text is never read past it.
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = value << 6 | (byte(k) & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 is overlong, ED A0 80 a surrogate, F4
    // 90 80 80 beyond U+10FFFF.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = value;
    return length;
}

// The inverse of utf8_at, without its checks: U+00E9 becomes C3 A9. The caller must pass no
// surrogate and nothing above U+10FFFF.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The code unit of \U+XXXX at text[at], or -1 when none stands there.
long escape_at(std::string_view text, std::size_t at) {
    // The length is tested first, so the indexing after it stays in bounds. at may equal
    // text.size() but not exceed it, or the subtraction would wrap. Only a capital U makes an
    // escape.
    if (text.size() - at < 7 || text[at] != '\\' || text[at + 1] != 'U' || text[at + 2] != '+') return -1;
    long unit = 0;
    for (std::size_t k = 3; k < 7; ++k) {
        const int digit = hex_digit(text[at + k]);
        if (digit < 0) return -1;
        unit = unit << 4 | digit;
    }
    return unit;
}

// The character of the \U+XXXX (or the pair of them) at text[at], and
// how many bytes it takes; 0 when it names none the host holds as a
// character: a control character of ASCII (a line end, NUL), a half of a
// pair alone, or the backslash.
std::size_t character_escape_at(std::string_view text, std::size_t at, char32_t& code) {
    // The -1 for no escape is below 0x20 too, so the next test turns it away along with the
    // control characters.
    const long unit = escape_at(text, at);
    // A backslash would make an escape of what follows it when written
    // again: it stays an escape itself.
    if (unit < 0x20 || unit == '\\') return 0;
    // A low half can only come second; standing first, it has no partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The first escape was found whole, so at + 7 is at most text.size(), as escape_at needs.
        const long low = escape_at(text, at + 7);
        if (low < 0xDC00 || low > 0xDFFF) return 0;
        // Each half carries ten bits: \U+D83D\U+DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        return 14;
    }
    code = static_cast<char32_t>(unit);
    return 7;
}

// Writes exactly four digits, so unit must fit 16 bits; encode splits larger code points into two
// halves first.
void append_escape(std::string& out, char32_t unit) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[unit >> shift & 0xF];
}

}  // namespace

// Case and surrounding blanks do not matter. The result points into the static table, or is
// nullptr for an unknown name.
const CodePage* code_page_named(std::string_view name) {
    const std::string wanted = upper(trim(name));
    for (std::size_t k = 0; k < code_page_count; ++k) {
        if (wanted == code_pages[k].name) return &code_pages[k];
    }
    // Spellings seen beside the standard ones.
    if (wanted.rfind("8859_", 0) == 0) return code_page_named("ISO8859-" + wanted.substr(5));
    // ISO8859_1 is looked up again as ISO8859-1. The rewritten name has neither prefix, so the
    // recursion ends after one step.
    if (wanted.rfind("ISO8859_", 0) == 0) return code_page_named("ISO8859-" + wanted.substr(8));
    return nullptr;
}

// Looked up once, on the first call. The table must hold ANSI_1252, since the result is
// dereferenced without a test.
const CodePage& default_code_page() {
    static const CodePage* const page = code_page_named("ANSI_1252");
    return *page;
}

// With a page each high byte is one character; without one the text is taken as UTF-8. Escapes are
// resolved either way. The view returned may be of buffer_, which the next call overwrites, so a
// caller must use or copy it before then.
std::string_view TextDecoder::decoded(std::string_view raw, std::size_t line) {
    buffer_.clear();
    bool odd = false;
    bool changed = false;
    for (std::size_t at = 0; at < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[at]);
        if (byte == '\\') {
            char32_t code = 0;
            if (const std::size_t length = character_escape_at(raw, at, code)) {
                append_utf8(buffer_, code);
                at += length;
                changed = true;
                continue;
            }
            // No usable escape: just the backslash is passed, and what follows it is read on its
            // own.
            buffer_ += '\\';
            ++at;
        } else if (byte < 0x80) {
            buffer_ += static_cast<char>(byte);
            ++at;
        } else if (page_ != nullptr) {
            // An undefined byte still has a character of its own in high, so it is decoded like
            // the others and merely noted.
            odd = odd || !page_->defines(byte);
            append_utf8(buffer_, page_->high[byte - 0x80]);
            changed = true;
            ++at;
        } else {
            char32_t code = 0;
            std::size_t length = utf8_at(raw, at, code);
            if (length == 0) {
                odd = true;  // kept as the byte it is
                // Stepping a single byte lets a valid sequence right after the bad byte still be
                // recognised.
                length = 1;
            }
            buffer_.append(raw.data() + at, length);
            at += length;
        }
    }
    if (odd) {
        // Counts texts, not bytes: a text with five odd bytes adds one.
        if (odd_texts_++ == 0) first_odd_line_ = line;
    }
    // When nothing was converted buffer_ equals raw, so raw itself is returned and does not depend
    // on buffer_.
    return changed ? std::string_view(buffer_) : raw;
}

// True when the text has neither a backslash nor a byte from 0x80 up, which is when decoded would
// hand it back unchanged.
bool plain_text(std::string_view text) {
    if (std::memchr(text.data(), '\\', text.size()) != nullptr) return false;
    const char* at = text.data();
    const char* const end = at + text.size();
    // Bytes beyond ASCII: their high bits gathered, 64 bytes at a time.
    std::uint64_t high = 0;
#if defined(__SSE2__)
    __m128i gathered = _mm_setzero_si128();
    for (; end - at >= 64; at += 64) {
        const __m128i* const block = reinterpret_cast<const __m128i*>(at);
        // Unaligned loads, since text may start at any address. OR keeps every high bit that is
        // set in any of the 64 bytes.
        gathered = _mm_or_si128(gathered, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                                       _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3))));
    }
    // movemask collects the top bit of each of the 16 gathered bytes, so nonzero means a byte
    // beyond ASCII was seen.
    if (_mm_movemask_epi8(gathered) != 0) return false;
#else
    for (; end - at >= 32; at += 32) {
        std::uint64_t words[4];
        std::memcpy(words, at, sizeof words);
        high |= words[0] | words[1] | words[2] | words[3];
    }
#endif
    // The tail too short for a block. These bytes all fall into the lowest byte of high, which the
    // mask below covers as well.
    for (; at != end; ++at) high |= static_cast<unsigned char>(*at);
    return (high & 0x8080808080808080u) == 0;
}

void TextDecoder::add_odd(const TextDecoder& other, std::size_t lines_before) {
    if (other.odd_texts_ == 0) return;
    if (odd_texts_ == 0) first_odd_line_ = lines_before + other.first_odd_line_;
    odd_texts_ += other.odd_texts_;
}

// Appends to out. A character the page lacks becomes a \U+XXXX escape, which decoded turns back
// into the same character.
void encode(const CodePage& page, std::string_view text, std::string& out) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            // Backslashes pass through as they are, so an escape that decoding left alone is
            // written out unchanged.
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        char32_t code = 0;
        std::size_t length = utf8_at(text, at, code);
        if (length == 0) {
            // Not UTF-8: the byte taken as Latin-1, as the pictures show it.
            code = byte;
            length = 1;
        }
        at += length;
        const CodePage::Back* const end = page.back + 128;
        // The binary search relies on back being in ascending order; it yields the first entry not
        // below code, hence the test for equality after it.
        const CodePage::Back* found = std::lower_bound(
            page.back, end, code, [](const CodePage::Back& entry, char32_t wanted) { return entry.code < wanted; });
        if (found != end && found->code == code) {
            out += static_cast<char>(found->byte);
        } else if (code < 0x10000) {
            append_escape(out, code);
        } else {
            // Beyond 16 bits a surrogate pair is written: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            append_escape(out, 0xD800 + ((code - 0x10000) >> 10));
            append_escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
}

// Reads text the way encode does, so the set holds just what encode will look up in a page. ASCII
// is left out, as every page has it.
void add_characters(std::string_view text, std::set<char32_t>& into) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = static_cast<unsigned char>(text[at]);
        std::size_t length = code < 0x80 ? 1 : utf8_at(text, at, code);
        if (length == 0) length = 1;  // not UTF-8: the byte as Latin-1
        if (code >= 0x80) into.insert(code);
        at += length;
    }
}

namespace {

// How many of the characters page can write as a byte; the others would go out as escapes.
std::size_t held(const CodePage& page, const std::set<char32_t>& characters) {
    const CodePage::Back* const end = page.back + 128;
    std::size_t count = 0;
    for (const char32_t code : characters) {
        const CodePage::Back* found = std::lower_bound(
            page.back, end, code, [](const CodePage::Back& entry, char32_t wanted) { return entry.code < wanted; });
        if (found != end && found->code == code) ++count;
    }
    return count;
}

}  // namespace

// The page that holds the most of characters. Only a strictly higher count replaces the best so
// far, so preferred wins a tie, then the earlier name in the list.
const CodePage& page_holding(const std::set<char32_t>& characters, const CodePage& preferred) {
    const CodePage* best = &preferred;
    std::size_t most = held(preferred, characters);
    // The pages of Windows, in the order of how many drawings use them.
    for (const char* name : {"ANSI_1252", "ANSI_1250", "ANSI_1251", "ANSI_1253", "ANSI_1254", "ANSI_1257", "ANSI_1255",
                             "ANSI_1256", "ANSI_1258", "ANSI_874"}) {
        // Nothing can beat a page that holds them all; with an empty set preferred is returned at
        // once.
        if (most == characters.size()) break;
        const CodePage* page = code_page_named(name);
        const std::size_t count = page != nullptr ? held(*page, characters) : 0;
        if (count > most) best = page, most = count;
    }
    return *best;
}

// Empty when no text was odd. Otherwise one sentence with the first line and the count, such as "3
// texts hold", its wording chosen by whether the decoder has a page or reads UTF-8.
std::string odd_texts_note(const TextDecoder& decoder, const std::string& name) {
    if (decoder.odd_texts() == 0) return {};
    const std::string count = decoder.odd_texts() == 1 ? std::string("a text holds")
                                                       : std::to_string(decoder.odd_texts()) + " texts hold";
    const std::string what = decoder.code_page() != nullptr
                                 ? std::string("bytes that code page ") + decoder.code_page()->name + " does not define"
                                 : std::string("bytes that are not UTF-8");
    return name + " line " + std::to_string(decoder.first_odd_line()) + ": " + count + " " + what +
           "; they are kept as they came and saved back so";
}

}  // namespace hostsim::dxf
