#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "upgrade/UpgradeProtocol.h"
#include "upgrade/ui/ProcessDialogPresenter.h"
#include "upgrade/ui/ProcessDialogView.h"

namespace camflash {

class CaptureVideo;
class UpgradeRunner;

// The progress window on Win32: dialog template 143, run modally over the main window. It
// forwards the worker's messages (1130-1135), timer 4 and its buttons to ProcessDialogPresenter
// and renders what the presenter says.
class CProcessDialog : public ProcessDialogView {
  public:
    static constexpr int kIdProgress = ProcessDialogPresenter::kIdProgress;
    static constexpr int kIdClose = ProcessDialogPresenter::kIdClose;
    // Period of timer 4; tests shorten it.
    static int timerPeriodMs;

    CProcessDialog();
    ~CProcessDialog() override;
    CProcessDialog(const CProcessDialog&) = delete;
    CProcessDialog& operator=(const CProcessDialog&) = delete;

    // ---- Set by the creator before DoModal ----
    HICON icon = nullptr;
    int32_t UpgradeMode = kUpgradeModePacket;
    bool pacedUpload = false;
    std::string filePath;  // UTF-8
    CaptureVideo* device = nullptr;
    // The bytes to write and their name (see ProcessDialogPresenter::image); empty: the file's.
    ImageBytes image;
    std::string imageName;
    // The history line of this write (see ProcessDialogPresenter::record); empty: none.
    std::optional<HistoryEntry> record;

    // Runs the window modally over `owner`; returns the presenter's kResultOk or kResultCancel.
    INT_PTR DoModal(HWND owner);
    HWND hwnd() const { return hwnd_; }
    std::shared_ptr<UpgradeRunner> worker() const { return presenter_.worker(); }
    const ProcessDialogPresenter& presenter() const { return presenter_; }

    // ProcessDialogView
    void SetText(int controlId, int stringId) override;
    void SetBarPosition(int position) override;
    void EnableClose(bool enabled) override;
    void StartTimer(int timerId, int periodMs) override;
    void StopTimer(int timerId) override;
    void EndWindow(int result) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnInitDialog();
    HWND StatusLine() const;

    HWND hwnd_ = nullptr;
    ProcessDialogPresenter presenter_;
};

}  // namespace camflash
