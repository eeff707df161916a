// The camera name rules that the name dialog and camflash share: characters, bytes, encoding
// and the control characters that must not reach a terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/CameraName.h"

namespace camflash {
namespace {

TEST(CameraName, LimitsCountCharactersAndBytes) {
    const std::string cjk = "\xE6\x91\x84";  // one CJK character, 3 bytes in UTF-8
    std::string cjk21, cjk22;
    for (int i = 0; i < 21; ++i) cjk21 += cjk;
    cjk22 = cjk21 + cjk;
    const struct {
        std::string name;
        NameCheck expected;
    } cases[] = {
        {"", NameCheck::Empty},
        {"A", NameCheck::Ok},
        {std::string(32, 'x'), NameCheck::Ok},
        {std::string(33, 'x'), NameCheck::TooManyCharacters},
        {cjk21, NameCheck::Ok},            // 63 bytes
        {cjk22, NameCheck::TooManyBytes},  // 22 characters but 66 bytes
        {std::string("bad\xFF"), NameCheck::InvalidUtf8},
        {std::string("a\0b", 3), NameCheck::InvalidUtf8},
        {"Cam\x1b[2J", NameCheck::ControlCharacter},
        {"Cam\nFAKE", NameCheck::ControlCharacter},
        {"Cam\tA", NameCheck::ControlCharacter},
        {"Cam\x7f", NameCheck::ControlCharacter},
        {"Cam\xC2\x9B", NameCheck::ControlCharacter},  // U+009B, the one-byte CSI
        {"Cam\xC2\xA0"
         "A",
         NameCheck::Ok},  // U+00A0 is text
        {std::string(40, 'x') + "\x1b", NameCheck::ControlCharacter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCameraName(c.name), c.expected) << c.name.size() << " bytes";
    EXPECT_EQ(CountCharacters(cjk22), 22u);
    EXPECT_EQ(FindControlCharacter(cjk + "a\xC2\x85"), 4u);
    EXPECT_EQ(FindControlCharacter(cjk21), std::string::npos);

    const auto buffer = EncodeCameraName(cjk21);
    EXPECT_EQ(std::memcmp(buffer.data(), cjk21.data(), 63), 0);
    EXPECT_EQ(buffer[63], 0);
}

}  // namespace
}  // namespace camflash
