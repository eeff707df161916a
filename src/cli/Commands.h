#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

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
int RunCheck(CliSession& session);
// flash on the listed cameras at `positions` (one, or several at once with --all or several
// -d), with the image RunFlash read and checked. `confirmed`: the user already agreed to this
// write in a question of the calling command, so none is asked here.
int RunFlashCameras(CliSession& session, const ImageBytes& image,
                    const std::vector<size_t>& positions, bool confirmed = false);
int RunHistory(CliSession& session);
int RunReport(CliSession& session);
int RunRecover(CliSession& session);

// The packet upload polls until the camera reports success or failure. Without a window whose
// Close ends it, the wait is bounded: as long as the device object's own upload polls (3600
// queries 100 ms apart).
inline constexpr std::chrono::seconds kFlashStatusPollLimit{360};

}  // namespace camflash
