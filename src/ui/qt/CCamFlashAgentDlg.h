#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "res/LanguageSetting.h"
#include "ui/MainDialogPresenter.h"
#include "ui/MainDialogView.h"

class QComboBox;
class QLineEdit;
class QMenuBar;
class QSocketNotifier;

namespace camflash {

class CProcessDialog;
class DeviceBackend;

// The main window in Qt: builds the controls, renders what MainDialogPresenter decides and
// forwards the user's actions, the timers and hot-plug to it.
class CCamFlashAgentDlg : public QDialog, public MainDialogView {
    Q_OBJECT

  public:
    // Starts a new copy of the program (no arguments, no shell); true when it started.
    using Launcher = std::function<bool(const QString& executable)>;

    // `backend` must outlive the window. The language commands write `configPaths` and start
    // `executable` through `launcher`.
    CCamFlashAgentDlg(DeviceBackend& backend, ConfigPaths configPaths, QString executable,
                      Launcher launcher, QWidget* parent = nullptr);
    ~CCamFlashAgentDlg() override;

    // The presenter's start, then hot-plug watching. exec() runs it when it has not run yet.
    bool OnInitDialog();
    int exec() override;

    // Forwarded to the presenter.
    void OnDeviceSelChange() { presenter_.OnDeviceSelChange(); }
    void ShowDeviceInfo(const DeviceInfo* info) { presenter_.ShowDeviceInfo(info); }
    bool OnCommand(int id) { return presenter_.OnCommand(id); }
    void OnTimer(int id) { presenter_.OnTimer(id); }
    // The device-lost message (WM_UPGRADE_DEVICE_LOST).
    void OnUpgradeDeviceLost();

    // Attaches menu `menuId` as the window's menu bar (the program itself never does).
    void AttachMenu(int menuId);
    QMenuBar* menu() const { return menuBar_; }

    // The control with template id `id`, or nullptr.
    QWidget* Control(int id) const;
    MainDialogPresenter& presenter() { return presenter_; }
    CaptureVideo* device() const { return presenter_.device(); }
    const std::vector<DeviceIdentity>& monikers() const { return presenter_.monikers(); }
    bool upgradeRunning() const { return presenter_.upgradeRunning(); }

    // ---- MainDialogView ----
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

  public slots:
    void accept() override;  // the empty OnOK: IDOK never closes the window
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void BuildControls();
    void ReadHotplugEvents();

    QString executable_;
    Launcher launcher_;
    QIcon icon_;
    QComboBox* deviceList_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::map<int, int> timers_;  // our id -> Qt timer id
    QSocketNotifier* notifier_ = nullptr;
    CProcessDialog* progress_ = nullptr;  // while RunProgress runs
    bool initialised_ = false;
    // Last: built after the controls it renders into, gone before them.
    MainDialogPresenter presenter_;
};

}  // namespace camflash
