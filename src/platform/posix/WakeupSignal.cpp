#include "platform/WakeupSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace camflash {

WakeupSignal::WakeupSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeupSignal::Raise() {
    const uint64_t one = 1;
    // A failed write can only mean the counter is already non-zero: still readable.
    if (fd_ && ::write(fd_.get(), &one, sizeof one) < 0) {
    }
}

void WakeupSignal::Clear() {
    uint64_t count = 0;
    // EAGAIN just means nothing was raised.
    if (fd_ && ::read(fd_.get(), &count, sizeof count) < 0) {
    }
}

}  // namespace camflash
