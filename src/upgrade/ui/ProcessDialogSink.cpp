#include "ProcessDialogSink.h"

#include <QCoreApplication>
#include <QThread>

#include "CProcessDialog.h"
#include "UpgradeJob.h"

namespace camflash {

ProcessDialogSink::ProcessDialogSink(CProcessDialog* dialog, const UpgradeJob* job)
    : dialog_(dialog), job_(job) {}

void ProcessDialogSink::Send(uint32_t message, uint32_t wParam) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        Deliver(message, wParam);
        return;
    }
    // The application object lives as long as the window thread runs, unlike the dialog, so
    // the queued call always has a live receiver.
    QMetaObject::invokeMethod(
        app, [this, message, wParam] { Deliver(message, wParam); },
        Qt::BlockingQueuedConnection);
}

void ProcessDialogSink::Deliver(uint32_t message, uint32_t wParam) {
    if (dialog_.isNull() || !job_->IsAttached()) {
        return;
    }
    dialog_->WindowProc(message, wParam);
}

}  // namespace camflash
