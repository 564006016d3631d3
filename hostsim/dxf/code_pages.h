// The one-byte code pages that $DWGCODEPAGE may name, as tables generated
// from Python's codecs (scripts/code_pages.py writes code_pages.cpp).
// Bytes below 0x80 are ASCII in every one of them, as DXF's own lines are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostsim::dxf {

struct CodePage {
    // A character of the page and its byte, for writing.
    struct Back {
        char16_t code;
        unsigned char byte;
    };
    const char* name;      // as $DWGCODEPAGE spells it: ANSI_1252, DOS850 ...
    const char16_t* high;  // what bytes 0x80 to 0xFF are read as (128, each another character)
    const Back* back;      // the 128 characters of high with their bytes, in ascending order
    // Bit b - 0x80 (of the first word, then the second) is set for a byte b
    // the page does not define: high has U+00bb for it, or U+F7bb where the
    // page has U+00bb at another byte, so that it is written back as it came.
    std::uint64_t undefined[2];

    bool defines(unsigned char byte) const {
        const unsigned bit = byte - 0x80u;
        return byte < 0x80 || (undefined[bit >> 6] >> (bit & 63) & 1) == 0;
    }
};

extern const CodePage code_pages[];
extern const std::size_t code_page_count;

}  // namespace hostsim::dxf
