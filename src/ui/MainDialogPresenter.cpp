#include "ui/MainDialogPresenter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/CaptureVideo.h"
#include "device/DeviceBackend.h"
#include "device/DeviceDiscovery.h"
#include "device/ExtensionUnit.h"
#include "device/ExtensionUnitProtocol.h"
#include "device/HotplugMonitor.h"
#include "res/InterfaceLanguage.h"
#include "res/MenuResources.h"
#include "res/StringTable.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash {
namespace {

constexpr int kStringSelectFile = 144;
constexpr int kStringFileMissing = 160;
constexpr int kStringRebootConfirm = 187;
constexpr int kStringDefaultConfirm = 188;

using View = MainDialogView;

// "V%s %s" of a version and a date, "V%s" without a date, or "-" for a missing version.
std::string VersionRowText(const std::string& version, const std::string* date) {
    if (version == kPlaceholder) {
        return kPlaceholder;
    }
    std::string text = "V" + version;
    if (date != nullptr) {
        text += ' ' + *date;
    }
    return text;
}

// An existing file that is not a folder (links followed).
bool IsUsableFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

MainDialogPresenter::MainDialogPresenter(MainDialogView& view, DeviceBackend& backend,
                                         ConfigPaths configPaths)
    : view_(view), backend_(backend), configPaths_(std::move(configPaths)) {}

MainDialogPresenter::~MainDialogPresenter() {
    // Teardown: the device object (closing the camera), the device table, then the
    // notification source.
    device_.reset();
    monikers_.clear();
    names_.clear();
    deviceNotification_.reset();
}

void MainDialogPresenter::SetTexts() {
    view_.SetCaption(InterfaceText(kStringAppCaption) + kCaptionSuffix);
    const std::pair<int, int> texts[] = {{View::kIdDevicesLabel, 165}, {View::kIdCameraLabel, 139},
                                         {View::kIdAfLabel, 140},      {View::kIdMcuLabel, 141},
                                         {View::kIdUsbLabel, 190},     {View::kIdUpgradeFile, 164},
                                         {View::kIdUpgrade, 162},      {View::kIdVerifyCheck, 173}};
    for (const auto& [id, stringId] : texts) {
        view_.SetControlText(id, InterfaceText(stringId));
    }
}

bool MainDialogPresenter::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    SetTexts();
    deviceNotification_ = backend_.CreateHotplugMonitor();
    device_ = std::make_unique<CaptureVideo>(backend_);
    EnumerateDevices();
    if (!names_.empty() && view_.SelectedDevice() < 0) {
        view_.SelectDevice(0);
        OnDeviceSelChange();
    }
    view_.ShowControl(View::kIdVerifyCheck, false);
    WarnOfCamerasPastTheList();
    WarnOfCamerasInRecovery();
    return true;
}

void MainDialogPresenter::WarnOfCamerasInRecovery() {
    RecoveryBackend* recovery = backend_.recovery();
    std::vector<RecoveryDevice> present;
    if (!recovery || recovery->Enumerate(present) < 0 || upgradeRunning_) {
        return;
    }
    std::set<std::string> ids;
    bool anyNew = false;
    for (const RecoveryDevice& d : present) {
        ids.insert(d.id);
        anyNew = anyNew || recoveryWarned_.count(d.id) == 0;
    }
    recoveryWarned_ = std::move(ids);
    if (anyNew) {
        view_.ShowMessage(kStringCameraInRecovery, View::Buttons::Ok);
    }
}

void MainDialogPresenter::WarnOfCamerasPastTheList() {
    if (leftOut_ == 0) {
        leftOutWarned_ = false;
        return;
    }
    if (leftOutWarned_ || upgradeRunning_) {
        return;
    }
    leftOutWarned_ = true;
    view_.ShowMessage(kStringCamerasPastTheList, View::Buttons::Ok);
}

void MainDialogPresenter::EnumerateDevices() {
    const DeviceIdentity open = device_ ? device_->moniker() : DeviceIdentity{};
    DeviceTable table = DiscoverDevices(backend_, open, kMaxDevices);
    leftOut_ = table.leftOut;
    monikers_.clear();
    names_.clear();
    for (const DeviceEntry& entry : table.entries) {
        names_.push_back(entry.name);
        monikers_.push_back(entry.id);
    }
    view_.SetDeviceRows(names_, table.selected);
}

