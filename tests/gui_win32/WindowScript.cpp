/*
 * Answers modal dialogs from a thread timer while the call that opened them is still running, and
 * offers helpers to read windows and pump messages. Run publishes the script in g_active, starts
 * the timer and makes the call; the dialogs' own message loops then dispatch Tick, which passes to
 * OnTick. Each tick looks for the current step's dialog and moves on when its action returns true.
 * All of this happens on one thread, so the shared pointer needs no lock, but only one script can
 * run at a time.
 */
#include "WindowScript.h"

#include <cstdio>
#include <cstdlib>

namespace camflash::test {

namespace {

// A timer without a window hands its callback no context pointer, so Tick finds the script here.
WindowScript* g_active = nullptr;
// Counted from the start of Run, so it limits the whole script and not one step.
constexpr DWORD kScriptLimitMs = 60000;

struct Search {
    const std::wstring* caption;
    const std::set<HWND>* handled;  // null: any window
    HWND found;
};

// Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    if (::lstrcmpW(className, L"#32770") == 0 && ::IsWindowVisible(window) &&
        (search->handled == nullptr || search->handled->count(window) == 0) &&
        Text(window) == *search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

WindowScript::WindowScript(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

// Matters when the call throws and Run does not reach its own cleanup.
WindowScript::~WindowScript() {
    if (timer_ != 0) ::KillTimer(nullptr, timer_);
    if (g_active == this) g_active = nullptr;
}

bool WindowScript::Run(const std::function<void()>& call) {
    g_active = this;
    started_ = ::GetTickCount();
    // With a null window the system chooses the timer id, and KillTimer needs that returned value.
    timer_ = ::SetTimer(nullptr, 0, 15, &WindowScript::Tick);
    call();
    ::KillTimer(nullptr, timer_);
    timer_ = 0;
    g_active = nullptr;
    return next_ == steps_.size();
}

void CALLBACK WindowScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    // A tick already in the queue survives KillTimer and can arrive after Run has cleared the
    // pointer.
    if (g_active != nullptr) g_active->OnTick();
}

void WindowScript::OnTick() {
    // The unsigned difference stays right when the tick count wraps around.
    if (::GetTickCount() - started_ > kScriptLimitMs) {
        std::fprintf(stderr, "window script: step %zu waited too long; windows of this thread:\n",
                     next_);
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                wchar_t className[64] = {};
                ::GetClassNameW(window, className, 64);
                std::fprintf(stderr, "  %ls \"%ls\"%s\n", className, Text(window).c_str(),
                             ::IsWindowVisible(window) ? "" : " (hidden)");
                return TRUE;
            },
            0);
        std::fflush(stderr);
        std::_Exit(3);  // a modal window nobody closes would hang the test run
    }
    if (next_ >= steps_.size() || busy_) return;
    busy_ = true;
    ScriptStep& step = steps_[next_];
    // A dialog closed by posting may still be there on the next tick. Leaving out handled windows
    // keeps a following step with the same caption from acting on it.
    Search search{&step.caption, step.again ? nullptr : &handled_, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr && step.act(search.found)) {
        handled_.insert(search.found);
        ++next_;
    }
    busy_ = false;
}

std::wstring Text(HWND window) {
    // One more place for the terminating null; the resize below cuts the text to what was really
    // copied.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ItemText(HWND dialog, int id) {
    return Text(::GetDlgItem(dialog, id));
}

std::wstring MessageText(HWND box) {
    std::wstring message;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (::lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
            message += Text(child);
        }
    }
    return message;
}

bool HasVisibleIcon(HWND box) {
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (::lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
            ::IsWindowVisible(child) && ::SendMessageW(child, STM_GETICON, 0, 0) != 0) {
            return true;
        }
    }
    return false;
}

// Builds the WM_COMMAND that a button sends its parent: id in the low word, BN_CLICKED in the high
// word.
void Click(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        // Asks once more, as the condition may have come true during the last wait.
        if (::GetTickCount() - start > ms) return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        // The wait above ends after 10 ms even without messages, so conditions outside this thread
        // are noticed too.
        Pump();
    }
    return true;
}

}  // namespace camflash::test
