// The main window's check of a file to write before the progress window opens: a firmware
// package must be sound, trusted and for the open camera's model; with trusted keys installed
// a raw image is refused.
#include <optional>
#include <string>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/UsbId.h"
#include "package/TrustPolicy.h"
#include "res/InterfaceLanguage.h"
#include "res/StringTable.h"
#include "ui/MainDialogPresenter.h"
#include "upgrade/FirmwareFile.h"

namespace camflash {
namespace {

using View = MainDialogView;

// String `id` in the interface language with "%1", "%2", ... replaced by `values`, then each
// of `reasons` on a line of its own (they are the core's words, as camflash prints them).
std::string Compose(int id, const std::vector<std::string>& values,
                    const std::vector<std::string>& reasons = {}) {
    std::string text = InterfaceText(id);
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string mark = "%" + std::to_string(i + 1);
        for (size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + values[i].size())) {
            text.replace(at, mark.size(), values[i]);
        }
    }
    for (const std::string& reason : reasons) {
        text += '\n' + reason;
    }
    return text;
}

}  // namespace

bool MainDialogPresenter::CheckFileToWrite(const std::string& path, View::UpgradeRequest& request) {
    const auto refuse = [this](int stringId, const std::string& text) {
        view_.ShowMessageText(stringId, text, View::Buttons::Ok);
        return false;
    };
    // Read at each upgrade: keys installed or removed while the window is open count at once.
    TrustedKeys keys;
    if (const PackageResult loaded = LoadTrustedKeys(TrustedKeysFolder(), keys); !loaded.ok()) {
        return refuse(kStringTrustedKeysUnusable,
                      Compose(kStringTrustedKeysUnusable, {}, {loaded.reason}));
    }
    FirmwareFile file = ReadFirmwareFile(path, keys);
    if (!file.isPackage) {
        // A raw image goes on as it always has: one that cannot be read or is no boot image
        // fails in the progress window. Only the policy stops it here.
        if (file.contents.result != ImageFileContents::Result::CannotOpen && !file.trust.accepted) {
            return refuse(kStringSignedPackagesOnly,
                          Compose(kStringSignedPackagesOnly, {keys.folder}));
        }
        request.image = file.image;
        request.imageName = file.imageName;
        return true;
    }
    if (!file.opened.ok() || !file.verdict.accepted()) {
        if (file.opened.ok() && file.verdict.status == kPackageUntrusted) {
            // The text names the folder already; the policy's own headline would repeat it.
            std::vector<std::string> reasons;
            for (const std::string& reason : file.refusals()) {
                if (reason != PolicyHeadline(keys.folder)) reasons.push_back(reason);
            }
            return refuse(kStringPackageNotTrusted,
                          Compose(kStringPackageNotTrusted, {keys.folder}, reasons));
        }
        return refuse(kStringPackageRefused, Compose(kStringPackageRefused, {}, file.refusals()));
    }
    const Manifest& manifest = file.package.manifest;
    if (!FitsOpenCamera(manifest)) {
        return false;
    }
    request.image = file.image;
    request.imageName = file.imageName;
    if (request.record)
        RecordPackage(*request.record, path, manifest.id, manifest.version, file.signedBy());
    return true;
}

bool MainDialogPresenter::FitsOpenCamera(const Manifest& manifest) {
    const DeviceIdentity& camera = device_->moniker();
    // The version on display is the one the camera reported when it was opened.
    std::optional<std::string> usbVersion;
    if (shown_ && !shown_->usbVersion.empty() && shown_->usbVersion != kPlaceholder) {
        usbVersion = shown_->usbVersion;
    }
    PackageFit fit = FitPackageToCamera(manifest, camera, usbVersion, {});
    // The same release again, or an older one: written only when the user says so.
    if (fit == PackageFit::Current || fit == PackageFit::Newer) {
        const std::string question =
            fit == PackageFit::Current
                ? Compose(kStringPackageCurrent, {manifest.version})
                : Compose(kStringPackageOlder,
                          {usbVersion.value_or(kPlaceholder), manifest.version});
        if (!view_.ShowMessageText(
                fit == PackageFit::Current ? kStringPackageCurrent : kStringPackageOlder, question,
                View::Buttons::YesNo)) {
            return false;
        }
        fit = FitPackageToCamera(manifest, camera, usbVersion, {true, true});
    }
    int refusal = 0;
    std::string text;
    switch (fit) {
        case PackageFit::Write:
            return true;
        case PackageFit::OtherModel:
            refusal = kStringPackageOtherModel;
            text = Compose(refusal, {UsbIdText(camera.vendorId, camera.productId)});
            break;
        case PackageFit::UnknownModel:
            refusal = kStringPackageUnknownModel;
            text = Compose(refusal, {});
            break;
        case PackageFit::UnmetRequirement:
        case PackageFit::Current:  // not after the answer above; refused all the same
        case PackageFit::Newer:
            refusal = kStringPackageUnmetRequirement;
            text = Compose(refusal, {manifest.requiresVersion, usbVersion.value_or(kPlaceholder)});
            break;
    }
    view_.ShowMessageText(refusal, text, View::Buttons::Ok);
    return false;
}

}  // namespace camflash
