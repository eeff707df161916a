#pragma once

#include <string>

#include "cli/JsonValue.h"
#include "upgrade/FleetRun.h"

namespace camflash {

// Why a camera is not back, as its wait's `message` says it ("" while it is waited for).
std::string ReturnText(const CameraReturn& wait);
// The camera's message when it was written but not seen back: why, and the advice.
std::string NotBackMessage(const CameraReturn& wait);

// Adds the result keys of one camera of a flash to its JSON entry: result, status, protocol,
// bytes, the versions, the `wait` object of --wait and, where it has one, its `message` and
// (a package's camera that was not written) its `reason`.
// `several` adds seconds and every message.
void AddFlashResult(JsonValue& entry, const FleetCamera& camera, const std::string& message,
                    const std::string& protocol, bool several);

}  // namespace camflash
