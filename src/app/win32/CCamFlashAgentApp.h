#pragma once

#include <string>
#include <vector>

#include "res/LanguageSetting.h"

namespace camflash {

// The Win32 desktop program's start: common controls, the one-copy mutex, the interface
// language, the device backend, then the main window, run modally until it closes.
class CCamFlashAgentApp {
  public:
    // Set in the environment of a copy started by the language commands, which then waits for
    // the closing copy's guard.
    static constexpr wchar_t kRelaunchVariable[] = L"CAMFLASH_RELAUNCHED";

    CCamFlashAgentApp();
    // The whole run; false, as the process ends when the main window has closed.
    bool InitInstance();
    int exitCode() const { return exitCode_; }

    // The main window's captions in both languages: what a second copy looks for.
    static std::vector<std::wstring> MainCaptions();
    // Starts a new copy of this executable without arguments; true when it started.
    static bool StartNewCopy();

  private:
    ConfigPaths configPaths_;
    int exitCode_ = 0;
};

}  // namespace camflash
