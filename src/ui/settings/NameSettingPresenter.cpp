/*
 * Fills the name dialog and carries names between its two fields and the camera, touching the
 * window only through the view. OnInitDialog sets the texts and ends in OnQuery, which OnOk also
 * runs. OnSetName takes the other direction: it checks the field's text, takes the camera's write
 * lock, sends the encoded name and reports the outcome. Without a device the texts still appear,
 * but nothing is read or written.
 */
#include "ui/settings/NameSettingPresenter.h"

#include <cstdint>
#include <string>

#include "device/CameraName.h"
#include "device/CaptureVideo.h"
#include "device/DeviceInfo.h"
#include "device/ExtensionUnit.h"
#include "res/StringTable.h"
#include "ui/settings/NameSettingView.h"

namespace camflash {

NameSettingPresenter::NameSettingPresenter(NameSettingView& view, CaptureVideo* device)
    : view_(view), device_(device) {}

bool NameSettingPresenter::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    view_.SetText(kIdCaption, kStringCaption);
    view_.SetText(kIdUvcLabel, kStringUvcName);
    view_.SetText(kIdUacLabel, kStringUacName);
    view_.SetText(kIdSetUvc, kStringSet);
    view_.SetText(kIdSetUac, kStringSet);
    view_.SetText(kIdQuery, kStringQuery);
    OnQuery();
    return true;
}

void NameSettingPresenter::OnQuery() {
    if (device_ == nullptr) {
        return;
    }
    // One buffer for both reads, as the camera's answers may be shorter than the buffer.
    uint8_t buffer[kNameGetLength] = {};
    if (device_->NameControl(kSelectorUvcName, kGet, buffer, kNameGetLength) >= 0) {
        view_.SetName(kIdUvcName, DecodeDeviceText(buffer, kNameGetLength));
    }
    if (device_->NameControl(kSelectorUacName, kGet, buffer, kNameGetLength) >= 0) {
        view_.SetName(kIdUacName, DecodeDeviceText(buffer, kNameGetLength));
    }
}

// Any id other than kIdSetUvc is taken as the audio row. A successful write does not read the name
// back, so the field keeps the typed text until the next query.
void NameSettingPresenter::OnSetName(int buttonId) {
    if (device_ == nullptr) {
        return;
    }
    const bool uvc = buttonId == kIdSetUvc;
    const std::string name = view_.Name(uvc ? kIdUvcName : kIdUacName);
    if (CheckCameraName(name) != NameCheck::Ok) {
        view_.ShowMessage(kStringNameTooLong);
        return;
    }
    // Not into the middle of another program's write to this camera.
    if (device_->LockWrites() == kStatusBusy) {
        view_.ShowMessage(kStringCameraBusy);
        return;
    }
    auto record = EncodeCameraName(name);
    const Status result = device_->NameControl(uvc ? kSelectorUvcName : kSelectorUacName, kSet,
                                               record.data(), kNameSetLength);
    // Released before the message, so that the lock is not held while a box waits for the user.
    device_->UnlockWrites();
    view_.ShowMessage(result >= 0 ? kStringNameSet : kStringNameSetFailed);
}

void NameSettingPresenter::OnOk() {
    OnQuery();
}

}  // namespace camflash
