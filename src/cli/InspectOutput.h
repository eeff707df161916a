#pragma once

#include <string>

#include "cli/CliConsole.h"
#include "cli/JsonValue.h"
#include "fx3/BootImageReport.h"

namespace camflash {

// The inspect report as camflash shows it, shared by inspect and by flash's image check.
JsonValue InspectReportJson(const BootImageReport& report);
void PrintInspectReport(CliConsole& console, const std::string& file,
                        const BootImageReport& report);

}  // namespace camflash
