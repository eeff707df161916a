/*
 * Tests how the interface language is read, chosen and saved. Some cases pass plain strings to the
 * parser, the ini updater, the locale rule and the path rules; the fixture's cases build folders
 * under a temporary root and read and write real files there. The flag given to MakeConfigPaths
 * steers them: true means the file beside the executable is the one place used, false prefers the
 * user's file and falls back to the one beside the executable. Where a write must be refused, the
 * folders are described before and after and the two texts compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "res/LanguageSetting.h"

namespace fs = std::filesystem;
using camflash::Language;

namespace {

std::optional<Language> Parse(const std::string& text) {
    return camflash::ParseLanguageSetting(text);
}

// A missing file gives an empty string, the same as an empty one, so expected contents in the
// tests are never empty.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders as needed and replaces old contents. The stream is a temporary, so
// the data is flushed and the file closed when the statement ends, before a test reads it back.
void WriteAll(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

// Gives each test an empty root of its own; the tests create "exe" and "cfg" below it when they
// need them.
class LanguageSettingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "camflash-lang-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // One test takes write permission from this folder, and without it the entries inside
        // could not be deleted. Where the folder doesn't exist, the error just lands in ec.
        fs::permissions(root_ / "exe", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

}  // namespace

TEST(LanguageSettingParse, RecognisesOnlyTheExactValues) {
    // No value means "no setting", which is not the same as English: the caller can then look
    // elsewhere. Blanks around a value and a pair of quotes are dropped, but what remains must
    // match exactly, so "Chinese;x" is not cut at the semicolon.
    struct Case {
        const char* text;
        std::optional<Language> expected;
    };
    const Case cases[] = {
        {"[Settings]\nlanguage=Chinese\n", Language::Chinese},
        {"[Settings]\r\nlanguage=English\r\n", Language::English},
        {"[settings]\nLANGUAGE = Chinese \n", Language::Chinese},  // names ignore case
        {"[Settings]\nlanguage=\"English\"\n", Language::English},
        {"[Settings]\nlanguage=English", Language::English},  // no final line end
        {"[Settings]\nlanguage=chinese\n", std::nullopt},     // values do not
        {"[Settings]\nlanguage=ENGLISH\n", std::nullopt},
        {"[Settings]\nlanguage=Chinese;x\n", std::nullopt},
        {"[Settings]\nlanguage=\n", std::nullopt},
        {"[Settings]\n;language=Chinese\n", std::nullopt},
        {"[Other]\nlanguage=Chinese\n", std::nullopt},
        {"language=Chinese\n", std::nullopt},  // outside any section
        {"[Settings]\nlanguage=English\nlanguage=Chinese\n", Language::English},  // first wins
        {"[Other]\nx=1\n[Settings]\nlanguage=Chinese\n[More]\nlanguage=English\n",
         Language::Chinese},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.text), c.expected) << c.text;
    }
}

TEST(LanguageSettingParse, SurvivesHostileInput) {
    // A megabyte-long line, a section header with no end, NUL bytes and random bytes.
    EXPECT_EQ(Parse("[Settings]\nlanguage=" + std::string(1 << 20, 'x') + "\n"), std::nullopt);
    // Without its closing bracket the first line opens no section, so the key below it counts as
    // outside any section.
    EXPECT_EQ(Parse("[Settings\nlanguage=Chinese\n"), std::nullopt);
    // The length is passed because a plain literal would end at the NUL: 11 bytes of header line,
    // 9 of "language=" and 9 of value and line end make 29.
    EXPECT_EQ(Parse(std::string("[Settings]\nlanguage=Chi\0nese\n", 29)), std::nullopt);
    EXPECT_EQ(Parse(std::string(1 << 20, '\n') + "[Settings]\nlanguage=Chinese"),
              Language::Chinese);
    // The fixed seed gives the same bytes on every run, so a round number in a failure message can
    // be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string junk(static_cast<std::size_t>(rng() % 4096), '\0');
        for (char& ch : junk) {
            ch = static_cast<char>(rng());
        }
        (void)Parse(junk);  // must neither crash nor hang
        // Whatever the junk holds, a value that was just set must be readable again, even if the
        // junk ends in the middle of a line or has no such section.
        const std::string updated = camflash::SetIniValue(junk, "Settings", "language", "English");
        EXPECT_EQ(Parse(updated), Language::English) << "round " << round;
    }
}

TEST(LanguageSettingWrite, KeepsOtherSectionsAndKeys) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A missing section is appended, after completing an unfinished last line. A missing key goes
    // after the section's last key, before the blank line, and takes the file's own "\r\n". An
    // existing key's line is rewritten whole, so its indent and spelling go, while the header
    // keeps its spelling. The same key in section B is left alone.
    const Case cases[] = {
        {"", "[Settings]\nlanguage=Chinese\n"},
        {"[A]\nk=v", "[A]\nk=v\n[Settings]\nlanguage=Chinese\n"},
        {"[Settings]\nlanguage=English\nother=1\n", "[Settings]\nlanguage=Chinese\nother=1\n"},
        {"[Settings]\r\nfoo=1\r\n\r\n[B]\r\nlanguage=x\r\n",
         "[Settings]\r\nfoo=1\r\nlanguage=Chinese\r\n\r\n[B]\r\nlanguage=x\r\n"},
        {"; note\n[settings]\n  Language = English  \n[Z]\n",
         "; note\n[settings]\nlanguage=Chinese\n[Z]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(camflash::SetIniValue(c.before, "Settings", "language", "Chinese"), c.after)
            << c.before;
    }
}

TEST(LanguageSettingLocale, ZhLocalesAreChinese) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    // The first variable that is neither null nor empty decides, in the order LC_ALL, LC_MESSAGES,
    // LANG. The language part must be exactly "zh": a test of the first two letters would wrongly
    // take "zha".
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
        {nullptr, nullptr, "zh_TW", Language::Chinese},
        {nullptr, nullptr, "zh", Language::Chinese},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, nullptr, "zu_ZA", Language::English},
        {nullptr, nullptr, "zha", Language::English},
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "C", Language::English},
        {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::English},  // LC_ALL wins
        {"", "zh_CN.UTF-8", "en_US", Language::Chinese},                   // empty is unset
        {nullptr, "", "zh_SG", Language::Chinese},
    };
    for (const Case& c : cases) {
        // Null variables are printed as "-", because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(camflash::LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(LanguageSettingPaths, UserFolderFollowsXdgRules) {
    // The flag says whether the executable's folder may be written to. These cases work on names
    // alone, so the folders need not exist.
    auto p = camflash::MakeConfigPaths("/opt/x", false, "/cfg", "/home/u");
    EXPECT_EQ(p.besideExecutable, "/opt/x/configure.ini");
    EXPECT_EQ(p.userFile, "/cfg/CamFlashAgent/configure.ini");
    EXPECT_EQ(p.WriteTarget(), p.userFile);
    // The XDG rules say a relative configuration folder is to be ignored, so the path is built
    // from the home folder instead.
    p = camflash::MakeConfigPaths("/opt/x", false, "relative", "/home/u");
    EXPECT_EQ(p.userFile, "/home/u/.config/CamFlashAgent/configure.ini");
    // With neither folder known there is no user file, and the write target falls back to the file
    // beside the executable although the flag is false.
    p = camflash::MakeConfigPaths("/opt/x", false, nullptr, nullptr);
    EXPECT_EQ(p.userFile, "");
    EXPECT_EQ(p.WriteTarget(), p.besideExecutable);
    p = camflash::MakeConfigPaths("/opt/x", true, "/cfg", "/home/u");
    EXPECT_EQ(p.WriteTarget(), p.besideExecutable);
}

TEST_F(LanguageSettingFiles, WritableExecutableFolderIsTheOnlyPlace) {
    const auto paths =
        camflash::MakeConfigPaths((root_ / "exe").string(), true, (root_ / "cfg").c_str(), nullptr);
    // A decoy: if the user's file were looked at, the next read would give Chinese instead of no
    // setting.
    WriteAll(paths.userFile, "[Settings]\nlanguage=Chinese\n");
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), std::nullopt);  // user file not consulted

    WriteAll(paths.besideExecutable, "[Keep]\na=b\n[Settings]\nlanguage=Chinese\n");
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), Language::Chinese);
    ASSERT_EQ(camflash::WriteLanguageSetting(paths, Language::English), camflash::kStatusOk);
    EXPECT_EQ(ReadAll(paths.besideExecutable), "[Keep]\na=b\n[Settings]\nlanguage=English\n");
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), Language::English);
    EXPECT_EQ(ReadAll(paths.userFile), "[Settings]\nlanguage=Chinese\n");  // untouched
}

TEST_F(LanguageSettingFiles, ReadOnlyExecutableFolderUsesTheUserFolder) {
    fs::create_directories(root_ / "exe");
    const auto paths = camflash::MakeConfigPaths((root_ / "exe").string(), false,
                                                 (root_ / "cfg").c_str(), nullptr);
    // The administrator's file beside the executable applies until the user chooses.
    WriteAll(paths.besideExecutable, "[Settings]\nlanguage=Chinese\n");
    // The mode changes after the file is planted, as nothing can be created in the folder once
    // write permission is gone. Read and execute stay, so the file can still be found and read.
    fs::permissions(root_ / "exe", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), Language::Chinese);

    // Nothing has created "cfg" yet, so this write has to make the user's folders as well as the
    // file.
    ASSERT_EQ(camflash::WriteLanguageSetting(paths, Language::English), camflash::kStatusOk);
    EXPECT_EQ(ReadAll(paths.userFile), "[Settings]\nlanguage=English\n");
    EXPECT_EQ(ReadAll(paths.besideExecutable), "[Settings]\nlanguage=Chinese\n");
    // The two files now disagree, Chinese beside the executable and English in the user's folder,
    // and the user's choice wins.
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), Language::English);
    EXPECT_EQ(camflash::ChooseInterfaceLanguage(paths), Language::English);
}

TEST_F(LanguageSettingFiles, NoFileMeansNoSettingAndWritingFailsCleanly) {
    const auto paths =
        camflash::MakeConfigPaths((root_ / "missing").string(), true, nullptr, nullptr);
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), std::nullopt);
    EXPECT_FALSE(fs::exists(paths.besideExecutable));  // reading creates nothing

    // A folder in the way of the file's folder: the write fails with a status, nothing crashes.
    WriteAll(root_ / "blocker", "x");
    // "blocker" is a regular file, so the folder "sub" below it can't be made.
    const auto blocked =
        camflash::MakeConfigPaths((root_ / "blocker" / "sub").string(), true, nullptr, nullptr);
    EXPECT_LT(camflash::WriteLanguageSetting(blocked, Language::Chinese), 0);
    EXPECT_EQ(ReadAll(root_ / "blocker"), "x");
}

namespace {

// What is at `p`, without following a link: kind, mode, contents or link target.
std::string Describe(const fs::path& p) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a dangling link as missing.
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    std::ostringstream out;
    // The mode is printed with its file type bits, so a FIFO replaced by a regular file shows as a
    // change even when the permissions are equal.
    out << std::oct << st.st_mode << " " << std::dec << st.st_uid << " ";
    // Contents are read from regular files alone, since opening a FIFO here would block the test.
    if (S_ISREG(st.st_mode)) out << ReadAll(p);
    if (S_ISLNK(st.st_mode)) out << fs::read_symlink(p).string();
    return out.str();
}

// Everything in `folder`, described.
std::string DescribeFolder(const fs::path& folder) {
    std::string all;
    // Lists one level and doesn't enter subfolders. Each entry adds a line, so a temporary file
    // left behind changes the text.
    for (const auto& entry : fs::directory_iterator(folder)) {
        all += entry.path().filename().string() + ": " + Describe(entry.path()) + "\n";
    }
    return all;
}

}  // namespace

// Whatever sits at the name configure.ini, in the folder beside the executable and in the
// user's folder: only a regular file is read, and only a regular file the user owns and may
// write is replaced. Reading a FIFO with nobody at its other end would block for ever.
TEST_F(LanguageSettingFiles, OnlyRegularFilesAreReadAndReplaced) {
    const std::string kSetting = "[Keep]\na=b\n[Settings]\nlanguage=Chinese\n";
    struct Case {
        const char* what;
        // Puts the object under test at `target`, a name that is still free; `other` is a second
        // path for a link to point at.
        std::function<void(const fs::path& target, const fs::path& other)> plant;
        std::optional<Language> read;
        bool writes;
        mode_t modeAfter;  // of a file that was written
    };
    const Case cases[] = {
        {"FIFO",
         [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0644), 0); },
         std::nullopt, false, 0},
        {"symbolic link to a settings file",
         [&](const fs::path& t, const fs::path& other) {
             // The link leads to a good settings file, so getting no setting shows that the link
             // itself was refused.
             WriteAll(other, kSetting);
             fs::create_symlink(other, t);
         },
         std::nullopt, false, 0},
        {"dangling symbolic link",
         [](const fs::path& t, const fs::path& other) { fs::create_symlink(other, t); },
         std::nullopt, false, 0},
        {"folder", [](const fs::path& t, const fs::path&) { fs::create_directories(t); },
         std::nullopt, false, 0},
        {"read-only file",
         [&](const fs::path& t, const fs::path&) {
             // Renaming a new file over this one would need write permission on the folder alone,
             // so the refusal has to come from checking the file's own mode.
             WriteAll(t, kSetting);
             ::chmod(t.c_str(), 0444);
         },
         Language::Chinese, false, 0},
        {"file of mode 0600",
         [&](const fs::path& t, const fs::path&) {
             // The replacement must keep the old file's mode: 0600 has to stay private to its
             // owner.
             WriteAll(t, kSetting);
             ::chmod(t.c_str(), 0600);
         },
         Language::Chinese, true, 0600},
        {"file of mode 0664",
         [&](const fs::path& t, const fs::path&) {
             // A file created with 0664 under the common umask 022 ends up as 0644, so this case
             // shows that the mode is set again and not left to the umask.
             WriteAll(t, kSetting);
             ::chmod(t.c_str(), 0664);
         },
         Language::Chinese, true, 0664},
    };
    const bool besideExecutable[] = {true, false};
    int n = 0;
    for (const bool beside : besideExecutable) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (beside ? " beside the executable" : " in the user's folder"));
            // Two places times seven cases give folders 0 to 13, so nothing left by one case can
            // affect the next.
            const fs::path place = root_ / std::to_string(n++);
            const auto paths = camflash::MakeConfigPaths((place / "exe").string(), beside,
                                                         (place / "cfg").c_str(), nullptr);
            const fs::path target = paths.WriteTarget();
            // Creates the parent only: mkfifo and create_symlink fail if the target name is
            // already taken.
            fs::create_directories(target.parent_path());
            c.plant(target, place / "other.ini");
            EXPECT_EQ(camflash::ReadLanguageSetting(paths), c.read);

            // Both folders are needed because DescribeFolder stays on one level: `place` shows
            // other.ini, which the link points at, and the target's folder shows the target and
            // any leftover file.
            const std::string before = DescribeFolder(place) + DescribeFolder(target.parent_path());
            const camflash::Status written =
                camflash::WriteLanguageSetting(paths, Language::English);
            if (c.writes) {
                EXPECT_EQ(written, camflash::kStatusOk);
                EXPECT_EQ(ReadAll(target), "[Keep]\na=b\n[Settings]\nlanguage=English\n");
                struct stat st {};
                ASSERT_EQ(::lstat(target.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                // The mask drops the file type and keeps the permission, set-id and sticky bits,
                // so 0100600 becomes 0600.
                EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
            } else {
                EXPECT_LT(written, 0);
                // Nothing changed: not the target, not what a link points at, no file left over.
                EXPECT_EQ(DescribeFolder(place) + DescribeFolder(target.parent_path()), before);
            }
        }
    }
}

TEST_F(LanguageSettingFiles, FileOfAnotherUserIsNotReplaced) {
    // The effective user must be root for chown to succeed, and the file then belongs to someone
    // other than the user running the test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const auto paths = camflash::MakeConfigPaths((root_ / "exe").string(), true, nullptr, nullptr);
    WriteAll(paths.besideExecutable, "[Settings]\nlanguage=Chinese\n");
    ASSERT_EQ(::chown(paths.besideExecutable.c_str(), 65534, 65534), 0);
    const std::string before = DescribeFolder(root_ / "exe");
    EXPECT_EQ(camflash::ReadLanguageSetting(paths), Language::Chinese);
    // Root passes the kernel's permission checks, so what refuses here is the comparison of
    // owners. Reading above doesn't depend on who owns the file.
    EXPECT_LT(camflash::WriteLanguageSetting(paths, Language::English), 0);
    EXPECT_EQ(DescribeFolder(root_ / "exe"), before);
}

TEST(LanguageSettingPaths, SystemProgramFoldersNeverHoldTheSetting) {
    // The whole path is matched, not its beginning: "/usr/bin" counts, "/usr/bin/sub" below it
    // does not.
    EXPECT_TRUE(camflash::IsSystemProgramFolder("/usr/bin"));
    EXPECT_TRUE(camflash::IsSystemProgramFolder("/usr/local/bin"));
    EXPECT_FALSE(camflash::IsSystemProgramFolder("/opt/camflash"));
    EXPECT_FALSE(camflash::IsSystemProgramFolder("/usr/bin/sub"));
    EXPECT_FALSE(camflash::IsSystemProgramFolder("/home/u/build/src/app"));
}
