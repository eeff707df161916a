/*
 * Checks the string table by walking its whole id range in both languages, probing ids outside
 * that range, and comparing chosen entries with their exact texts. The lookup answers with a C
 * string, or with null for an id it does not know, so null is ruled out before a text is turned
 * into a std::string.
 */
#include <gtest/gtest.h>

#include <string>

#include "res/StringTable.h"

using camflash::Language;
using camflash::LoadString;

TEST(StringTable, EveryIdHasBothLanguages) {
    // Both bounds are inclusive and the range may have no gaps: an unused id inside it would
    // return null and end the test at the ASSERT.
    for (int id = camflash::kFirstStringId; id <= camflash::kLastStringId; ++id) {
        SCOPED_TRACE(id);
        const char* en = LoadString(id, Language::English);
        const char* zh = LoadString(id, Language::Chinese);
        ASSERT_NE(en, nullptr);
        ASSERT_NE(zh, nullptr);
        EXPECT_GT(std::string(en).size(), 0u);
        // An entry with the same text in both languages fails, even if that text is a name.
        EXPECT_NE(std::string(en), std::string(zh));
    }
}

TEST(StringTable, IdsOutsideTheTableHaveNoText) {
    for (int id : {0, -1, 136, camflash::kLastStringId + 1, 1003}) {
        EXPECT_EQ(LoadString(id, Language::English), nullptr) << id;
        EXPECT_EQ(LoadString(id, Language::Chinese), nullptr) << id;
    }
}

TEST(StringTable, TextsAreExact) {
    struct Case {
        int id;
        const char* english;
        const char* chinese;
    };
    // The boundaries, the entries the program shows, and the odd punctuation that must survive.
    const Case cases[] = {
        {137, "No.", "序号"},
        {145, "Upgraded failed!Please confirm that the upgrade package is correct!",
         "升级失败！请确认升级包是否正确？"},
        {151, "Upgraded successfully! Please wait for the device to reboot!",
         "升级完成！请等待设备重启！"},
        {160, "Upgrade file does not exist\xEF\xBC\x81", "升级文件不存在\xEF\xBC\x81"},
        {163, "CamFlashAgent", "相机固件助手"},
        {172,
         "Failed to open the upgrade file! Please make sure that whether the upgrade file path "
         "contains illegal characters or whether the file is occupied!",
         "打开升级文件失败！请明确升级文件路径是否含有非法字符或者文件是否被占用！"},
        {179, "Less than 32 characters", "小于32个字符"},
        {190, "USB Version", "USB版本"},
        {191, "The camera is busy: another program is writing to it!",
         "相机正忙：另一个程序正在向其写入！"},
    };
    for (const Case& c : cases) {
        // EXPECT_STREQ compares contents, and a null pointer counts as different from a string, so
        // a missing id is reported without a crash.
        EXPECT_STREQ(LoadString(c.id, Language::English), c.english) << c.id;
        EXPECT_STREQ(LoadString(c.id, Language::Chinese), c.chinese) << c.id;
    }
}
