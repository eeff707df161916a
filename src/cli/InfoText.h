#pragma once

#include <string>

namespace camflash {

// A version as `info` (and the main window) shows it: "-" when unknown, else "V" + version,
// followed by " " + date when a date is given ("-" for an unknown one).
std::string VersionRow(const std::string& version, const std::string* date);
// One labelled row of `info`: indented by four, the label padded to 16 columns.
std::string InfoRow(const std::string& label, const std::string& value);

}  // namespace camflash
