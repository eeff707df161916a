#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/DeviceInfo.h"
#include "res/LanguageSetting.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QSocketNotifier;

namespace camflash {

class CaptureVideo;
class DeviceBackend;
class HotplugMonitor;
struct HotplugEvent;

// The main window: the device list, the version display, the file choice and the upgrade launch;
// hot-plug, timer 1, the forwarded device-lost message, the device and language commands.
class CCamFlashAgentDlg : public QDialog {
    Q_OBJECT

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
    static constexpr int kTimerReboot = 1;

    // Starts a new copy of the program (no arguments, no shell); true when it started.
    using Launcher = std::function<bool(const QString& executable)>;

    // `backend` must outlive the window. The language commands write `configPaths` and start
    // `executable` through `launcher`.
    CCamFlashAgentDlg(DeviceBackend& backend, ConfigPaths configPaths, QString executable,
                      Launcher launcher, QWidget* parent = nullptr);
    ~CCamFlashAgentDlg() override;

    // Sets texts, starts hot-plug watching, creates the device object, fills the list and opens
    // its first entry. exec() runs it when it has not run yet.
    bool OnInitDialog();
    int exec() override;

    void OnDeviceSelChange();
    void ShowDeviceInfo(const DeviceInfo* info);
    // Refills the list from the backend, keeping the open device selected.
    void EnumerateDevices();
    // One arrival or removal reported by the backend.
    void OnDeviceChange(const HotplugEvent& event);

    // The window's command handler (command ids of the menus and the two buttons).
    bool OnCommand(int id);
    // The device-lost message: clears the display and forwards it to a progress window.
    void OnUpgradeDeviceLost();
    // Window timers by id, as the platform keeps them.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    void OnTimer(int id);

    void OnUpgradeFile();
    void OnUpgrade();

    // Attaches menu `menuId` as the window's menu bar (the program itself never does).
    void AttachMenu(int menuId);
    QMenuBar* menu() const { return menuBar_; }

    // The control with template id `id`, or nullptr.
    QWidget* Control(int id) const;
    CaptureVideo* device() const { return device_.get(); }
    const std::vector<DeviceIdentity>& monikers() const { return monikers_; }
    // True from the start of an upgrade until its worker has ended.
    bool upgradeRunning() const { return upgradeRunning_; }

  public slots:
    void accept() override;  // the empty OnOK: IDOK never closes the window
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void BuildControls();
    void SetTexts();
    void OnLanguageCommand(Language language);
    void DeviceCommand(int messageId, uint32_t selector);
    void ReadHotplugEvents();

    DeviceBackend& backend_;
    ConfigPaths configPaths_;
    QString executable_;
    Launcher launcher_;

    // Fields in the window's order.
    QComboBox* deviceList_ = nullptr;
    std::unique_ptr<HotplugMonitor> deviceNotification_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<DeviceIdentity> monikers_;
    QIcon icon_;
    std::unique_ptr<CaptureVideo> device_;

    std::map<int, QWidget*> controls_;
    QLabel* cameraVersion_ = nullptr;
    QLabel* afVersion_ = nullptr;
    QLabel* mcuVersion_ = nullptr;
    QLabel* usbVersion_ = nullptr;
    QCheckBox* verifyCheck_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    QPushButton* upgradeFile_ = nullptr;
    QPushButton* upgrade_ = nullptr;
    QMenuBar* menuBar_ = nullptr;

    std::map<int, int> timers_;  // our id -> Qt timer id
    bool initialised_ = false;
    bool upgradeRunning_ = false;
};

}  // namespace camflash
