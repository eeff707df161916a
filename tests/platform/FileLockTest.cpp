#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ScratchFolder.h"
#include "platform/FileLock.h"

namespace camflash::test {
namespace {

using std::chrono::milliseconds;

TEST(FileLock, OneHolderAtATimeAndTheOtherWaitsForIt) {
    ScratchFolder folder;
    const std::string path = folder / "state.lock";
    FileLock first;
    ASSERT_EQ(first.Acquire(path, FileLock::Mode::Exclusive, 0), 0);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "a missing lock file is created";

    // Each lock is its own open of the file, so a second one in this process is refused the
    // same way another process would be.
    FileLock second;
    EXPECT_EQ(second.Acquire(path, FileLock::Mode::Exclusive, 30), ETIMEDOUT);
    EXPECT_FALSE(second.held());

    // A holder that lets go within the wait hands the lock on.
    std::thread releaser([&first] {
        std::this_thread::sleep_for(milliseconds(50));
        first.Release();
    });
    EXPECT_EQ(second.Acquire(path, FileLock::Mode::Exclusive, 10000), 0);
    releaser.join();
    EXPECT_FALSE(first.held());

    // Moved, it is still held; destroyed, it is free again.
    {
        FileLock moved = std::move(second);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(moved.held());
        EXPECT_EQ(first.Acquire(path, FileLock::Mode::Exclusive, 0), ETIMEDOUT);
    }
    EXPECT_EQ(first.Acquire(path, FileLock::Mode::Exclusive, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file stays when the lock is let go";
}

TEST(FileLock, RefusesWhatIsNoLockFile) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder");
    struct Case {
        std::string path;
        int error;
    };
    std::vector<Case> cases = {{folder / "missing/state.lock", ENOENT},
                               {folder / "folder", EISDIR}};
#ifndef _WIN32
    std::ofstream(folder / "target") << "kept";
    std::filesystem::create_symlink(folder / "target", folder / "link");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    cases.push_back({folder / "link", ELOOP});
    cases.push_back({folder / "fifo", EINVAL});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileLock lock;
#ifdef _WIN32
        // Windows names a folder's refusal as an access problem or as no file.
        EXPECT_NE(lock.Acquire(c.path, FileLock::Mode::Exclusive, 0), 0);
#else
        EXPECT_EQ(lock.Acquire(c.path, FileLock::Mode::Exclusive, 0), c.error);
#endif
        EXPECT_FALSE(lock.held());
    }
#ifndef _WIN32
    std::ifstream in(folder / "target");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "kept") << "the link's target is left alone";
#endif
}

}  // namespace
}  // namespace camflash::test
