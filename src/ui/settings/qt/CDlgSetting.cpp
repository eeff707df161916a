#include "ui/settings/qt/CDlgSetting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "res/qt/AppMessageBox.h"
#include "device/CameraName.h"
#include "device/CaptureVideo.h"
#include "device/DeviceInfo.h"
#include "device/ExtensionUnit.h"
#include "res/qt/UiText.h"

namespace camflash {
namespace {

constexpr int kStringTooLong = 179;
constexpr int kStringSetOk = 180;
constexpr int kStringCaption = 181;
constexpr int kStringSet = 182;
constexpr int kStringQuery = 183;
constexpr int kStringUvcName = 184;
constexpr int kStringUacName = 185;
constexpr int kStringSetFailed = 186;

}  // namespace

CDlgSetting::CDlgSetting(CaptureVideo* device, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      device_(device) {
    setObjectName(QStringLiteral("CDlgSetting"));
    auto* uvcLabel = new QLabel(this);
    auto* uacLabel = new QLabel(this);
    uvcName_ = new QLineEdit(this);
    uacName_ = new QLineEdit(this);
    uvcName_->setMinimumWidth(220);
    uacName_->setMinimumWidth(220);
    auto* setUvc = new QPushButton(this);
    auto* setUac = new QPushButton(this);
    auto* query = new QPushButton(this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->hide();
    query->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(uvcLabel, 0, 0);
    grid->addWidget(uvcName_, 0, 1);
    grid->addWidget(setUvc, 0, 2);
    grid->addWidget(uacLabel, 1, 0);
    grid->addWidget(uacName_, 1, 1);
    grid->addWidget(setUac, 1, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addWidget(query);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    controls_ = {{kIdUvcLabel, uvcLabel}, {kIdUacLabel, uacLabel}, {kIdUvcName, uvcName_},
                 {kIdUacName, uacName_},  {kIdSetUvc, setUvc},     {kIdSetUac, setUac},
                 {kIdQuery, query},       {kIdCancel, cancel}};
    for (const auto& [id, widget] : controls_) {
        widget->setObjectName(QString::number(id));
    }
    connect(setUvc, &QPushButton::clicked, this, [this] { OnSetName(kIdSetUvc); });
    connect(setUac, &QPushButton::clicked, this, [this] { OnSetName(kIdSetUac); });
    connect(query, &QPushButton::clicked, this, &CDlgSetting::OnQuery);
    connect(cancel, &QPushButton::clicked, this, &CDlgSetting::reject);
}

bool CDlgSetting::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    setWindowTitle(UiText(kStringCaption));
    static_cast<QLabel*>(controls_.at(kIdUvcLabel))->setText(UiText(kStringUvcName));
    static_cast<QLabel*>(controls_.at(kIdUacLabel))->setText(UiText(kStringUacName));
    static_cast<QPushButton*>(controls_.at(kIdSetUvc))->setText(UiText(kStringSet));
    static_cast<QPushButton*>(controls_.at(kIdSetUac))->setText(UiText(kStringSet));
    static_cast<QPushButton*>(controls_.at(kIdQuery))->setText(UiText(kStringQuery));
    OnQuery();
    return true;
}

int CDlgSetting::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CDlgSetting::OnQuery() {
    if (device_ == nullptr) {
        return;
    }
    // One buffer for both reads, as the camera's answers may be shorter than the buffer.
    uint8_t buffer[kNameGetLength] = {};
    if (device_->NameControl(kSelectorUvcName, kGet, buffer, kNameGetLength) >= 0) {
        uvcName_->setText(QString::fromStdString(DecodeDeviceText(buffer, kNameGetLength)));
    }
    if (device_->NameControl(kSelectorUacName, kGet, buffer, kNameGetLength) >= 0) {
        uacName_->setText(QString::fromStdString(DecodeDeviceText(buffer, kNameGetLength)));
    }
}

void CDlgSetting::OnSetName(int buttonId) {
    if (device_ == nullptr) {
        return;
    }
    const bool uvc = buttonId == kIdSetUvc;
    const std::string name = (uvc ? uvcName_ : uacName_)->text().toStdString();
    if (CheckCameraName(name) != NameCheck::Ok) {
        ShowMessage(kStringTooLong);
        return;
    }
    // Not into the middle of another program's write to this camera.
    if (device_->LockWrites() == kStatusBusy) {
        ShowMessage(kStringCameraBusy);
        return;
    }
    auto record = EncodeCameraName(name);
    const Status result = device_->NameControl(uvc ? kSelectorUvcName : kSelectorUacName, kSet,
                                               record.data(), kNameSetLength);
    device_->UnlockWrites();
    ShowMessage(result >= 0 ? kStringSetOk : kStringSetFailed);
}

void CDlgSetting::ShowMessage(int stringId) {
    ShowAppMessageBox(this, UiText(stringId), QMessageBox::NoIcon, QMessageBox::Ok);
}

QWidget* CDlgSetting::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CDlgSetting::accept() {
    OnQuery();
}

}  // namespace camflash
