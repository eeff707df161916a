#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/DeviceInfo.h"
#include "res/LanguageSetting.h"
#include "ui/MainDialogView.h"

namespace camflash {

class CaptureVideo;
class DeviceBackend;
struct Manifest;
class HotplugMonitor;

// The main window's behaviour without a toolkit: the device list and the open camera, the
// version display and its enable rules, the commands with their questions, the upgrade launch and
// its gating while a worker runs, hot-plug refills, timer 1, the forwarded device-lost message
// and the language switch.
class MainDialogPresenter {
  public:
    // Follows string 163 in the window's caption, in both languages.
    static constexpr char kCaptionSuffix[] = " V1.3(Cypress)";

    // `view` and `backend` must outlive the presenter. The language commands write
    // `configPaths`.
    MainDialogPresenter(MainDialogView& view, DeviceBackend& backend, ConfigPaths configPaths);
    ~MainDialogPresenter();
    MainDialogPresenter(const MainDialogPresenter&) = delete;
    MainDialogPresenter& operator=(const MainDialogPresenter&) = delete;

    // Sets texts, creates the hot-plug source and the device object, fills the list and opens
    // its first entry. Runs once; later calls do nothing.
    bool OnInitDialog();

    // Opens the selected device and shows its versions; clears the display first.
    void OnDeviceSelChange();
    // The versions of `info`, or the cleared display for nullptr; clears the chosen path.
    void ShowDeviceInfo(const DeviceInfo* info);
    // Refills the list from the backend, keeping the open device selected.
    void EnumerateDevices();
    // A capture device arrived or left.
    void OnDeviceChange();

    // The window's messages beyond commands and timers (WM_UPGRADE_DEVICE_LOST); true when
    // handled.
    bool WindowProc(uint32_t message, uint32_t wParam);
    // Command ids of the menus and the two buttons; true when handled.
    bool OnCommand(int id);
    void OnTimer(int id);
    // Whether the close box may end the window now.
    bool CanClose() const { return !upgradeRunning_; }

    // The source of device arrivals and removals for the view to watch; null before
    // OnInitDialog or when the platform has none.
    HotplugMonitor* hotplugMonitor() const { return deviceNotification_.get(); }
    CaptureVideo* device() const { return device_.get(); }
    const std::vector<DeviceIdentity>& monikers() const { return monikers_; }
    // True from the start of an upgrade until its worker has ended.
    bool upgradeRunning() const { return upgradeRunning_; }
    // One warning box when a camera in its ROM bootloader is present that was not there at the
    // last look (at start, at a capture device's arrival or removal, or when the window hears
    // that the system's devices changed): it says how to bring the camera back.
    void WarnOfCamerasInRecovery();
    // One box when the last refill found more cameras than the list has rows for (the rest
    // are not listed): it says how to reach them. Not repeated while there are too many; said
    // again once they have been few enough in between.
    void WarnOfCamerasPastTheList();

  private:
    void SetTexts();
    void OnUpgradeFile();
    void OnUpgrade();
    // The history line of a write to the open camera, as far as this window knows it.
    HistoryEntry WriteRecord() const;
    // Reads the chosen file once and judges it before anything reaches the camera: the trust
    // policy, and for a package its checks and its fit to the open camera. Fills the bytes to
    // write into `request`; false, after a box saying why, when nothing may be written.
    bool CheckFileToWrite(const std::string& path, MainDialogView::UpgradeRequest& request);
    // Whether the package may go to the open camera; asks before a reinstall or a downgrade.
    bool FitsOpenCamera(const Manifest& manifest);
    void DeviceCommand(int messageId, uint32_t selector);
    void OnLanguageCommand(Language language);
    // Opens the camera the user had open afresh when it has come back after leaving.
    void ReopenReturnedCamera();
    MainDialogView& view_;
    DeviceBackend& backend_;
    ConfigPaths configPaths_;

    std::unique_ptr<HotplugMonitor> deviceNotification_;
    std::vector<DeviceIdentity> monikers_;
    std::vector<std::string> names_;
    std::unique_ptr<CaptureVideo> device_;
    bool initialised_ = false;
    bool upgradeRunning_ = false;
    bool progressShown_ = false;
    // The camera the user chose, and whether it has left since (its entry vanished from a
    // refill). A camera that leaves and returns holds a dead connection until it is reopened.
    DeviceIdentity chosen_;
    bool chosenLeft_ = false;
    // The versions on display, for the history line of a write; empty when cleared.
    std::optional<DeviceInfo> shown_;
    // Ids of the cameras in recovery already warned of; one that leaves is forgotten.
    std::set<std::string> recoveryWarned_;
    // Cameras the last refill left out of the list, and whether the box for them was shown.
    size_t leftOut_ = 0;
    bool leftOutWarned_ = false;
};

}  // namespace camflash
