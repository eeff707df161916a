/*
 * Exercises reading, atomic replacing and folder creation on real files in a scratch folder that
 * each test makes for itself. The cases compare exact errno values and then look at the disk, so a
 * refused operation must also leave contents, modes and the number of entries as they were. Two
 * tests depend on the process: one sets the umask for a single call, and one runs only as root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ScratchFolder.h"
#include "platform/File.h"

namespace camflash::test {
namespace {

using Outcome = FileReadResult::Outcome;

// The stream is a temporary, so the text is flushed and the file closed when the statement ends.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with "" would not tell it
// from an empty file.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link reports its own mode rather than its target's. Failure gives 0;
// the mask keeps the permission, set-id and sticky bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Counts hidden files as well, which lets it reveal a leftover temporary file of any name.
size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(ReadFile, TakesOnlyAWholeRegularFileWithinTheLimit) {
    ScratchFolder dir;
    ASSERT_FALSE(dir.path().empty());
    Write(dir / "file", "hello");
    Write(dir / "empty", "");
    // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so a
    // blocking reader would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);

    struct Case {
        const char* what;
        std::string path;
        FileReadOptions options;
        Outcome outcome;
        int error;
        const char* bytes;
    };
    // The options are the size limit and whether links are followed. "hello" has 5 bytes, so limit
    // 5 is just enough and limit 4 gives TooLarge. The /proc case has a limit of 1048576, so that
    // the limit cannot be what stops it.
    const Case cases[] = {
        {"regular", dir / "file", {5, true}, Outcome::Ok, 0, "hello"},
        {"empty", dir / "empty", {5, true}, Outcome::Ok, 0, ""},
        {"FIFO without a writer", dir / "fifo", {5, true}, Outcome::Failed, EINVAL, ""},
        {"folder", dir / "folder", {5, true}, Outcome::Failed, EISDIR, ""},
        {"symlink followed", dir / "link", {5, true}, Outcome::Ok, 0, "hello"},
        {"symlink not followed", dir / "link", {5, false}, Outcome::Failed, ELOOP, ""},
        {"one byte too large", dir / "file", {4, true}, Outcome::TooLarge, EFBIG, ""},
        {"missing", dir / "missing", {5, true}, Outcome::Failed, ENOENT, ""},
        {"empty path", "", {5, true}, Outcome::Failed, ENOENT, ""},
        // Reports length 0 and then delivers text: the length changed under the reader.
        {"/proc file", "/proc/self/status", {1 << 20, true}, Outcome::Changed, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileReadResult r = ReadFile(c.path, c.options);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.bytes);
        // The true size must be reported even though no bytes are delivered.
        if (c.outcome == Outcome::TooLarge) {
            EXPECT_EQ(r.info.size, 5u);
        }
    }
}

TEST(ReadFile, ReportsWhatTheDescriptorSays) {
    ScratchFolder dir;
    Write(dir / "file", "abc");
    // Set with chmod because the mode of a newly written file depends on the umask of whoever runs
    // the test.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0640), 0);
    const FileReadResult r = ReadFile(dir / "file", {100, false});
    ASSERT_EQ(r.outcome, Outcome::Ok);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.info.size, 3u);
    EXPECT_EQ(r.info.permissions, 0640u);
    EXPECT_TRUE(r.info.ownedByUser);
    EXPECT_TRUE(r.info.ownerWritable);
}

TEST(ReplaceFileAtomically, WritesANewFileWithTheUsualMode) {
    ScratchFolder dir;
    // With umask 027 a usual creation mode of 0666 becomes 0640. The old umask is restored before
    // any check, so a failure cannot carry it into other tests.
    const mode_t saved = ::umask(027);
    const int err = ReplaceFileAtomically(dir / "new", "text");
    ::umask(saved);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Contents(dir / "new"), "text");
    EXPECT_EQ(ModeOf(dir / "new"), 0640u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary file left behind
}

TEST(ReplaceFileAtomically, KeepsTheModeOfTheFileItReplaces) {
    ScratchFolder dir;
    Write(dir / "file", "old contents");
    // An odd mode on purpose: 0604 is not what common umasks give a new file (022 gives 0644), so
    // finding it afterwards shows it was carried over.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0604), 0);
    EXPECT_EQ(ReplaceFileAtomically(dir / "file", "new"), 0);
    EXPECT_EQ(Contents(dir / "file"), "new");
    EXPECT_EQ(ModeOf(dir / "file"), 0604u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(ReplaceFileAtomically, LeavesTargetsItMayNotReplaceAsTheyAre) {
    ScratchFolder dir;
    Write(dir / "real", "kept");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    Write(dir / "readonly", "kept");
    // A rename needs write permission on the folder, not on the file it replaces, so EACCES here
    // has to come from a check of the target's own mode.
    ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {
        {"link", ELOOP}, {"readonly", EACCES}, {"folder", EISDIR}, {"fifo", EINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceFileAtomically(dir / c.name, "new"), c.error);
    }
    EXPECT_EQ(Contents(dir / "real"), "kept");
    EXPECT_EQ(Contents(dir / "readonly"), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    // The five are real, link, readonly, folder and fifo.
    EXPECT_EQ(EntriesIn(dir.path()), 5u);  // nothing added
}

TEST(ReplaceFileAtomically, RefusesAFileOfAnotherUser) {
    // Root could replace the file regardless of its owner, so the EPERM expected below must come
    // from an ownership check.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    ScratchFolder dir;
    Write(dir / "file", "kept");
    ASSERT_EQ(::chown((dir / "file").c_str(), 65534, 65534), 0);
    EXPECT_EQ(ReplaceFileAtomically(dir / "file", "new"), EPERM);
    EXPECT_EQ(Contents(dir / "file"), "kept");
}

TEST(CreateFolders, MakesTheMissingFoldersPrivate) {
    ScratchFolder dir;
    EXPECT_EQ(CreateFolders(dir / "a/b/c"), 0);
    // Only the group and other bits are tested, and only on the innermost folder.
    EXPECT_EQ(ModeOf(dir / "a/b/c") & 0077, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_EQ(CreateFolders(dir / "a/b/c"), 0);  // already there
    Write(dir / "file", "");
    // A regular file in the middle of the path cannot hold a folder, which is ENOTDIR.
    EXPECT_EQ(CreateFolders(dir / "file/sub"), ENOTDIR);
}

}  // namespace
}  // namespace camflash::test
