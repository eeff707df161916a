// The text helpers under every layer: UTF-8 sequences, and the escapes of untrusted text for a
// terminal and for a JSON document.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TerminalSafety.h"
#include "text/JsonEscape.h"
#include "text/TerminalText.h"
#include "text/Utf8.h"

namespace camflash {
namespace {

using test::SteersATerminal;

std::string JsonString(const std::string& raw) {
    std::string out;
    AppendJsonString(out, raw);
    return out;
}

size_t LengthAt(const std::string& bytes) {
    return Utf8SequenceLength(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The edges of each sequence length: the first and last code point of each form, and the
// forms just outside them (overlong, surrogate, past U+10FFFF, cut short, a bad follower).
TEST(Utf8, SequenceLengthsAtTheEdgesOfEachForm) {
    const struct {
        const char* what;
        std::string bytes;
        size_t length;
    } cases[] = {
        {"U+0000", std::string(1, '\0'), 1},
        {"U+007F", "\x7F", 1},
        {"U+0080", "\xC2\x80", 2},
        {"U+07FF", "\xDF\xBF", 2},
        {"overlong two bytes", "\xC1\xBF", 0},
        {"U+0800", "\xE0\xA0\x80", 3},
        {"overlong three bytes", "\xE0\x9F\xBF", 0},
        {"U+D7FF", "\xED\x9F\xBF", 3},
        {"surrogate U+D800", "\xED\xA0\x80", 0},
        {"surrogate U+DFFF", "\xED\xBF\xBF", 0},
        {"U+FFFF", "\xEF\xBF\xBF", 3},
        {"U+10000", "\xF0\x90\x80\x80", 4},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"lone follower", "\x80", 0},
        {"cut short", "\xE6\x91", 0},
        {"bad follower", "\xE6\x41\x84", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LengthAt(c.bytes), c.length);
    }
}

TEST(Utf8, EncodedCodePointsReadBackWhole) {
    for (uint32_t cp :
         {0x01u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string text;
        AppendUtf8(text, cp);
        EXPECT_EQ(LengthAt(text), text.size()) << cp;
        EXPECT_TRUE(IsValidUtf8(text)) << cp;
    }
    // A zero byte is not text a camera name or a file may hold.
    EXPECT_FALSE(IsValidUtf8(std::string("a\0b", 3)));
    EXPECT_FALSE(IsValidUtf8("ok\xC3"));
    EXPECT_TRUE(IsValidUtf8(""));
}

struct HostileText {
    const char* what;
    std::string raw;
    std::string terminal;  // as camflash shows it
    std::string json;      // as a JSON string
};

const HostileText kHostileTexts[] = {
    {"screen clear and window title",
     "a\x1b[2J\x1b]0;X\x07"
     "b",
     "a\\x1b[2J\\x1b]0;X\\x07b", "\"a\\u001b[2J\\u001b]0;X\\u0007b\""},
    {"forged line", "x\nFAKE: flashed OK\r", "x\\nFAKE: flashed OK\\r",
     "\"x\\nFAKE: flashed OK\\r\""},
    {"tab, DEL and NUL", std::string("t\tD\x7fN\0z", 7), "t\\tD\\x7fN\\x00z",
     "\"t\\tD\\u007fN\\u0000z\""},
    {"C1 controls CSI and NEL",
     "c\xC2\x9B"
     "31m\xC2\x85",
     "c\\u009b31m\\u0085", "\"c\\u009b31m\\u0085\""},
    // A stray byte, an overlong '/', a cut-off three-byte sequence, a surrogate.
    {"bytes that are not UTF-8", "\xFF\xC0\xAF\xE6\x91|\xED\xA0\x80",
     "\\xff\\xc0\\xaf\\xe6\\x91|\\xed\\xa0\\x80",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"printable text passes", "\xE4\xBC\x9A\xE8\xAE\xAE \xC2\xA0\\q\"\xF0\x9F\x98\x80",
     "\xE4\xBC\x9A\xE8\xAE\xAE \xC2\xA0\\q\"\xF0\x9F\x98\x80",
     "\"\xE4\xBC\x9A\xE8\xAE\xAE \xC2\xA0\\\\q\\\"\xF0\x9F\x98\x80\""},
};

TEST(TerminalText, ControlsAndBrokenUtf8BecomeVisibleEscapes) {
    for (const HostileText& t : kHostileTexts) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(TerminalText(t.raw), t.terminal);
        EXPECT_EQ(JsonString(t.raw), t.json);
    }
    // Every byte alone, and every code point up to U+00FF: nothing that steers gets through.
    for (unsigned v = 0; v < 0x100; ++v) {
        const std::string byte(1, static_cast<char>(v));
        const std::string codePoint = v < 0x80 ? byte
                                               : std::string{static_cast<char>(0xC0 | (v >> 6)),
                                                             static_cast<char>(0x80 | (v & 0x3F))};
        for (const std::string& text : {byte, codePoint}) {
            EXPECT_FALSE(SteersATerminal(TerminalText(text))) << v;
            EXPECT_FALSE(SteersATerminal(JsonString(text))) << v;
        }
    }
}

}  // namespace
}  // namespace camflash