void MainDialogPresenter::OnDeviceSelChange() {
    DeviceInfo info;
    const int i = view_.SelectedDevice();
    ShowDeviceInfo(nullptr);
    if (upgradeRunning_) {
        return;  // the worker owns the camera until it ends
    }
    if (i < 0 || static_cast<std::size_t>(i) >= monikers_.size()) {
        return;  // nothing selected: nothing to open, the display stays cleared
    }
    const DeviceIdentity& id = monikers_[static_cast<std::size_t>(i)];
    chosen_ = id;
    chosenLeft_ = false;
    const Status opened = device_->OpenDevice(&id);
    // The window shows no message box for a failed open; a missing access right is still worth
    // a word, since nothing else tells the user why the versions stay "-".
    const int err = ErrnoFromStatus(opened);
    const bool denied = opened < 0 && (err == EACCES || err == EPERM);
    const std::string reason = denied ? id.node + ": " + StatusMessage(opened) : std::string();
    view_.SetToolTip(View::kIdDeviceList, reason);
    if (denied) {
        std::fprintf(stderr, "CamFlashAgent: %s\n", reason.c_str());
    }
    if (opened < 0) {
        return;
    }
    device_->ReadDeviceInfo(&info);
    ShowDeviceInfo(&info);
    device_->deviceName = names_[static_cast<std::size_t>(i)];
}

void MainDialogPresenter::ShowDeviceInfo(const DeviceInfo* info) {
    shown_ = info != nullptr ? std::optional<DeviceInfo>(*info) : std::nullopt;
    if (info == nullptr) {
        for (int id : {View::kIdCameraVersion, View::kIdAfVersion, View::kIdMcuVersion,
                       View::kIdUsbVersion}) {
            view_.SetControlText(id, kPlaceholder);
        }
    } else {
        view_.SetControlText(View::kIdUsbVersion, VersionRowText(info->usbVersion, nullptr));
        view_.SetControlText(View::kIdCameraVersion,
                             VersionRowText(info->cameraVersion, &info->cameraDate));
        view_.SetControlText(View::kIdAfVersion, VersionRowText(info->afVersion, &info->afDate));
        view_.SetControlText(View::kIdMcuVersion, VersionRowText(info->mcuVersion, &info->mcuDate));
    }
    const bool shown = info != nullptr;
    view_.EnableControl(View::kIdUpgradeFile, shown);
    view_.EnableControl(View::kIdUpgrade, shown);
    for (int command : {kCommandNameSetting, kCommandReboot, kCommandFactoryDefault}) {
        view_.EnableCommand(command, shown);
    }
    view_.SetFilePath(std::string());
}

void MainDialogPresenter::OnDeviceChange() {
    // Every arrival and removal of a capture device rebuilds the list. The open camera is left
    // alone while it stays; one that left and came back is opened afresh.
    EnumerateDevices();
    ReopenReturnedCamera();
    WarnOfCamerasPastTheList();
    WarnOfCamerasInRecovery();
}

void MainDialogPresenter::ReopenReturnedCamera() {
    if (chosen_.key.empty()) {
        return;
    }
    const auto row = std::find(monikers_.begin(), monikers_.end(), chosen_);
    if (row == monikers_.end()) {
        chosenLeft_ = true;  // away: its entry is gone and nothing is selected
        return;
    }
    // Still there with a live connection, or a worker owns the camera (the refill after the
    // worker has ended comes back here).
    if ((!chosenLeft_ && device_->IsOpen()) || upgradeRunning_) {
        return;
    }
    // Back after leaving, or its requests found it gone: the old connection is dead. Open it
    // through the normal selection, which clears the display, reads the versions and empties
    // the chosen path.
    view_.SelectDevice(static_cast<int>(row - monikers_.begin()));
    OnDeviceSelChange();
}

bool MainDialogPresenter::WindowProc(uint32_t message, uint32_t wParam) {
    if (message != WM_UPGRADE_DEVICE_LOST) {
        return false;
    }
    ShowDeviceInfo(nullptr);
    if (progressShown_) {
        view_.SendToProgress(message, wParam);
    }
    return true;
}

bool MainDialogPresenter::OnCommand(int id) {
    switch (id) {
        case View::kIdUpgradeFile:
            OnUpgradeFile();
            return true;
        case View::kIdUpgrade:
            OnUpgrade();
            return true;
        case kCommandNameSetting:
            if (!upgradeRunning_) {
                view_.RunNameDialog(device_.get());
            }
            return true;
        case kCommandReboot:
            DeviceCommand(kStringRebootConfirm, kSelectorReboot);
            return true;
        case kCommandFactoryDefault:
            DeviceCommand(kStringDefaultConfirm, kSelectorFactoryDefault);
            return true;
        case kCommandChinese:
            OnLanguageCommand(Language::Chinese);
            return true;
        case kCommandEnglish:
            OnLanguageCommand(Language::English);
            return true;
        default:
            return false;
    }
}

