// Each case runs in a child process of its own: the handlers are process-wide and a signal
// that is not held back ends the process, which is exactly what some cases look for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/SignalDeferral.h"

namespace camflash {
namespace {

struct ChildEnd {
    int exitCode = -1;    // when it exited
    int signal = 0;       // when a signal ended it
    std::string written;  // what it wrote to its pipe (marks the steps it got through)
};

ChildEnd RunChild(const std::function<int(int fd)>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::_exit(body(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    ChildEnd end;
    char buf[64];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) end.written.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

void Mark(int fd, const char* step) {
    (void)!::write(fd, step, 1);
}

TEST(SignalDeferral, SignalsWaitForTheWriteThenTakeEffect) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // The desktop program's way: the held signal acts as soon as the write ends.
        const ChildEnd raised = RunChild([sig](int fd) {
            SignalDeferral::Install("test", SignalDeferral::AfterWrite::Raise);
            {
                SignalDeferral::Section writing;
                ::raise(sig);
                Mark(fd, "w");  // the rest of the write still runs
            }
            Mark(fd, "x");  // never reached: the signal ends the process with the section
            return 0;
        });
        EXPECT_EQ(raised.written, "w");
        EXPECT_EQ(raised.signal, sig);

        // camflash's way: the run reports, then ends with 128 + the signal.
        const ChildEnd reported = RunChild([sig](int fd) {
            SignalDeferral::Install("test", SignalDeferral::AfterWrite::Report);
            { SignalDeferral::Section writing; }
            ::raise(sig);  // after the write, before the report: still held
            Mark(fd, "r");
            const int held = SignalDeferral::TakePending();
            return held == sig ? SignalDeferral::ExitCodeFor(held) : 1;
        });
        EXPECT_EQ(reported.written, "r");
        EXPECT_EQ(reported.exitCode, 128 + sig);
    }
}

TEST(SignalDeferral, OutsideAWriteSignalsActAtOnce) {
    for (auto after : {SignalDeferral::AfterWrite::Raise, SignalDeferral::AfterWrite::Report}) {
        const ChildEnd end = RunChild([after](int fd) {
            SignalDeferral::Install("test", after);
            ::raise(SIGTERM);
            Mark(fd, "x");
            return 0;
        });
        EXPECT_EQ(end.written, "");
        EXPECT_EQ(end.signal, SIGTERM);
    }
    // Once a run has reported its held signal, the next one acts at once again.
    const ChildEnd end = RunChild([](int fd) {
        SignalDeferral::Install("test", SignalDeferral::AfterWrite::Report);
        { SignalDeferral::Section writing; }
        ::raise(SIGHUP);
        if (SignalDeferral::TakePending() == SIGHUP) Mark(fd, "r");
        ::raise(SIGINT);
        Mark(fd, "x");
        return 0;
    });
    EXPECT_EQ(end.written, "r");
    EXPECT_EQ(end.signal, SIGINT);
}

TEST(SignalDeferral, ClosedPipeIsAWriteErrorNotTheEnd) {
    const ChildEnd end = RunChild([](int fd) {
        SignalDeferral::Install("test", SignalDeferral::AfterWrite::Report);
        int p[2];
        if (::pipe(p) != 0) return 2;
        ::close(p[0]);
        const bool failed = ::write(p[1], "x", 1) < 0 && errno == EPIPE;
        Mark(fd, failed ? "e" : "?");
        return 0;
    });
    EXPECT_EQ(end.written, "e");
    EXPECT_EQ(end.exitCode, 0);
}

TEST(SignalDeferral, IgnoredSignalsStayIgnored) {
    // nohup and background jobs ignore SIGHUP/SIGINT; installing must not undo that.
    const ChildEnd end = RunChild([](int fd) {
        ::signal(SIGHUP, SIG_IGN);
        SignalDeferral::Install("test", SignalDeferral::AfterWrite::Report);
        ::raise(SIGHUP);
        Mark(fd, "i");
        return 0;
    });
    EXPECT_EQ(end.written, "i");
    EXPECT_EQ(end.exitCode, 0);
}

}  // namespace
}  // namespace camflash
