#include "platform/SignalDeferral.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace camflash {

namespace {

// Everything the handler touches is lock-free and async-signal-safe.
std::atomic<int> sections{0};
// Report mode: set by the first write section and kept until the run has reported
// (TakePending), so that a signal sent near the end of a write is never taken as one that came
// after it.
std::atomic<bool> holding{false};
std::atomic<int> stopSections{0};
std::atomic<int> waitSections{0};
std::atomic<int> pending{0};
std::atomic<long long> lastInterruptMs{-1};
std::atomic<bool> raiseAfterWrite{false};
std::atomic<const char*> programName{"camflash"};
std::atomic<bool> installed{false};
std::atomic<bool> stderrIsTerminal{false};

constexpr int kDeferred[] = {SIGINT, SIGTERM, SIGHUP};

long long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// write(2) of a few pieces; a failure (a closed stderr) is of no consequence.
void Say(const char* a, const char* b = "", const char* c = "") {
    for (const char* piece : {a, b, c}) {
        size_t left = std::strlen(piece);
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, piece, left);
            if (n <= 0) return;
            piece += n;
            left -= static_cast<size_t>(n);
        }
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "interrupt";
        case SIGTERM:
            return "termination signal";
        case SIGHUP:
            return "hang-up signal";
        default:
            return "signal";
    }
}

// Ends the process as the signal itself would, so that the parent sees "killed by signal".
void DieBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached unless the signal is ignored in some way
}

void Handle(int signal) {
    const int savedErrno = errno;
    if (sections.load() == 0 && !holding.load()) {
        int expected = 0;
        if (stopSections.load() > 0 && pending.compare_exchange_strong(expected, signal)) {
            Say("\n", programName.load(), ": ");
            Say(SignalName(signal), " received: stopping after the current step.\n");
            errno = savedErrno;
            return;
        }
        DieBy(signal);  // no write in progress: what the signal would have done anyway
    }
    if (sections.load() == 0 && waitSections.load() > 0) {
        // Every write has ended and its camera answered: the notice must not claim that a
        // write is being finished.
        int expected = 0;
        pending.compare_exchange_strong(expected, signal);
        Say("\n", programName.load(), ": ");
        Say(SignalName(signal),
            " received: the write has ended; stopping the wait for the camera.\n");
        errno = savedErrno;
        return;
    }
    const char* program = programName.load();
    const bool terminal = stderrIsTerminal.load();
    if (signal == SIGINT && terminal) {
        const long long now = NowMs();
        const long long last = lastInterruptMs.exchange(now);
        if (last >= 0 && now - last <= SignalDeferral::kForceSeconds * 1000LL) {
            Say("\n", program,
                ": stopped during the write. The camera's EEPROM is incomplete: keep the camera "
                "plugged in and run flash again.\n");
            DieBy(SIGINT);  // as an interrupt ends a program: the shell sees status 130
        }
    }
    int expected = 0;
    pending.compare_exchange_strong(expected, signal);
    Say("\n", program, ": ");
    Say(SignalName(signal),
        " received: finishing the write to the camera first; stopping now would leave it "
        "unable to start.\n");
    if (signal == SIGINT && terminal)
        Say(program, ": press Ctrl-C again within 5 s to stop anyway.\n");
    errno = savedErrno;
}

}  // namespace

void SignalDeferral::Install(const char* program, AfterWrite after) {
    if (program) programName.store(program);
    raiseAfterWrite.store(after == AfterWrite::Raise);
    stderrIsTerminal.store(::isatty(STDERR_FILENO) == 1);
    if (installed.exchange(true)) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction action {};
    action.sa_handler = &Handle;
    ::sigemptyset(&action.sa_mask);
    for (int s : kDeferred) ::sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (int s : kDeferred) {
        // A signal the parent set to be ignored (nohup, a background job) stays ignored.
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

SignalDeferral::Section::Section() {
    if (!raiseAfterWrite.load()) holding.store(true);
    sections.fetch_add(1);
}

SignalDeferral::Section::~Section() {
    if (sections.fetch_sub(1) == 1 && raiseAfterWrite.load()) {
        const int signal = pending.load();
        if (signal != 0) DieBy(signal);
    }
}

SignalDeferral::StopSection::StopSection() {
    stopSections.fetch_add(1);
}

SignalDeferral::StopSection::~StopSection() {
    stopSections.fetch_sub(1);
}

SignalDeferral::WaitSection::WaitSection() {
    waitSections.fetch_add(1);
}

SignalDeferral::WaitSection::~WaitSection() {
    waitSections.fetch_sub(1);
}

int SignalDeferral::Pending() {
    return pending.load();
}

int SignalDeferral::TakePending() {
    lastInterruptMs.store(-1);
    const int signal = pending.exchange(0);
    holding.store(false);
    return signal;
}

}  // namespace camflash
