#include "platform/SignalDeferral.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace camflash {

// Windows has no SIGINT delivery of the POSIX kind: Ctrl-C, Ctrl-Break and closing the console
// window reach the process as console control events, on a thread of their own. The handler
// below keeps them from ending a write the way the POSIX handlers keep the signals back, and
// reports them with the C library's signal numbers (SIGINT, SIGBREAK, SIGTERM).
namespace {

std::atomic<int> sections{0};
std::atomic<bool> holding{false};
std::atomic<int> stopSections{0};
std::atomic<int> waitSections{0};
std::atomic<int> pending{0};
std::atomic<long long> lastInterruptMs{-1};
std::atomic<bool> raiseAfterWrite{false};
std::atomic<const char*> programName{"camflash"};
std::atomic<bool> installed{false};
std::atomic<bool> stderrIsTerminal{false};

void Say(const char* a, const char* b = "", const char* c = "") {
    for (const char* piece : {a, b, c}) std::fputs(piece, stderr);
    std::fflush(stderr);
}

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:
            return SIGTERM;  // close, logoff, shutdown
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "interrupt";
        case SIGBREAK:
            return "break";
        default:
            return "close request";
    }
}

[[noreturn]] void DieBy(int signal) {
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(SignalDeferral::ExitCodeFor(signal)));
}

BOOL WINAPI Handle(DWORD event) {
    const int signal = SignalOf(event);
    if (sections.load() == 0 && !holding.load()) {
        int expected = 0;
        if (stopSections.load() > 0 && pending.compare_exchange_strong(expected, signal)) {
            Say("\n", programName.load(), ": ");
            Say(SignalName(signal), " received: stopping after the current step.\n");
            return TRUE;
        }
        return FALSE;  // no write in progress: the default handler ends the process
    }
    if (sections.load() == 0 && waitSections.load() > 0) {
        // Every write has ended and its camera answered: the notice must not claim that a
        // write is being finished.
        int expected = 0;
        pending.compare_exchange_strong(expected, signal);
        Say("\n", programName.load(), ": ");
        Say(SignalName(signal),
            " received: the write has ended; stopping the wait for the camera.\n");
        return TRUE;
    }
    const char* program = programName.load();
    const bool terminal = stderrIsTerminal.load();
    if (signal == SIGINT && terminal) {
        const long long now = static_cast<long long>(::GetTickCount64());
        const long long last = lastInterruptMs.exchange(now);
        if (last >= 0 && now - last <= SignalDeferral::kForceSeconds * 1000LL) {
            Say("\n", program,
                ": stopped during the write. The camera's EEPROM is incomplete: keep the camera "
                "plugged in and run flash again.\n");
            DieBy(SIGINT);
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
    // A close event ends the process once the handler returns, whatever it answers; waiting
    // here is the only way to let the write finish, and Windows allows it a few seconds.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        while (sections.load() > 0) ::Sleep(50);
    }
    return TRUE;
}

}  // namespace

void SignalDeferral::Install(const char* program, AfterWrite after) {
    if (program) programName.store(program);
    raiseAfterWrite.store(after == AfterWrite::Raise);
    DWORD mode = 0;
    stderrIsTerminal.store(::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0);
    if (installed.exchange(true)) return;
    ::SetConsoleCtrlHandler(&Handle, TRUE);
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
