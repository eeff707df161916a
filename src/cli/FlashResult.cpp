#include "cli/FlashResult.h"

namespace camflash {

std::string ReturnText(const CameraReturn& wait) {
    const std::string within = " within " + std::to_string(wait.seconds) + " s";
    switch (wait.end) {
        case ReturnEnd::NoDropOff:
            return "the camera did not drop off" + within;
        case ReturnEnd::NotAnswering:
            return "the camera came back as " + wait.answeredNot + " but did not answer" + within;
        case ReturnEnd::NotBack:
            return "the camera did not come back" + within;
        case ReturnEnd::Interrupted:
            return "stopped waiting: the run was interrupted";
        case ReturnEnd::Waiting:
        case ReturnEnd::Back:
            break;
    }
    return "";
}

std::string NotBackMessage(const CameraReturn& wait) {
    const std::string why = wait.end == ReturnEnd::Interrupted
                                ? "the wait for it was stopped (the run was interrupted)"
                                : ReturnText(wait);
    return "written; " + why + ": check it before trying again";
}

namespace {

// The `wait` object: back with its node and version, or why not; null without one.
JsonValue WaitJson(const FleetCamera& camera) {
    if (camera.notWaited)
        return JsonValue::Object()
            .Set("result", "not back")
            .Set("message", "not waited for: interrupted");
    const CameraReturn& wait = camera.wait;
    JsonValue json = JsonValue::Object().Set("result", wait.back() ? "back" : "not back");
    if (wait.back())
        json.Set("node", wait.backNode).Set("usbVersion", wait.after.usb);
    else
        json.Set("message", ReturnText(wait));
    return json;
}

}  // namespace

void AddFlashResult(JsonValue& entry, const FleetCamera& camera, const std::string& message,
                    const std::string& protocol, bool several) {
    const FleetOutcome outcome = camera.outcome;
    entry.Set("result", FleetOutcomeName(outcome))
        .Set("status", camera.status)
        .Set("protocol", protocol)
        .Set("bytes", camera.bytes);
    if (several) entry.Set("seconds", JsonValue::Decimal(camera.seconds, 3));
    if ((several || outcome == FleetOutcome::Current || outcome == FleetOutcome::InUse ||
         outcome == FleetOutcome::WrongVersion || outcome == FleetOutcome::NotBack ||
         outcome == FleetOutcome::Newer || outcome == FleetOutcome::UnmetRequirement) &&
        !message.empty())
        entry.Set("message", message);
    if (!camera.reason.empty()) entry.Set("reason", camera.reason);
    if (camera.inUse) entry.Set("inUse", true);
    if (camera.before) entry.Set("before", camera.before->ToJson());
    if (camera.after) entry.Set("after", camera.after->ToJson());
    if (camera.waited || camera.notWaited) entry.Set("wait", WaitJson(camera));
}

}  // namespace camflash
