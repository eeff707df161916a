#pragma once

#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/DeviceInfo.h"
#include "json/JsonValue.h"
#include "res/StringTable.h"

namespace camflash {

// A version as `info` (and the main window) shows it: "-" when unknown, else "V" + version,
// followed by " " + date when a date is given ("-" for an unknown one).
std::string VersionRow(const std::string& version, const std::string* date);
// One labelled row of `info`: indented by four, the label padded to 16 columns.
std::string InfoRow(const std::string& label, const std::string& value);
// The USB, camera, AF and MCU version rows of `info` (and of the report), labelled in
// `language`.
std::vector<std::string> VersionRows(Language language, const DeviceInfo& info,
                                     const DeviceInfo& status);
// A record field as the output shows it: "-" also for a field no read has filled.
std::string Field(const std::string& s);
// The camera's USB vendor and product id as the text output shows them ("1209:0001"); "-" when
// the backend could not tell.
std::string UsbIdField(const DeviceIdentity& id);
// The ids in JSON: "vendorId" and "productId", four lower-case hex digits each; both left out
// when the backend could not tell.
void SetUsbIdFields(JsonValue& entry, const DeviceIdentity& id);
// The camera, AF and MCU versions and dates of a status reading, as `info` and `check` give
// them in JSON.
void SetVersionFields(JsonValue& entry, const DeviceInfo& status);

}  // namespace camflash
