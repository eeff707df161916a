/*
 * Turns the outcome of one camera's flash into its JSON keys: AddTo writes the word from
 * FlashOutcomeName first, then the figures, then whatever optional parts are set.
 */
#include "cli/FlashResult.h"

namespace camflash {

const char* FlashOutcomeName(FlashOutcome outcome) {
    switch (outcome) {
        case FlashOutcome::Success:
            return "success";
        case FlashOutcome::Current:
            return "current";
        case FlashOutcome::Failure:
            return "failure";
        case FlashOutcome::Busy:
            return "busy";
        case FlashOutcome::NotOpened:
            return "error";
        case FlashOutcome::Skipped:
            return "skipped";
        case FlashOutcome::WrongVersion:
            return "wrong-version";
        case FlashOutcome::NotBack:
            return "not-back";
        // Leaves the switch for the final return, so an undecided result reads as "failure".
        case FlashOutcome::Pending:
            break;
    }
    return "failure";
}

void FlashResult::AddTo(JsonValue& entry, const std::string& protocol, bool several) const {
    entry.Set("result", FlashOutcomeName(outcome))
        .Set("status", status)
        .Set("protocol", protocol)
        .Set("bytes", bytes);
    if (several) entry.Set("seconds", JsonValue::Decimal(seconds, 3));
    // For a single camera, a message goes in only with these three outcomes: a busy camera's text
    // appears only when `several` is set.
    if ((several || outcome == FlashOutcome::Current || outcome == FlashOutcome::WrongVersion ||
         outcome == FlashOutcome::NotBack) &&
        !message.empty())
        entry.Set("message", message);
    // Unset values leave their key out altogether instead of writing null.
    if (before) entry.Set("before", before->ToJson());
    if (after) entry.Set("after", after->ToJson());
    if (wait) entry.Set("wait", *wait);
}

}  // namespace camflash
