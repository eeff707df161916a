#include "upgrade/ui/DesktopHistory.h"

#include <cstdio>

#include "history/History.h"
#include "platform/ProgramVersion.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRun.h"

namespace camflash {

const char* UploadProtocolName(int32_t upgradeMode) {
    switch (upgradeMode) {
        case kUpgradeModeEeprom:
            return "eeprom";
        case kUpgradeModeBlock:
            return "block";
        default:
            return "packet";  // any other mode runs the packet upload
    }
}

void AppendDesktopWrite(HistoryEntry entry, const UpgradeOutcome& outcome, double seconds) {
    entry.program = "CamFlashAgent";
    entry.programVersion = ProgramVersion();
    // As camflash's results name them: the desktop program does not wait for the camera, so a
    // write is a success or a failure.
    entry.result = outcome.result == UpgradeResult::Success ? "success" : "failure";
    entry.status = outcome.status;
    entry.seconds = seconds;
    std::string error;
    if (!History::ForUser().Append(std::move(entry), &error)) {
        std::fprintf(stderr, "CamFlashAgent: history: %s\n", error.c_str());
    }
}

}  // namespace camflash
