#include "ui/qt/CCamFlashAgentDlg.h"
#include "device/ExtensionUnitProtocol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "res/qt/AppIcon.h"
#include "res/qt/AppMessageBox.h"
#include "device/CaptureVideo.h"
#include "device/DeviceBackend.h"
#include "device/DeviceDiscovery.h"
#include "device/ExtensionUnit.h"
#include "device/HotplugMonitor.h"
#include "res/MenuResources.h"
#include "res/qt/UiText.h"
#include "ui/settings/qt/CDlgSetting.h"
#include "upgrade/ui/qt/CProcessDialog.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash {
namespace {

constexpr int kStringSelectFile = 144;
constexpr int kStringFileMissing = 160;
constexpr int kStringRebootConfirm = 187;
constexpr int kStringDefaultConfirm = 188;

// "V%s %s" of a version and a date, "V%s" without a date, or "-" for a missing version.
QString VersionRowText(const std::string& version, const std::string* date) {
    const QString v = QString::fromStdString(version);
    if (v.compare(QLatin1String(kPlaceholder), Qt::CaseInsensitive) == 0) {
        return QString::fromLatin1(kPlaceholder);
    }
    QString text = QStringLiteral("V") + v;
    if (date != nullptr) {
        text += QLatin1Char(' ') + QString::fromStdString(*date);
    }
    return text;
}

QLabel* MakeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

CCamFlashAgentDlg::CCamFlashAgentDlg(DeviceBackend& backend, ConfigPaths configPaths,
                                     QString executable, Launcher launcher, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      backend_(backend),
      configPaths_(std::move(configPaths)),
      executable_(std::move(executable)),
      launcher_(std::move(launcher)),
      // The icon the desktop files install, else the copy built into the program.
      icon_(AppIcon()) {
    setObjectName(QStringLiteral("CCamFlashAgentDlg"));
    BuildControls();
}

CCamFlashAgentDlg::~CCamFlashAgentDlg() {
    // Teardown: the device object (closing the camera), the device table, then the
    // notification source.
    device_.reset();
    monikers_.clear();
    delete notifier_;
    notifier_ = nullptr;
    deviceNotification_.reset();
}

void CCamFlashAgentDlg::BuildControls() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);

    auto* devicesLabel = MakeLabel(this);
    deviceList_ = new QComboBox(this);
    deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    deviceList_->setMinimumContentsLength(24);
    grid->addWidget(devicesLabel, 0, 0);
    grid->addWidget(deviceList_, 0, 1);

    auto* cameraLabel = MakeLabel(this);
    auto* afLabel = MakeLabel(this);
    auto* mcuLabel = MakeLabel(this);
    auto* usbLabel = MakeLabel(this);
    cameraVersion_ = MakeLabel(this);
    afVersion_ = MakeLabel(this);
    mcuVersion_ = MakeLabel(this);
    usbVersion_ = MakeLabel(this);
    const std::pair<QLabel*, QLabel*> rows[] = {{cameraLabel, cameraVersion_},
                                                {afLabel, afVersion_},
                                                {mcuLabel, mcuVersion_},
                                                {usbLabel, usbVersion_}};
    int row = 1;
    for (const auto& [label, value] : rows) {
        value->setText(QString::fromLatin1(kPlaceholder));
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }

