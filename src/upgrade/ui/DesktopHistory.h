#pragma once

#include <cstdint>
#include <string>

#include "history/HistoryEntry.h"

namespace camflash {

struct UpgradeOutcome;

// Completes the desktop program's history line of one write (`entry` holds the camera, the
// versions shown before and the image) with the program and how the run ended, and appends it
// to the user's history. A history that cannot be written is told on stderr and changes
// nothing else.
void AppendDesktopWrite(HistoryEntry entry, const UpgradeOutcome& outcome, double seconds);

}  // namespace camflash
