#pragma once

#include <QPointer>
#include <cstdint>

#include "UpgradeSink.h"

namespace camflash {

class CProcessDialog;
class UpgradeJob;

// Carries a worker's reports to its progress window: each Send blocks the worker until the
// window thread has handled the message, as a synchronous window message would. Reports that
// arrive after the window has gone (or detached from the job) are dropped on the window thread.
class ProcessDialogSink : public UpgradeSink {
public:
    // Created on the window thread. `job` owns this sink and outlives every Send.
    ProcessDialogSink(CProcessDialog* dialog, const UpgradeJob* job);

    void Send(uint32_t message, uint32_t wParam) override;

private:
    void Deliver(uint32_t message, uint32_t wParam);

    QPointer<CProcessDialog> dialog_;  // touched on the window thread only
    const UpgradeJob* job_;
};

}  // namespace camflash
