#pragma once

#include <cstdint>

namespace camflash {

// Receiver of a worker's reports: one call per worker-to-dialog message (WM_UPGRADE_PROGRESS ...
// WM_UPGRADE_OPEN_FAILED) with its wParam; lParam is always 0 and therefore not passed.
//
// Send is synchronous: it returns only when the receiver has handled the message, so a worker
// never runs ahead of what its window shows. Workers do not call a sink directly; they go
// through UpgradeJob::Send, which stops calling it once the receiver has detached.
class UpgradeSink {
  public:
    virtual ~UpgradeSink() = default;
    virtual void Send(uint32_t message, uint32_t wParam) = 0;
};

}  // namespace camflash