    verifyCheck_ = new QCheckBox(this);
    filePath_ = new QLineEdit(this);
    filePath_->setReadOnly(true);
    upgradeFile_ = new QPushButton(this);
    upgrade_ = new QPushButton(this);
    upgradeFile_->setEnabled(false);
    upgradeFile_->setAutoDefault(false);
    upgrade_->setEnabled(false);
    upgrade_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(upgradeFile_);
    buttons->addStretch(1);
    buttons->addWidget(upgrade_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(verifyCheck_);
    layout->addWidget(filePath_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    controls_ = {{kIdDevicesLabel, devicesLabel},
                 {kIdDeviceList, deviceList_},
                 {kIdCameraLabel, cameraLabel},
                 {kIdAfLabel, afLabel},
                 {kIdMcuLabel, mcuLabel},
                 {kIdUsbLabel, usbLabel},
                 {kIdCameraVersion, cameraVersion_},
                 {kIdAfVersion, afVersion_},
                 {kIdMcuVersion, mcuVersion_},
                 {kIdUsbVersion, usbVersion_},
                 {kIdVerifyCheck, verifyCheck_},
                 {kIdFilePath, filePath_},
                 {kIdUpgradeFile, upgradeFile_},
                 {kIdUpgrade, upgrade_}};
    for (const auto& [id, widget] : controls_) {
        widget->setObjectName(QString::number(id));
    }
    // The tab order follows the template.
    setTabOrder(deviceList_, verifyCheck_);
    setTabOrder(verifyCheck_, filePath_);
    setTabOrder(filePath_, upgradeFile_);
    setTabOrder(upgradeFile_, upgrade_);

    connect(deviceList_, &QComboBox::activated, this, [this](int) { OnDeviceSelChange(); });
    connect(upgradeFile_, &QPushButton::clicked, this, [this] { OnCommand(kIdUpgradeFile); });
    connect(upgrade_, &QPushButton::clicked, this, [this] { OnCommand(kIdUpgrade); });
}

void CCamFlashAgentDlg::SetTexts() {
    setWindowTitle(UiText(163) + QStringLiteral(" V1.3(Cypress)"));
    const std::pair<int, int> texts[] = {{kIdDevicesLabel, 165},
                                         {kIdCameraLabel, 139},
                                         {kIdAfLabel, 140},
                                         {kIdMcuLabel, 141},
                                         {kIdUsbLabel, 190}};
    for (const auto& [id, stringId] : texts) {
        static_cast<QLabel*>(controls_.at(id))->setText(UiText(stringId));
    }
    upgradeFile_->setText(UiText(164));
    upgrade_->setText(UiText(162));
    verifyCheck_->setText(UiText(173));
}

bool CCamFlashAgentDlg::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    setWindowIcon(icon_);
    SetTexts();

    deviceNotification_ = backend_.CreateHotplugMonitor();
    if (deviceNotification_ && deviceNotification_->NativeHandle() >= 0) {
        notifier_ = new QSocketNotifier(deviceNotification_->NativeHandle(),
                                        QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this,
                &CCamFlashAgentDlg::ReadHotplugEvents);
    }

    device_ = std::make_unique<CaptureVideo>(backend_);
    EnumerateDevices();
    if (deviceList_->count() > 0 && deviceList_->currentIndex() < 0) {
        deviceList_->setCurrentIndex(0);
        OnDeviceSelChange();
    }
    verifyCheck_->hide();
    deviceList_->setFocus();
    return true;
}

int CCamFlashAgentDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CCamFlashAgentDlg::EnumerateDevices() {
    const DeviceIdentity open = device_ ? device_->moniker() : DeviceIdentity{};
    DeviceTable table = DiscoverDevices(backend_, open);
    const QSignalBlocker block(deviceList_);
    deviceList_->clear();
    monikers_.clear();
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        deviceList_->insertItem(static_cast<int>(i), QString::fromStdString(table.entries[i].name));
        monikers_.push_back(table.entries[i].id);
    }
    deviceList_->setCurrentIndex(table.selected);
}

void CCamFlashAgentDlg::OnDeviceSelChange() {
    DeviceInfo info;
    const int i = deviceList_->currentIndex();
    ShowDeviceInfo(nullptr);
    if (upgradeRunning_) {
        return;  // the worker owns the camera until it ends
    }
    if (i < 0 || static_cast<std::size_t>(i) >= monikers_.size()) {
        return;  // nothing selected: nothing to open, the display stays cleared
    }
    const DeviceIdentity& id = monikers_[static_cast<std::size_t>(i)];
    const Status opened = device_->OpenDevice(&id);
    // The window shows no message box for a failed open; a missing access right is still worth
    // a word, since nothing else tells the user why the versions stay "-".
    const int err = ErrnoFromStatus(opened);
    const bool denied = opened < 0 && (err == EACCES || err == EPERM);
    const std::string reason = denied ? id.node + ": " + StatusMessage(opened) : std::string();
    deviceList_->setToolTip(QString::fromStdString(reason));
    if (denied) {
        std::fprintf(stderr, "CamFlashAgent: %s\n", reason.c_str());
    }
    if (opened < 0) {
        return;
    }
    device_->ReadDeviceInfo(&info);
    ShowDeviceInfo(&info);
    device_->deviceName = deviceList_->itemText(i).toStdString();
}

