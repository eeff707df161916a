#include "app/win32/CCamFlashAgentApp.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>

#include "app/StartSequence.h"
#include "app/win32/MutexInstanceGuard.h"
#include "platform/win32/WideText.h"
#include "res/StringTable.h"
#include "res/win32/ResourceText.h"
#include "ui/win32/CCamFlashAgentDlg.h"

namespace camflash {

CCamFlashAgentApp::CCamFlashAgentApp() : configPaths_(ConfigPathsForThisProcess()) {}

std::vector<std::wstring> CCamFlashAgentApp::MainCaptions() {
    std::vector<std::wstring> captions;
    for (const Language language : {Language::English, Language::Chinese}) {
        captions.push_back(ResourceString(kStringAppCaption, language) +
                           WideFromUtf8(MainDialogPresenter::kCaptionSuffix));
    }
    return captions;
}

bool CCamFlashAgentApp::StartNewCopy() {
    std::wstring exe(32768, L'\0');
    exe.resize(::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    if (exe.empty()) return false;
    // The new copy inherits this environment, and with it the note to wait for the guard.
    ::SetEnvironmentVariableW(kRelaunchVariable, L"1");
    const auto started = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", exe.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    ::SetEnvironmentVariableW(kRelaunchVariable, nullptr);
    return started > 32;
}

bool CCamFlashAgentApp::InitInstance() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);

    const bool relaunched = ::GetEnvironmentVariableW(kRelaunchVariable, nullptr, 0) > 0;
    if (relaunched) {
        ::SetEnvironmentVariableW(kRelaunchVariable, nullptr);
    }
    MutexInstanceGuard guard(MutexInstanceGuard::kDefaultName, MainCaptions());
    StartSequence start;
    std::string lastLine;
    start.say = [&lastLine](const std::string& line) {
        lastLine = line;
        std::fprintf(stderr, "CamFlashAgent: %s\n", line.c_str());
        ::OutputDebugStringW(WideFromUtf8("CamFlashAgent: " + line + "\n").c_str());
    };
    start.applyLanguage = [](Language language) {
        // For the system's own dialogs (file dialog, message box buttons); the program's texts
        // are looked up in the chosen language explicitly.
        ::SetThreadUILanguage(ResourceLanguage(language));
    };
    start.runMainWindow = [this](DeviceBackend& backend) {
        CCamFlashAgentDlg dialog(backend, configPaths_, &CCamFlashAgentApp::StartNewCopy);
        dialog.DoModal();
    };
    exitCode_ = start.Run(guard, relaunched, {}, configPaths_);
    if (exitCode_ != 0) {
        // Without a console nobody reads stderr: say it where the user looks.
        AppMessageBox(nullptr, WideFromUtf8(lastLine), MB_OK | MB_ICONERROR);
    }
    return false;
}

}  // namespace camflash
