#pragma once

#include "upgrade/UpgradeSink.h"

namespace camflash {

// A sink that hands a worker's reports to a window on the window's thread, in the toolkit's
// own way (a blocking queued call, a sent window message).
class WindowSink : public UpgradeSink {
  public:
    // The window is going: a Send that waits for it is released at once and later ones return
    // without waiting. Called on the window thread.
    virtual void Cancel() = 0;
};

}  // namespace camflash
