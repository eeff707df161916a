#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "res/LanguageSetting.h"
#include "ui/MainDialogPresenter.h"
#include "ui/MainDialogView.h"

namespace camflash {

class CProcessDialog;
class DeviceBackend;

// The main window on Win32: dialog template 102 on MainDialogPresenter. It forwards the
// window's messages (buttons, selection change, WM_DEVICECHANGE, timers, the forwarded
// device-lost message, the menu commands) and renders what the presenter says.
class CCamFlashAgentDlg : public MainDialogView {
  public:
    // Polls the device backend's own hot-plug source, for backends that tell no window.
    static constexpr UINT_PTR kTimerHotplug = 0x4850;

    // Starts a new copy of the program (the language commands); true when it started.
    using Launcher = std::function<bool()>;
    // Asks for an upgrade image; nothing when cancelled. Default: the common open-file dialog.
    using FileChooser = std::function<std::optional<std::wstring>(HWND owner)>;

    CCamFlashAgentDlg(DeviceBackend& backend, ConfigPaths configPaths, Launcher launcher);
    ~CCamFlashAgentDlg() override;
    CCamFlashAgentDlg(const CCamFlashAgentDlg&) = delete;
    CCamFlashAgentDlg& operator=(const CCamFlashAgentDlg&) = delete;

    // The program's run: modal, until the window closes.
    INT_PTR DoModal();
    // A modeless window (for tests); EndDialog then hides it and sets ended().
    HWND Create();
    HWND hwnd() const { return hwnd_; }
    bool ended() const { return ended_; }
    MainDialogPresenter& presenter() { return presenter_; }
    // The progress window while an upgrade runs, else nullptr.
    CProcessDialog* progress() const { return progress_; }

    FileChooser chooseFile;

    // MainDialogView
    void SetCaption(const std::string& text) override;
    void SetControlText(int controlId, const std::string& text) override;
    void SetToolTip(int controlId, const std::string& text) override;
    void ShowControl(int controlId, bool shown) override;
    void EnableControl(int controlId, bool enabled) override;
    void EnableCommand(int commandId, bool enabled) override;
    void SetDeviceRows(const std::vector<std::string>& names, int selected) override;
    void SelectDevice(int row) override;
    int SelectedDevice() const override;
    std::string FilePath() const override;
    void SetFilePath(const std::string& path) override;
    bool ShowMessage(int stringId, Buttons buttons) override;
    bool ShowMessageText(int stringId, const std::string& text, Buttons buttons) override;
    std::optional<std::string> ChooseFile() override;
    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    std::shared_ptr<UpgradeRunner> RunProgress(const UpgradeRequest& request) override;
    void SendToProgress(uint32_t message, uint32_t wParam) override;
    void RunNameDialog(CaptureVideo* device) override;
    void WaitForWorker(const UpgradeRunner& worker) override;
    bool StartNewCopy() override;
    void EndDialog() override;

    // Posted to itself when the system's devices changed: look for cameras in recovery.
    static constexpr UINT kLookForRecoveryMessage = WM_APP + 22;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnInitDialog();
    void OnDestroy();
    void OnDeviceChange(WPARAM event, LPARAM data);
    void ReadHotplugEvents();

    HWND hwnd_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    HDEVNOTIFY deviceNotification_ = nullptr;
    HWND toolTip_ = nullptr;
    CProcessDialog* progress_ = nullptr;
    Launcher launcher_;
    MainDialogPresenter presenter_;
};

// The open-file dialog's filter: boot images first, then firmware packages.
std::wstring UpgradeFileFilter();
// The common open-file dialog with that filter.
std::optional<std::wstring> ChooseUpgradeFile(HWND owner);

}  // namespace camflash
