#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryEntry.h"
#include "upgrade/ImageFile.h"

namespace camflash {

class CaptureVideo;
class UpgradeRunner;

// What the main window's toolkit does for MainDialogPresenter: it draws and asks, the presenter
// decides. Texts are UTF-8; controls are named by the template's control ids.
class MainDialogView {
  public:
    // Control ids of the window's template.
    static constexpr int kIdDevicesLabel = 1018;
    static constexpr int kIdDeviceList = 1019;
    static constexpr int kIdCameraLabel = 1020;
    static constexpr int kIdAfLabel = 1021;
    static constexpr int kIdMcuLabel = 1022;
    static constexpr int kIdUsbLabel = 1028;
    static constexpr int kIdCameraVersion = 1023;
    static constexpr int kIdAfVersion = 1024;
    static constexpr int kIdMcuVersion = 1025;
    static constexpr int kIdUsbVersion = 1029;
    static constexpr int kIdVerifyCheck = 1016;
    static constexpr int kIdFilePath = 1026;
    static constexpr int kIdUpgradeFile = 1027;
    static constexpr int kIdUpgrade = 1003;
    // Timer 1: reboots the open camera once no worker runs.
    static constexpr int kTimerReboot = 1;

    // YesNo: a question box rather than a warning.
    enum class Buttons { Ok, OkCancel, YesNo };

    // One upgrade as the progress window runs it.
    struct UpgradeRequest {
        int32_t mode = 0;
        std::string filePath;
        CaptureVideo* device = nullptr;  // not owned; outlives the worker
        // The bytes to write as the window read and checked them (a package's payload), and
        // the name they go by; empty: the progress window reads `filePath` itself.
        ImageBytes image;
        std::string imageName;
        // The history line of the write: the camera and the versions the window showed for it.
        std::optional<HistoryEntry> record;
    };

    virtual ~MainDialogView() = default;

    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetControlText(int controlId, const std::string& text) = 0;
    virtual void SetToolTip(int controlId, const std::string& text) = 0;
    virtual void ShowControl(int controlId, bool shown) = 0;
    virtual void EnableControl(int controlId, bool enabled) = 0;
    // A menu command of the window, when it has a menu holding `commandId`.
    virtual void EnableCommand(int commandId, bool enabled) = 0;

    // Replaces the device list; `selected` is a row or -1 for none.
    virtual void SetDeviceRows(const std::vector<std::string>& names, int selected) = 0;
    virtual void SelectDevice(int row) = 0;
    // The selected row, or -1.
    virtual int SelectedDevice() const = 0;

    virtual std::string FilePath() const = 0;
    virtual void SetFilePath(const std::string& path) = 0;

    // A warning box with the string table's text `stringId`; true when OK (or Yes) was pressed.
    virtual bool ShowMessage(int stringId, Buttons buttons) = 0;
    // The same box for string `stringId` made complete by the presenter (its "%1" filled in,
    // the reasons added): `text` is what it shows.
    virtual bool ShowMessageText(int stringId, const std::string& text, Buttons buttons) = 0;
    // Lets the user pick an upgrade image or package; nothing when cancelled.
    virtual std::optional<std::string> ChooseFile() = 0;

    // Window timer `id` every `milliseconds`, reported to MainDialogPresenter::OnTimer.
    virtual void SetTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;

    // Runs the progress window modally for `request`; returns the worker it started (empty when
    // none started). The worker may still run when the window has ended.
    virtual std::shared_ptr<UpgradeRunner> RunProgress(const UpgradeRequest& request) = 0;
    // A message for the progress window; only called while RunProgress runs.
    virtual void SendToProgress(uint32_t message, uint32_t wParam) = 0;
    virtual void RunNameDialog(CaptureVideo* device) = 0;
    // Returns once `worker` has ended, keeping the window painted but out of the user's reach.
    virtual void WaitForWorker(const UpgradeRunner& worker) = 0;

    // Starts a new copy of the program; true when it started.
    virtual bool StartNewCopy() = 0;
    // Ends the window's run (the close box's result).
    virtual void EndDialog() = 0;
};

}  // namespace camflash
