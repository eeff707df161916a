#pragma once

// Drives the modal windows that a call opens while that call runs: a thread timer takes the
// steps of a script in order from inside the nested message loops. Steps act by posting, never
// by sending, so that the timer never blocks in a window's modal loop of its own.
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace camflash::test {

struct ScriptStep {
    std::wstring caption;  // the dialog the step waits for (a top-level #32770 of this thread)
    // Called on every tick while the dialog is there; true when the step is done.
    std::function<bool(HWND)> act;
    // Whether the dialog may be one an earlier step has handled (a dialog a box was over).
    bool again = false;
};

class WindowScript {
  public:
    explicit WindowScript(std::vector<ScriptStep> steps);
    ~WindowScript();
    // Runs `call` with the script active; false when a step was still waiting at its end.
    bool Run(const std::function<void()>& call);
    size_t stepsDone() const { return next_; }

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void OnTick();

    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    bool busy_ = false;  // a step that pumps messages must not see its own timer again
    std::set<HWND> handled_;
    UINT_PTR timer_ = 0;
    DWORD started_ = 0;
};

// Texts and states of windows.
std::wstring Text(HWND window);
std::wstring ItemText(HWND dialog, int id);
// A message box's message: the texts of its static controls that are not icons.
std::wstring MessageText(HWND box);
bool HasVisibleIcon(HWND box);
// Posts a click of button `id`.
void Click(HWND dialog, int id);
// Handles every pending message of this thread.
void Pump();
// Pumps until `done` or `ms` have passed; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD ms);

}  // namespace camflash::test
