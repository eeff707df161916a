/*
 * Checks UniqueFd's ownership of file descriptors on real pipes, asking the kernel after each step
 * whether the raw number is still open. Pipe keeps plain copies of its two numbers and closes
 * nothing, so a test must give each end to a wrapper or close it by hand.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/UniqueFd.h"

namespace camflash::test {
namespace {

bool IsOpen(int fd) {
    // F_GETFD just reads the descriptor's flags and fails once the number is closed. Ask before
    // anything else is opened, since the kernel hands freed numbers out again.
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
};

TEST(UniqueFd, ClosesWhatItOwnsOnceAndOnlyThat) {
    const Pipe p;
    {
        UniqueFd r(p.read);
        UniqueFd w(p.write);
        EXPECT_TRUE(r.valid());
        EXPECT_EQ(r.get(), p.read);

        UniqueFd moved(std::move(r));
        EXPECT_FALSE(r.valid());
        EXPECT_EQ(moved.get(), p.read);
        EXPECT_TRUE(IsOpen(p.read));

        const int kept = w.release();
        EXPECT_FALSE(w.valid());
        EXPECT_EQ(kept, p.write);
    }
    EXPECT_FALSE(IsOpen(p.read));
    EXPECT_TRUE(IsOpen(p.write));  // released, not closed
    ::close(p.write);
}

TEST(UniqueFd, ResetAndAssignmentCloseTheOldDescriptor) {
    const Pipe a;
    const Pipe b;
    UniqueFd fd(a.read);
    fd.reset(a.write);
    EXPECT_FALSE(IsOpen(a.read));
    EXPECT_TRUE(IsOpen(a.write));
    fd = UniqueFd(b.read);
    EXPECT_FALSE(IsOpen(a.write));
    EXPECT_EQ(fd.Close(), 0);
    EXPECT_FALSE(IsOpen(b.read));
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(fd.Close(), 0);  // nothing held: nothing to do
    ::close(b.write);
}

}  // namespace
}  // namespace camflash::test
