#include "ui/qt/CCamFlashAgentDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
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

#include "device/HotplugMonitor.h"
#include "res/DialogTemplates.h"
#include "res/MenuResources.h"
#include "res/StringTable.h"
#include "res/qt/AppIcon.h"
#include "res/qt/AppMessageBox.h"
#include "res/qt/TemplateLayout.h"
#include "res/qt/UiText.h"
#include "ui/settings/qt/CDlgSetting.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/ui/qt/CProcessDialog.h"

namespace camflash {
namespace {

QLabel* MakeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(QString::fromLatin1(kPlaceholder));
    return label;
}

}  // namespace

// The presenter receives this view before any control exists. That works because its constructor
// only stores the reference; the first calls back into the view come from OnInitDialog, after
// BuildControls has run.
CCamFlashAgentDlg::CCamFlashAgentDlg(DeviceBackend& backend, ConfigPaths configPaths,
                                     QString executable, Launcher launcher, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      executable_(std::move(executable)),
      launcher_(std::move(launcher)),
      // The icon the desktop files install, else the copy built into the program.
      icon_(AppIcon()),
      presenter_(*this, backend, std::move(configPaths)) {
    setObjectName(QStringLiteral("CCamFlashAgentDlg"));
    BuildControls();
}

// As a child object the notifier would otherwise be deleted by the base class destructor, after
// presenter_ and the monitor whose handle it watches are already gone.
CCamFlashAgentDlg::~CCamFlashAgentDlg() {
    delete notifier_;  // before the presenter's hot-plug source
    notifier_ = nullptr;
}

// Creates each widget, enters it in controls_ under its template id and hands it to the layout. A
// widget left out of controls_ would be neither placed nor reachable through Control.
void CCamFlashAgentDlg::BuildControls() {
    auto* layout = new TemplateLayout(this, *FindDialogTemplate(kTemplateMain));
    deviceList_ = new QComboBox(this);
    controls_ = {{kIdDevicesLabel, MakeLabel(this)}, {kIdDeviceList, deviceList_}};
    const std::pair<int, int> rows[] = {{kIdCameraLabel, kIdCameraVersion},
                                        {kIdAfLabel, kIdAfVersion},
                                        {kIdMcuLabel, kIdMcuVersion},
                                        {kIdUsbLabel, kIdUsbVersion}};
    for (const auto& [label, value] : rows) {
        controls_[label] = MakeLabel(this);
        controls_[value] = MakeLabel(this);
        // Ties each version to its row for screen readers (SetControlText describes it).
        static_cast<QLabel*>(controls_[label])->setBuddy(controls_[value]);
    }
    static_cast<QLabel*>(controls_[kIdDevicesLabel])->setBuddy(deviceList_);

    auto* verifyCheck = new QCheckBox(this);
    filePath_ = new QLineEdit(this);
    filePath_->setReadOnly(true);
    auto* upgradeFile = new QPushButton(this);
    auto* upgrade = new QPushButton(this);
    // Both buttons start disabled; the presenter's ShowDeviceInfo enables them once a camera has
    // been opened.
    upgradeFile->setEnabled(false);
    upgradeFile->setAutoDefault(false);
    upgrade->setEnabled(false);
    // As the default button, this one is clicked by Enter; autoDefault is off for the file button
    // so that focus there does not take over that role.
    upgrade->setDefault(true);
    controls_[kIdVerifyCheck] = verifyCheck;
    controls_[kIdFilePath] = filePath_;
    controls_[kIdUpgradeFile] = upgradeFile;
    controls_[kIdUpgrade] = upgrade;
    for (const auto& [id, widget] : controls_) {
        layout->Add(id, widget);
    }

    for (const auto& [id, widget] : controls_) {
        widget->setObjectName(QString::number(id));
    }
    // The tab order follows the template.
    setTabOrder(deviceList_, verifyCheck);
    setTabOrder(verifyCheck, filePath_);
    setTabOrder(filePath_, upgradeFile);
    setTabOrder(upgradeFile, upgrade);

    // The activated signal comes from the user's choice only, not from setCurrentIndex. The
    // presenter therefore calls its own OnDeviceSelChange after SelectDevice, and the camera is
    // opened once.
    connect(deviceList_, &QComboBox::activated, this, [this](int) { OnDeviceSelChange(); });
    connect(upgradeFile, &QPushButton::clicked, this, [this] { OnCommand(kIdUpgradeFile); });
    connect(upgrade, &QPushButton::clicked, this, [this] { OnCommand(kIdUpgrade); });
}

bool CCamFlashAgentDlg::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    setWindowIcon(icon_);
    filePath_->setAccessibleName(UiText(kStringFilePathName));
    // This must come before the monitor is asked for, since the presenter creates it here. A null
    // monitor or a negative handle means there is nothing to watch, and the window works without
    // hot-plug refills.
    presenter_.OnInitDialog();
    HotplugMonitor* monitor = presenter_.hotplugMonitor();
    if (monitor != nullptr && monitor->NativeHandle() >= 0) {
        notifier_ = new QSocketNotifier(monitor->NativeHandle(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this,
                &CCamFlashAgentDlg::ReadHotplugEvents);
    }
    deviceList_->setFocus();
    return true;
}

int CCamFlashAgentDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// ReadEvents is called once, in the loop's initialiser, and its count drives the loop: three
// events give three OnDeviceChange calls. What the events contain is not used, as the presenter
// rebuilds the whole list each time.
void CCamFlashAgentDlg::ReadHotplugEvents() {
    if (HotplugMonitor* monitor = presenter_.hotplugMonitor()) {
        for (std::size_t n = monitor->ReadEvents().size(); n > 0; --n) {
            presenter_.OnDeviceChange();
        }
    }
}

// Takes the way round through the presenter, which clears the version display and then passes the
// message back to SendToProgress if the progress window is up.
void CCamFlashAgentDlg::OnUpgradeDeviceLost() {
    presenter_.WindowProc(WM_UPGRADE_DEVICE_LOST, 0);
}

void CCamFlashAgentDlg::SetCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

// Chooses the setter by the widget's real type; an unknown id gives a null control, fails every
// cast and changes nothing. Setting a row's label also updates its buddy: the text of
// kIdCameraLabel becomes the accessible description of kIdCameraVersion. The device list's label
// has a combo box as buddy, so that step is skipped.
void CCamFlashAgentDlg::SetControlText(int controlId, const std::string& text) {
    QWidget* control = Control(controlId);
    const QString value = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(value);
        // A version value reads as itself, described by its row's label.
        if (auto* version = qobject_cast<QLabel*>(label->buddy())) {
            version->setAccessibleDescription(label->text());
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    }
}

void CCamFlashAgentDlg::SetToolTip(int controlId, const std::string& text) {
    if (QWidget* control = Control(controlId)) {
        control->setToolTip(QString::fromStdString(text));
    }
}

void CCamFlashAgentDlg::ShowControl(int controlId, bool shown) {
    if (QWidget* control = Control(controlId)) {
        control->setVisible(shown);
    }
}

void CCamFlashAgentDlg::EnableControl(int controlId, bool enabled) {
    if (QWidget* control = Control(controlId)) {
        control->setEnabled(enabled);
    }
}

// Matches actions by the id AttachMenu stored in their data. The validity test matters because
// actions without data, such as those that open a popup, would otherwise convert to 0.
void CCamFlashAgentDlg::EnableCommand(int commandId, bool enabled) {
    if (menuBar_ == nullptr) {
        return;
    }
    for (QAction* action : menuBar_->findChildren<QAction*>()) {
        if (action->data().isValid() && action->data().toInt() == commandId) {
            action->setEnabled(enabled);
        }
    }
}

// A combo box selects its first item by itself when filled from empty, so the index is set
// explicitly afterwards; -1 leaves no row selected. Signals are blocked so that the refill is not
// noticed as a change of selection.
void CCamFlashAgentDlg::SetDeviceRows(const std::vector<std::string>& names, int selected) {
    const QSignalBlocker block(deviceList_);
    deviceList_->clear();
    for (const std::string& name : names) {
        deviceList_->addItem(QString::fromStdString(name));
    }
    deviceList_->setCurrentIndex(selected);
}

void CCamFlashAgentDlg::SelectDevice(int row) {
    deviceList_->setCurrentIndex(row);
}

int CCamFlashAgentDlg::SelectedDevice() const {
    return deviceList_->currentIndex();
}

std::string CCamFlashAgentDlg::FilePath() const {
    return filePath_->text().toStdString();
}

void CCamFlashAgentDlg::SetFilePath(const std::string& path) {
    filePath_->setText(QString::fromStdString(path));
}

bool CCamFlashAgentDlg::ShowMessage(int stringId, Buttons buttons) {
    if (buttons == Buttons::YesNo)
        return ShowAppMessageBox(this, UiText(stringId), QMessageBox::Question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    const auto shown = buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                    : QMessageBox::StandardButtons(QMessageBox::Ok);
    return ShowAppMessageBox(this, UiText(stringId), QMessageBox::Warning, shown) ==
           QMessageBox::Ok;
}

bool CCamFlashAgentDlg::ShowMessageText(int, const std::string& text, Buttons buttons) {
    const QString shown = QString::fromStdString(text);
    if (buttons == Buttons::YesNo)
        return ShowAppMessageBox(this, shown, QMessageBox::Question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    const auto answers = buttons == Buttons::OkCancel
                             ? QMessageBox::Ok | QMessageBox::Cancel
                             : QMessageBox::StandardButtons(QMessageBox::Ok);
    return ShowAppMessageBox(this, shown, QMessageBox::Warning, answers) == QMessageBox::Ok;
}

std::optional<std::string> CCamFlashAgentDlg::ChooseFile() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("QVX Files(*.img)"), UiText(kStringPackageFilter)});
    // Qt's own dialog, so that it speaks the interface language rather than the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

// The window's timer id and the one Qt hands out are different numbers, and timers_ maps the first
// to the second. Killing the old timer first keeps one Qt timer per id; a replaced one would
// otherwise go on firing without an entry.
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
            // The handler may kill its timer and so erase the entry this loop stands on; returning
            // at once avoids using the iterator again.
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

std::shared_ptr<UpgradeRunner> CCamFlashAgentDlg::RunProgress(const UpgradeRequest& request) {
    CProcessDialog dialog(this);
    dialog.icon = icon_;
    dialog.UpgradeMode = request.mode;
    dialog.filePath = QString::fromStdString(request.filePath);
    dialog.device = request.device;
    dialog.image = request.image;
    dialog.imageName = request.imageName;
    dialog.record = request.record;
    progress_ = &dialog;
    dialog.exec();
    progress_ = nullptr;
    return dialog.worker();
}

void CCamFlashAgentDlg::SendToProgress(uint32_t message, uint32_t wParam) {
    if (progress_ != nullptr) {
        progress_->WindowProc(message, wParam);
    }
}

void CCamFlashAgentDlg::RunNameDialog(CaptureVideo* device) {
    CDlgSetting dialog(device, this);
    dialog.exec();
}

// Polls every 20 ms in a nested event loop, which keeps the window painted. Timers and hot-plug
// events still arrive here, and the presenter's upgradeRunning_ checks keep them away from the
// camera. If the worker ends just before the loop starts, the next poll stops it.
void CCamFlashAgentDlg::WaitForWorker(const UpgradeRunner& worker) {
    // Painted but out of reach; the worker's late reports are dropped meanwhile.
    setEnabled(false);
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!worker.running()) {
            loop.quit();
        }
    });
    poll.start(20);
    if (worker.running()) {
        loop.exec();
    }
    setEnabled(true);
}

bool CCamFlashAgentDlg::StartNewCopy() {
    // Without a launcher the result is false and nothing is started.
    return launcher_ && launcher_(executable_);
}

// Calls done directly and so bypasses the CanClose check in reject; callers must make sure that no
// worker is running.
void CCamFlashAgentDlg::EndDialog() {
    done(QDialog::Rejected);
}

// Builds the menu in the current interface language, replacing the bar's earlier entries. Items
// start with the resource's own enabled state, and EnableCommand reaches only actions that already
// exist, so a menu attached later keeps that state until the presenter next updates its commands.
// An unknown menu leaves the bar as it was.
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

// Qt's close event also ends up here, so the close box does nothing while an upgrade is running.
void CCamFlashAgentDlg::reject() {
    if (presenter_.CanClose()) {  // the device object must outlive the worker
        QDialog::reject();
    }
}

// QDialog would turn Escape into reject, so the key is consumed before it gets there; other keys
// keep their usual handling.
void CCamFlashAgentDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // Escape never closes the window
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace camflash
