#include "cli/FirmwareInput.h"

#include "history/HistoryEntry.h"

namespace camflash {

int LoadFirmwareInput(CliSession& s, const std::string& path, FirmwareInput& out) {
    const PackageResult loaded = LoadTrustedKeys(TrustedKeysFolder(), out.keys);
    if (!loaded.ok()) return s.console().Fail(kExitUsage, loaded.reason);
    out.file = ReadFirmwareFile(path, out.keys);
    return CliSession::kContinue;
}

std::string FirmwareRefusalText(const FirmwareInput& input) {
    std::string text;
    for (const std::string& why : input.file.refusals()) text += (text.empty() ? "" : "; ") + why;
    return text;
}

int RefuseFirmware(CliSession& s, const std::string& path, const FirmwareInput& input) {
    if (!input.file.readOk() || input.file.accepted()) return CliSession::kContinue;
    return s.console().Fail(
        kExitImageRejected,
        "image rejected: " + path + ": " + FirmwareRefusalText(input) + "; nothing was sent");
}

JsonValue PackageSummaryJson(const std::string& path, const FirmwareFile& file) {
    if (!file.isPackage || !file.opened.ok()) return JsonValue();
    JsonValue json = JsonValue::Object()
                         .Set("file", FileNameOf(path))
                         .Set("manifestId", file.package.manifest.id)
                         .Set("release", file.package.manifest.version);
    if (!file.signedBy().empty()) json.Set("signedBy", file.signedBy());
    return json;
}

}  // namespace camflash
