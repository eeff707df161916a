#include "upgrade/ui/DesktopHistory.h"

#include <cstdio>

#include "history/History.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRun.h"

namespace camflash {

void AppendDesktopWrite(HistoryEntry entry, const UpgradeOutcome& outcome, double seconds) {
    // As camflash's results name them: the desktop program does not wait for the camera, so a
    // write is a success or a failure.
    RecordOutcome(entry, "CamFlashAgent",
                  outcome.result == UpgradeResult::Success ? "success" : "failure", outcome.status,
                  seconds);
    std::string error;
    if (!History::ForUser().Append(std::move(entry), &error)) {
        std::fprintf(stderr, "CamFlashAgent: history: %s\n", error.c_str());
    }
}

}  // namespace camflash
