#include "platform/WakeupSignal.h"

namespace camflash {

// No descriptor a Windows notifier could watch: the flag lives with the owner (see the header).
WakeupSignal::WakeupSignal() = default;
void WakeupSignal::Raise() {}
void WakeupSignal::Clear() {}

}  // namespace camflash
