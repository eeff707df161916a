// The write lock of a USB port: one process at a time, the same hold within one process.
#include <gtest/gtest.h>

#include <string>

#include "PrivateStateFolder.h"
#include "device/PortLock.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace camflash {
namespace {

TEST(PortLock, FileNameStaysInsideTheFolder) {
    const struct {
        std::string port, file;
    } cases[] = {
        {"pci-0000:00:14.0-usb-0:3.2", "write-pci-0000%3A00%3A14.0-usb-0%3A3.2.lock"},
        {"../../etc/x", "write-..%2F..%2Fetc%2Fx.lock"},
        {"a\\b c", "write-a%5Cb%20c.lock"},
        {"\xC3\xA9", "write-%C3%A9.lock"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortLockFileName(c.port), c.file) << c.port;
    // A name too long for a file name is hashed: still a plain name, distinct per name.
    const std::string a = PortLockFileName(std::string(300, '/') + "a");
    const std::string b = PortLockFileName(std::string(300, '/') + "b");
    EXPECT_LT(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find('/'), std::string::npos);
}

TEST(PortLock, OneProcessHoldsAPortOnceHoweverOftenItTakesIt) {
    PortLock run, followOn;
    ASSERT_EQ(run.Take("sim-port-1"), kStatusOk);
    EXPECT_TRUE(run.held());
    EXPECT_EQ(followOn.Take("sim-port-1"), kStatusOk);  // a recovery's own flash
    followOn.Release();
    EXPECT_TRUE(run.held());
    PortLock none;
    EXPECT_EQ(none.Take(""), kStatusOk);  // nothing to keep apart
    EXPECT_FALSE(none.held());
}

#ifndef _WIN32
// Takes `port` in a child process and holds it until the parent closes the pipe; returns
// the child's pid once it holds the lock (or has failed to).
pid_t HoldInChild(const std::string& port, int& release) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(hold[1]);  // else the parent's close would never reach the read below
        PortLock lock;
        const char took = lock.Take(port) == kStatusOk && lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &took, 1);
        char c;
        (void)!::read(hold[0], &c, 1);
        ::_exit(0);
    }
    char took = 0;
    (void)!::read(ready[0], &took, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(hold[0]);
    release = hold[1];
    return took == 'y' ? pid : -1;
}

TEST(PortLock, ASecondProcessIsRefusedUntilTheFirstLetsGo) {
    int release = -1;
    const pid_t child = HoldInChild("pci-0000:00:14.0-usb-0:4", release);
    ASSERT_GT(child, 0);
    PortLock mine;
    EXPECT_EQ(mine.Take("pci-0000:00:14.0-usb-0:4"), kStatusBusy);
    EXPECT_FALSE(mine.held());
    EXPECT_EQ(mine.Take("pci-0000:00:14.0-usb-0:5"), kStatusOk);  // another port is free
    ::close(release);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(mine.Take("pci-0000:00:14.0-usb-0:4"), kStatusOk);
    EXPECT_TRUE(mine.held());
}
#endif

}  // namespace
}  // namespace camflash
