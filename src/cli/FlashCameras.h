#pragma once

#include <chrono>
#include <vector>

#include "cli/CliSession.h"
#include "cli/CommandOptions.h"
#include "upgrade/FirmwareFile.h"
#include "upgrade/ImageFile.h"

namespace camflash {

// flash on the listed cameras at `positions` (one, or several at once with --all or several
// -d), with the image flash read and checked, as `options` ask. `confirmed`: the user already
// agreed to this write in a question of the calling command, so none is asked here. `package`:
// the accepted package `image` is the payload of; each camera is fitted to it, and its release
// must be `options.expectVersion`. The exit code; leaves the JSON document in the session's
// console.
int FlashCameras(CliSession& session, const FlashOptions& options, const ImageBytes& image,
                 const std::vector<size_t>& positions, bool confirmed = false,
                 const FirmwareFile* package = nullptr);

// The packet upload polls until the camera reports success or failure. Without a window whose
// Close ends it, the wait is bounded: as long as the device object's own upload polls (3600
// queries 100 ms apart).
inline constexpr std::chrono::seconds kFlashStatusPollLimit{360};

}  // namespace camflash
