/*
 * Takes a worker's reports to the window thread and holds the worker until each is handled or the
 * window has gone. Send queues a call on the application object and waits on done_; the call
 * delivers the report, sets its handled flag and wakes the waiter. Cancel wakes it too, through
 * cancelled_, which shares mutex_ with the flags.
 */
#include "upgrade/ui/qt/ProcessDialogSink.h"

#include <QCoreApplication>
#include <QThread>

#include "upgrade/ui/qt/CProcessDialog.h"

namespace camflash {

struct ProcessDialogSink::Call {
    bool handled = false;
};

ProcessDialogSink::ProcessDialogSink(CProcessDialog* dialog) : dialog_(dialog) {}

void ProcessDialogSink::Send(uint32_t message, uint32_t wParam) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        // Waiting here would deadlock: the queued call could run only on this same thread.
        Deliver(message, wParam);
        return;
    }
    // Shared with the queued call, which may run after a cancelled Send has returned.
    auto call = std::make_shared<Call>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            return;
        }
    }
    // The application object outlives every window, so the queued call always has a live
    // receiver; it keeps this sink alive until it has run.
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this(), call, message, wParam] {
            self->Deliver(message, wParam);
            std::lock_guard<std::mutex> lock(self->mutex_);
            call->handled = true;
            self->done_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return call->handled || cancelled_; });
}

void ProcessDialogSink::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    dialog_.clear();
    done_.notify_all();
}

void ProcessDialogSink::Deliver(uint32_t message, uint32_t wParam) {
    {
        // The lock ends before WindowProc runs: handling a message may close the window and lead
        // to Cancel, which takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            return;
        }
    }
    if (!dialog_.isNull()) {
        dialog_->WindowProc(message, wParam);
    }
}

}  // namespace camflash
