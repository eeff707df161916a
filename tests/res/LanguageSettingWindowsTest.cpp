// configure.ini on Windows: an installed copy (folder not writable) keeps the language in
// %APPDATA%\CamFlashAgent, in a file Windows' own INI functions read alike.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "res/LanguageSetting.h"

namespace camflash {
namespace {

namespace fs = std::filesystem;

// The path is built from the environment at the time of the call, so APPDATA must be set first.
// Only path texts are compared; the folder need not exist.
TEST(LanguageSettingWindows, UserFileLivesUnderAppData) {
    const fs::path appData = fs::temp_directory_path() / "camflash-appdata";
    ::SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    const ConfigPaths paths = ConfigPathsForThisProcess();
    EXPECT_EQ(fs::path(paths.userFile), appData / "CamFlashAgent" / "configure.ini");
    ::SetEnvironmentVariableW(L"APPDATA", nullptr);
    // Without APPDATA the result is an empty string, not a path relative to the current folder.
    EXPECT_EQ(ConfigPathsForThisProcess().userFile, "");
}

TEST(LanguageSettingWindows, NotWritableFolderWritesTheUsersFile) {
    const fs::path root =
        fs::temp_directory_path() / ("camflash-lang-" + std::to_string(::GetCurrentProcessId()));
    // Clears what a run with the same process id may have left when a failed ASSERT skipped the
    // cleanup at the end.
    fs::remove_all(root);
    // Only the program folder is made, so the write has to create appdata\CamFlashAgent itself.
    fs::create_directories(root / "program");
    ConfigPaths paths;
    paths.besideExecutable = (root / "program" / "configure.ini").string();
    paths.userFile = (root / "appdata" / "CamFlashAgent" / "configure.ini").string();
    // The flag alone marks the folder as not writable. On disk it is writable, so a stray write
    // there would succeed and show up below.
    paths.executableFolderWritable = false;

    ASSERT_GE(WriteLanguageSetting(paths, Language::Chinese), 0);
    EXPECT_FALSE(fs::exists(paths.besideExecutable));
    EXPECT_EQ(ReadLanguageSetting(paths), Language::Chinese);
    wchar_t value[32] = {};
    ::GetPrivateProfileStringW(L"Settings", L"language", L"", value, 32,
                               fs::path(paths.userFile).c_str());
    EXPECT_STREQ(value, L"Chinese");
    fs::remove_all(root);
}

}  // namespace
}  // namespace camflash