void MainDialogPresenter::DeviceCommand(int messageId, uint32_t selector) {
    if (!device_ || upgradeRunning_) {
        return;
    }
    if (!view_.ShowMessage(messageId, View::Buttons::OkCancel) || !device_) {
        return;
    }
    // Not into the middle of another program's write to this camera.
    if (device_->LockWrites() == kStatusBusy) {
        view_.ShowMessage(kStringCameraBusy, View::Buttons::Ok);
        return;
    }
    uint8_t value = 0;
    device_->ExtensionControl(selector, kSet, &value, 1);
    device_->UnlockWrites();
}

void MainDialogPresenter::OnLanguageCommand(Language language) {
    if (upgradeRunning_) {
        return;  // closing now would leave the worker without its device object
    }
    if (language == Language::Chinese) {
        view_.EndDialog();  // hides the window at once
    }
    // The window has no text for this, and the new copy comes up in the old language: say why.
    if (const Status written = WriteLanguageSetting(configPaths_, language); written < 0) {
        const int err = ErrnoFromStatus(written);
        std::fprintf(stderr, "CamFlashAgent: cannot save the language in %s: %s\n",
                     configPaths_.WriteTarget().c_str(),
                     err != 0 ? std::strerror(err) : StatusMessage(written).c_str());
    }
    view_.StartNewCopy();
    view_.EndDialog();
}

void MainDialogPresenter::OnTimer(int id) {
    if (id != View::kTimerReboot) {
        return;
    }
    if (upgradeRunning_) {
        return;  // the timer keeps running; the reboot follows once the worker has ended
    }
    view_.KillTimer(View::kTimerReboot);
    if (device_) {
        uint8_t value = 0;
        device_->ExtensionControl(kSelectorReboot, kSet, &value, 1);
        device_->CloseDevice();
        ShowDeviceInfo(nullptr);
    }
}

void MainDialogPresenter::OnUpgradeFile() {
    view_.SetFilePath(std::string());
    if (const auto chosen = view_.ChooseFile()) {
        view_.SetFilePath(*chosen);
    }
}

HistoryEntry MainDialogPresenter::WriteRecord() const {
    HistoryEntry entry;
    const DeviceIdentity& camera = device_->moniker();
    entry.id = camera.port;
    entry.node = camera.node;
    entry.serial = camera.serial;
    entry.name = device_->deviceName;
    if (shown_) {
        // As camflash prints them: without the "V", "-" where the camera did not tell.
        const auto text = [](const std::string& version) {
            return version.empty() ? std::string("-") : version;
        };
        entry.before = CameraVersions{text(shown_->cameraVersion), text(shown_->afVersion),
                                      text(shown_->mcuVersion), text(shown_->usbVersion)};
    }
    return entry;
}

void MainDialogPresenter::OnUpgrade() {
    if (upgradeRunning_) {
        return;
    }
    const std::string path = view_.FilePath();
    if (path.empty()) {
        view_.ShowMessage(kStringSelectFile, View::Buttons::Ok);
        return;
    }
    if (!IsUsableFile(path)) {
        view_.ShowMessage(kStringFileMissing, View::Buttons::Ok);
        return;
    }
    View::UpgradeRequest request;
    request.mode = kUpgradeModeEeprom;
    request.filePath = path;
    request.device = device_.get();
    request.record = WriteRecord();
    if (!CheckFileToWrite(path, request)) {
        return;
    }
    // One writer per camera: when another program is writing to it, say so and send nothing.
    if (device_->LockWrites() == kStatusBusy) {
        view_.ShowMessage(kStringCameraBusy, View::Buttons::Ok);
        return;
    }
    // A camera in a call restarts when it is upgraded: only when the user says so.
    if (device_->InUse() == 1 && !view_.ShowMessage(kStringCameraInUse, View::Buttons::YesNo)) {
        device_->UnlockWrites();
        return;
    }

    upgradeRunning_ = true;
    progressShown_ = true;
    std::shared_ptr<UpgradeRunner> worker = view_.RunProgress(request);
    progressShown_ = false;
    // The progress window can be ended while its worker still writes to the camera; the device
    // object must outlive it, and nothing else may reach the camera meanwhile.
    if (worker && worker->running()) {
        view_.WaitForWorker(*worker);
        worker->Wait();  // the view's wait is for the user; this one is for the device object
    }
    worker.reset();
    device_->UnlockWrites();
    upgradeRunning_ = false;
    // A camera that restarted (or was pulled out) during the write is opened afresh once it is
    // back; if it is back already, now.
    if (chosenLeft_ || !device_->IsOpen()) {
        EnumerateDevices();
        ReopenReturnedCamera();
    }
    WarnOfCamerasPastTheList();  // held back while the worker ran
}

}  // namespace camflash
