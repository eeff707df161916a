/*
 * Checks the JSON reader in two directions: text made by Dump must read back to the same value,
 * and text that is not exactly one JSON document must be refused with a reason.
 */
#include <gtest/gtest.h>

#include "json/JsonValue.h"

namespace camflash {
namespace {

// What the program writes reads back the same, escapes and all.
TEST(JsonParse, ReadsWhatIsWrittenAndStandardText) {
    const JsonValue written =
        JsonValue::Object()
            .Set("text", "tab\there \"quoted\" \\ caf\xC3\xA9 \xE4\xBC\x9A")
            .Set("control", std::string("a\x01z"))
            .Set("numbers", JsonValue::Array().Push(0).Push(-12).Push(JsonValue::Decimal(1.25, 2)))
            .Set("flags", JsonValue::Array().Push(true).Push(false).Push(JsonValue()))
            .Set("empty", JsonValue::Object());
    JsonValue read;
    std::string error;
    ASSERT_TRUE(JsonValue::Parse(written.Dump(), read, &error)) << error;
    // Comparing the two dumps covers the whole tree at once, including the order of the members.
    EXPECT_EQ(read.Dump(), written.Dump());
    EXPECT_EQ(read.Find("control")->string(), std::string("a\x01z"));
    EXPECT_EQ(read.Find("numbers")->items().at(1).number(), -12);
    EXPECT_EQ(read.Find("missing"), nullptr);

    ASSERT_TRUE(JsonValue::Parse(" {\"a\" : [1e3, \"\\ud83d\\ude00\\u00e9\\/\"]}\n", read));
    EXPECT_EQ(read.Find("a")->items().at(0).number(), 1000);
    EXPECT_EQ(read.Find("a")->items().at(1).string(), "\xF0\x9F\x98\x80\xC3\xA9/");
}

TEST(JsonParse, RefusesWhatIsNotOneJsonDocument) {
    const char* cases[] = {
        "",        " ",         "{",           "{\"a\":1,}",   "[1,]",       "[01]", "1.",
        "-",       "\"open",    "\"a\tb\"",    "{'a':1}",      "{\"a\" 1}",  "tru",  "nul",
        "[1] [2]", "\"\\x41\"", "\"\\ud800\"", "\"\\udc00x\"", "{\"a\":1}}", "+1",   "NaN",
    };
    for (const char* text : cases) {
        // The preset value shows that a failed parse leaves the output as it was.
        JsonValue out = JsonValue("unchanged");
        std::string error;
        EXPECT_FALSE(JsonValue::Parse(text, out, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(out.string(), "unchanged") << text;
    }
    // Nesting is bounded, so hostile input cannot exhaust the stack.
    JsonValue out;
    // The nesting limit must lie between these two: 60 levels are accepted, 100000 refused.
    EXPECT_FALSE(JsonValue::Parse(std::string(100000, '['), out));
    EXPECT_TRUE(JsonValue::Parse(std::string(60, '[') + std::string(60, ']'), out));
}

}  // namespace
}  // namespace camflash
