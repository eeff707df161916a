#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/CameraReturns.h"
#include "cli/JsonValue.h"

namespace camflash {

// How the flash of one camera ended, as its JSON `result` names it.
enum class FlashOutcome {
    Pending,       // not decided yet
    Success,       // written (and, with --expect-version, verified)
    Current,       // already ran the expected version: not written
    Failure,       // refused, or lost during the write
    Busy,          // another program was writing to it
    NotOpened,     // "error": it could not be opened
    Skipped,       // no main extension unit
    WrongVersion,  // came back with another version than expected
    NotBack,       // written, but did not come back in time
};

const char* FlashOutcomeName(FlashOutcome outcome);

// The result of one camera of a flash, final once the command has waited for it. What a record
// of the write needs is here: the outcome, the camera's status and bytes, and its versions.
struct FlashResult {
    FlashOutcome outcome = FlashOutcome::Pending;
    std::string message;
    int32_t status = -1;
    uint64_t bytes = 0;
    double seconds = 0;
    std::optional<CameraVersions> before;  // read when it is waited for or verified
    std::optional<CameraVersions> after;   // read when it came back
    std::optional<JsonValue> wait;         // the `wait` object of --wait

    // Adds the result's keys to a camera's JSON entry; `several` adds seconds and message.
    void AddTo(JsonValue& entry, const std::string& protocol, bool several) const;
};

}  // namespace camflash
