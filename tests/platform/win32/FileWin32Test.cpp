// The Windows implementation of the file services: bytes read as they are, replacement over an
// existing file, UTF-8 names, and the refusals that callers turn into messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "PortableTest.h"
#include "platform/File.h"

namespace camflash::test {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& utf8) {
    // Binary mode keeps the stream from turning "\r\n" into "\n" or stopping at 0x1A, which would
    // hide what the file holds. A file that can't be opened gives an empty string.
    std::ifstream in(NativePath(utf8), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileWin32 : public ::testing::Test {
  protected:
    // With an empty dir_, a name such as dir_ + "/file" would point at the root of the drive. The
    // fatal failure keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    void TearDown() override {
        std::error_code ec;
        // One test leaves a read-only file behind, and Windows can refuse to delete such a file,
        // so write access is given back before remove_all.
        for (const auto& e : fs::recursive_directory_iterator(NativePath(dir_), ec))
            fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(NativePath(dir_), ec);
    }
    std::string dir_ = MakeTempFolder("camflash-file");
};

TEST_F(FileWin32, ReadsEveryByteUnderAUtf8Name) {
    // 0x1A ends a text-mode read and "\r\n" would shrink to "\n": neither may happen.
    const std::string data("CY\x1A\r\n\0\xFF", 7);
    const std::string path = dir_ + "/固件 image.img";
    ASSERT_EQ(ReplaceFileAtomically(path, data), 0);
    EXPECT_EQ(Contents(path), data);

    // The limit is inclusive: the data is 7 bytes long, so a limit of 7 reads it whole, while 6
    // below gives TooLarge and still reports the real size of 7.
    const FileReadResult r = ReadFile(path, {.limit = 7});
    ASSERT_EQ(r.outcome, FileReadResult::Outcome::Ok) << r.error;
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), data);
    EXPECT_TRUE(r.info.ownerWritable);

    const FileReadResult small = ReadFile(path, {.limit = 6});
    EXPECT_EQ(small.outcome, FileReadResult::Outcome::TooLarge);
    EXPECT_EQ(small.info.size, 7u);
}

TEST_F(FileWin32, ReadRefusals) {
    ASSERT_EQ(CreateFolders(dir_ + "/folder.img"), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"", ENOENT},
        {dir_ + "/absent.img", ENOENT},
        {dir_ + "/no-such-folder/a.img", ENOENT},
        {dir_ + "/folder.img", EISDIR},
        {"NUL", EINVAL},  // a device, not a file
    };
    for (const auto& c : cases) {
        const FileReadResult r = ReadFile(c.path, {.limit = 1024});
        EXPECT_EQ(r.outcome, FileReadResult::Outcome::Failed) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        // The folder and the device count as not opened too, just like the names that don't exist.
        EXPECT_FALSE(r.opened) << c.path;
    }
}

TEST_F(FileWin32, ReplacesAnExistingFileAndLeavesNoTemporaryBehind) {
    const std::string path = dir_ + "/configure.ini";
    ASSERT_EQ(ReplaceFileAtomically(path, "[Settings]\nlanguage=English\n"), 0);
    ASSERT_EQ(ReplaceFileAtomically(path, "[Settings]\nlanguage=Chinese\n"), 0);
    EXPECT_EQ(Contents(path), "[Settings]\nlanguage=Chinese\n");
    size_t entries = 0;
    // The folder started empty, so one entry means the target alone; a temporary file left by
    // either replacement would make it two.
    for (const auto& e : fs::directory_iterator(NativePath(dir_))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(FileWin32, ReplaceRefusalsLeaveTheTargetAlone) {
    ASSERT_EQ(CreateFolders(dir_ + "/a folder"), 0);
    EXPECT_EQ(ReplaceFileAtomically(dir_ + "/a folder", "x"), EISDIR);
    // Replacing doesn't create missing parent folders; a caller has to run CreateFolders first.
    EXPECT_EQ(ReplaceFileAtomically(dir_ + "/missing/configure.ini", "x"), ENOENT);

    const std::string locked = dir_ + "/locked.ini";
    ASSERT_EQ(ReplaceFileAtomically(locked, "old"), 0);
    fs::permissions(NativePath(locked), fs::perms::owner_read | fs::perms::group_read |
                                            fs::perms::others_read);  // the read-only attribute
    // The folder itself is still writable, so it is the file's own attribute that must stop the
    // replacement.
    EXPECT_EQ(ReplaceFileAtomically(locked, "new"), EACCES);
    EXPECT_EQ(Contents(locked), "old");
    EXPECT_FALSE(ReadFile(locked, {.limit = 16}).info.ownerWritable);
}

TEST_F(FileWin32, CreatesNestedFoldersAndTellsWhetherOneIsWritable) {
    // Both separators are accepted in one path: this makes three levels, the last being b inside
    // a.
    const std::string deep = dir_ + "/相机/a\\b";
    EXPECT_EQ(CreateFolders(deep), 0);
    EXPECT_TRUE(fs::is_directory(NativePath(deep)));
    EXPECT_TRUE(FolderWritable(deep));
    EXPECT_FALSE(FolderWritable(dir_ + "/not-there"));

    ASSERT_EQ(ReplaceFileAtomically(dir_ + "/file", "x"), 0);
    // A plain file in the way gives ENOTDIR both when it is the last name of the path and when it
    // sits higher up.
    EXPECT_EQ(CreateFolders(dir_ + "/file"), ENOTDIR);
    EXPECT_EQ(CreateFolders(dir_ + "/file/below"), ENOTDIR);
}

TEST(FileWin32Paths, ParentFolder) {
    // The separator stays when the parent is a root: "C:\" is the top of the drive, while "C:"
    // means the drive's current folder, which is right for "C:camflash.exe". A bare name gives
    // ".", so the result can be used as a folder in each case.
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:\\Program Files\\CamFlashAgent\\camflash.exe", "C:\\Program Files\\CamFlashAgent"},
        {"C:/tools/camflash.exe", "C:/tools"},
        {"C:\\camflash.exe", "C:\\"},
        {"C:camflash.exe", "C:"},
        {"camflash.exe", "."},
        {"\\camflash.exe", "\\"},
        {"/tmp/x", "/tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
}

}  // namespace
}  // namespace camflash::test
