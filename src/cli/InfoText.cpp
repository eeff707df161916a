/*
 * Turns camera readings that are already at hand into text rows and JSON members for display. Rows
 * take their value from helpers such as VersionRow and their layout from InfoRow, so columns line
 * up; the JSON setters add to an entry the caller owns. Unknown values become "-", except USB ids,
 * which JSON leaves out.
 */
#include "cli/InfoText.h"

#include "cli/CliTextIds.h"
#include "device/UsbId.h"

namespace camflash {

std::string VersionRow(const std::string& version, const std::string* date) {
    if (version.empty() || version == "-") return "-";
    // Version "1.2" gives "V1.2" with a null `date`, "V1.2 -" with an empty one.
    return "V" + version + (date ? " " + (date->empty() ? std::string("-") : *date) : "");
}

std::string InfoRow(const std::string& label, const std::string& value) {
    std::string row = "    " + label;
    // The test keeps the unsigned subtraction from wrapping; a longer label is not cut and moves
    // its value right.
    if (label.size() < 16) row.append(16 - label.size(), ' ');
    return row + " " + value;
}

std::vector<std::string> VersionRows(Language language, const DeviceInfo& info,
                                     const DeviceInfo& status) {
    auto row = [language](int labelId, const std::string& value) {
        const char* label = LoadString(labelId, language);
        return InfoRow(label ? label : "", value);
    };
    return {row(kTextUsbVersion, VersionRow(info.usbVersion, nullptr)),
            row(kTextCameraVersion, VersionRow(status.cameraVersion, &status.cameraDate)),
            row(kTextAfVersion, VersionRow(status.afVersion, &status.afDate)),
            row(kTextMcuVersion, VersionRow(status.mcuVersion, &status.mcuDate))};
}

std::string Field(const std::string& s) {
    return s.empty() ? "-" : s;
}

std::string UsbIdField(const DeviceIdentity& id) {
    return id.hasUsbId() ? UsbIdText(id.vendorId, id.productId) : "-";
}

void SetUsbIdFields(JsonValue& entry, const DeviceIdentity& id) {
    if (!id.hasUsbId()) return;
    entry.Set("vendorId", UsbIdHex(id.vendorId)).Set("productId", UsbIdHex(id.productId));
}

void SetVersionFields(JsonValue& entry, const DeviceInfo& status) {
    entry.Set("cameraVersion", Field(status.cameraVersion))
        .Set("cameraDate", Field(status.cameraDate))
        .Set("afVersion", Field(status.afVersion))
        .Set("afDate", Field(status.afDate))
        .Set("mcuVersion", Field(status.mcuVersion))
        .Set("mcuDate", Field(status.mcuDate));
}

}  // namespace camflash
