// What the command area prints: control characters written escaped
// wherever they stand in a text, tabs, line ends and bytes of UTF-8 as
// they are.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "hostsim/terminal/console.h"

namespace {

std::string printed(const std::string& text) {
    std::ostringstream out;
    hostsim::Console console(nullptr, &out, nullptr, false, nullptr);
    console.print(text);
    return out.str();
}

TEST(Console, EscapesEveryControlCharacterAtEveryPlace) {
    const std::string plain = "(5000.594 10000.48 112.429) \"KV1\" caf\xc3\xa9 \xff\x80~ ";
    EXPECT_EQ(printed(plain), plain);
    EXPECT_EQ(printed("a\tb\nc\n"), "a\tb\nc\n");
    const char digits[] = "0123456789abcdef";
    for (int byte = 0; byte < 0x80; ++byte) {
        if (byte == '\t' || byte == '\n' || (byte >= 0x20 && byte != 0x7f)) continue;
        const std::string shown = std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
        // Every place in a word of eight, and in the bytes after the last
        // whole word.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'x');
            text[at] = static_cast<char>(byte);
            std::string expected(19, 'x');
            expected.replace(at, 1, shown);
            ASSERT_EQ(printed(text), expected) << "byte " << byte << " at " << at;
        }
    }
}

}  // namespace