void CCamFlashAgentDlg::ShowDeviceInfo(const DeviceInfo* info) {
    if (info == nullptr) {
        for (QLabel* label : {cameraVersion_, afVersion_, mcuVersion_, usbVersion_}) {
            label->setText(QString::fromLatin1(kPlaceholder));
        }
        upgradeFile_->setEnabled(false);
        upgrade_->setEnabled(false);
    } else {
        usbVersion_->setText(VersionRowText(info->usbVersion, nullptr));
        cameraVersion_->setText(VersionRowText(info->cameraVersion, &info->cameraDate));
        afVersion_->setText(VersionRowText(info->afVersion, &info->afDate));
        mcuVersion_->setText(VersionRowText(info->mcuVersion, &info->mcuDate));
        upgradeFile_->setEnabled(true);
        upgrade_->setEnabled(true);
    }
    if (menuBar_ != nullptr) {
        for (QAction* action : menuBar_->findChildren<QAction*>()) {
            const int id = action->data().toInt();
            if (id == kCommandNameSetting || id == kCommandReboot || id == kCommandFactoryDefault) {
                action->setEnabled(info != nullptr);
            }
        }
    }
    filePath_->clear();
}

void CCamFlashAgentDlg::ReadHotplugEvents() {
    if (!deviceNotification_) {
        return;
    }
    for (const HotplugEvent& event : deviceNotification_->ReadEvents()) {
        OnDeviceChange(event);
    }
}

void CCamFlashAgentDlg::OnDeviceChange(const HotplugEvent& /*event*/) {
    // Every arrival and removal of a capture device rebuilds the list; the open camera is
    // neither closed nor reopened.
    EnumerateDevices();
}

