#pragma once

#include <chrono>
#include <cstdint>

#include "cli/CliSession.h"
#include "upgrade/ImageFile.h"

namespace camflash {

// One function per command; each returns the process exit code and leaves its JSON document
// in the session's console.
int RunList(CliSession& session);
int RunInfo(CliSession& session);
int RunNames(CliSession& session);
int RunReboot(CliSession& session);
int RunFactoryReset(CliSession& session);
int RunInspect(CliSession& session);
int RunFlash(CliSession& session);
// The write of flash to one camera: `image` (read and checked) goes to the listed camera at
// `position`, which the session has open and locked, then the wait of --wait. Asks nothing;
// leaves the flash document in the console and returns flash's exit code.
int FlashOpenCamera(CliSession& s, size_t position, const ImageBytes& image);
int RunRecover(CliSession& session);
// flash on several cameras at once (--all, several -d), with the image RunFlash read and checked.
int RunFlashSeveral(CliSession& session, const ImageBytes& image);

// Shared by flash on one camera and on several.
int32_t UpgradeModeFor(UploadProtocol protocol);
// The packet upload polls until the camera reports success or failure. Without a window whose
// Close ends it, the wait is bounded: as long as the device object's own upload polls (3600
// queries 100 ms apart).
inline constexpr std::chrono::seconds kFlashStatusPollLimit{360};

}  // namespace camflash
