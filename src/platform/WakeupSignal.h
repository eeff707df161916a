#pragma once

#include "platform/UniqueFd.h"

namespace camflash {

// A flag that any thread raises and the consumer clears, also visible as a descriptor that is
// readable while the flag is raised, so that a toolkit's descriptor notifier can watch it.
// Where the platform has no such descriptor (Windows), Descriptor() is -1 and waiting is the
// owner's business (a condition variable, a window message).
class WakeupSignal {
  public:
    WakeupSignal();
    void Raise();
    void Clear();
    int Descriptor() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

}  // namespace camflash