bool CCamFlashAgentDlg::OnCommand(int id) {
    switch (id) {
        case kIdUpgradeFile:
            OnUpgradeFile();
            return true;
        case kIdUpgrade:
            OnUpgrade();
            return true;
        case kCommandNameSetting:
            if (!upgradeRunning_) {
                CDlgSetting dialog(device_.get(), this);
                dialog.exec();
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

void CCamFlashAgentDlg::DeviceCommand(int messageId, uint32_t selector) {
    if (!device_ || upgradeRunning_) {
        return;
    }
    const auto answer = ShowAppMessageBox(this, UiText(messageId), QMessageBox::Warning,
                                          QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok || !device_) {
        return;
    }
    // Not into the middle of another program's write to this camera.
    if (device_->LockWrites() == kStatusBusy) {
        ShowAppMessageBox(this, UiText(kStringCameraBusy), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    uint8_t value = 0;
    device_->ExtensionControl(selector, kSet, &value, 1);
    device_->UnlockWrites();
}

void CCamFlashAgentDlg::OnLanguageCommand(Language language) {
    if (upgradeRunning_) {
        return;  // closing now would leave the worker without its device object
    }
    if (language == Language::Chinese) {
        done(QDialog::Rejected);  // hides the window at once
    }
    // The window has no text for this, and the new copy comes up in the old language: say why.
    if (const Status written = WriteLanguageSetting(configPaths_, language); written < 0) {
        const int err = ErrnoFromStatus(written);
        std::fprintf(stderr, "CamFlashAgent: cannot save the language in %s: %s\n",
                     configPaths_.WriteTarget().c_str(),
                     err != 0 ? std::strerror(err) : StatusMessage(written).c_str());
    }
    if (launcher_) {
        launcher_(executable_);
    }
    done(QDialog::Rejected);
}

void CCamFlashAgentDlg::OnUpgradeDeviceLost() {
    ShowDeviceInfo(nullptr);
    const QString caption = UiText(CProcessDialog::kCaptionString);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != caption) {
            continue;
        }
        if (auto* progress = qobject_cast<CProcessDialog*>(window)) {
            progress->WindowProc(WM_UPGRADE_DEVICE_LOST, 0);
        }
        break;
    }
}

void CCamFlashAgentDlg::SetTimer(int id, int milliseconds) {
    KillTimer(id);
    timers_[id] = startTimer(milliseconds);
}

void CCamFlashAgentDlg::KillTimer(int id) {
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
        killTimer(it->second);
        timers_.erase(it);
    }
}

void CCamFlashAgentDlg::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : timers_) {
        if (qtId == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void CCamFlashAgentDlg::OnTimer(int id) {
    if (id != kTimerReboot) {
        return;
    }
    if (upgradeRunning_) {
        return;  // the timer keeps running; the reboot follows once the worker has ended
    }
    KillTimer(kTimerReboot);
    if (device_) {
        uint8_t value = 0;
        device_->ExtensionControl(kSelectorReboot, kSet, &value, 1);
        device_->CloseDevice();
        ShowDeviceInfo(nullptr);
    }
}

void CCamFlashAgentDlg::OnUpgradeFile() {
    filePath_->clear();
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("QVX Files(*.img)"));
    // Qt's own dialog, so that it speaks the interface language rather than the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        filePath_->setText(dialog.selectedFiles().constFirst());
    }
}

void CCamFlashAgentDlg::OnUpgrade() {
    if (upgradeRunning_) {
        return;
    }
    const QString path = filePath_->text();
    if (path.isEmpty()) {
        ShowAppMessageBox(this, UiText(kStringSelectFile), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) {
        ShowAppMessageBox(this, UiText(kStringFileMissing), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }

    // One writer per camera: when another program is writing to it, say so and send nothing.
    if (device_->LockWrites() == kStatusBusy) {
        ShowAppMessageBox(this, UiText(kStringCameraBusy), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }

    std::shared_ptr<UpgradeRunner> worker;
    upgradeRunning_ = true;
    {
        CProcessDialog dialog(this);
        dialog.icon = icon_;
        dialog.UpgradeMode = kUpgradeModeEeprom;
        dialog.filePath = path;
        dialog.device = device_.get();
        dialog.exec();
        worker = dialog.worker();
    }
    // The dialog can be ended while its worker still writes to the camera. Keep this window
    // painted but out of reach until the worker is done; its late reports are dropped meanwhile.
    if (worker && worker->running()) {
        setEnabled(false);
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!worker->running()) {
                loop.quit();
            }
        });
        poll.start(20);
        if (worker->running()) {
            loop.exec();
        }
        setEnabled(true);
    }
    worker.reset();
    device_->UnlockWrites();
    upgradeRunning_ = false;
}

void CCamFlashAgentDlg::AttachMenu(int menuId) {
    const MenuResource* resource = LoadMenu(menuId, InterfaceLanguage());
    if (resource == nullptr) {
        return;
    }
    if (menuBar_ == nullptr) {
        menuBar_ = new QMenuBar(this);
        layout()->setMenuBar(menuBar_);
    }
    menuBar_->clear();
    for (const PopupResource& popup : resource->popups) {
        QMenu* menu = menuBar_->addMenu(QString::fromUtf8(popup.text));
        for (const MenuItemResource& item : popup.items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setData(item.id);
            action->setEnabled(!item.inactive);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
}

QWidget* CCamFlashAgentDlg::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CCamFlashAgentDlg::accept() {
    // IDOK never closes the main window.
}

void CCamFlashAgentDlg::reject() {
    if (upgradeRunning_) {
        return;  // the device object must outlive the worker
    }
    QDialog::reject();
}

void CCamFlashAgentDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // Escape never closes the window
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace camflash
