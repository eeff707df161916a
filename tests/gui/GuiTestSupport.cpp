/*
 * Lets a test on the GUI thread operate windows that block it. A modal dialog's exec does not
 * return until the dialog closes, so its handler must be registered beforehand: a polling timer,
 * served by the dialog's own event loop, finds the dialog and calls the handler. Message boxes are
 * answered on top of this, with their content copied into a record shared with the test. Other
 * waits keep processing events until a condition holds or time runs out.
 */
#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace camflash::test {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            // One last look, as the condition may have come true since the check above.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::shared_ptr<bool> OnNextModal(std::function<void(QWidget*)> handler, int timeoutMs) {
    auto ran = std::make_shared<bool>(false);
    // A dialog that is already open is remembered and skipped, so a handler can be registered for
    // one nested inside it.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool appeared = modal != nullptr && modal != before.data() && modal->isVisible();
        if (!appeared && clock->elapsed() < timeoutMs) {
            return;
        }
        // Stopped before the handler runs, because the handler may start an event loop in which
        // the timer would fire again.
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (appeared) {
            *ran = true;
            handler(modal);
        }
    });
    timer->start(5);
    return ran;
}

void AnswerMessageBox(QMessageBox::StandardButton answer, std::shared_ptr<MessageBoxSeen> seen,
                      int timeoutMs) {
    OnNextModal(
        [answer, seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                // A modal window of another kind is closed so that the test does not hang; seen
                // stays unchanged.
                modal->close();
                return;
            }
            seen->shown = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->buttons = box->standardButtons();
            seen->owner = box->parentWidget();
            if (QAbstractButton* button = box->button(answer)) {
                button->click();
            } else {
                // Without the wanted button the box is still dismissed, and the recorded buttons
                // show the mismatch.
                box->reject();
            }
        },
        timeoutMs);
}

void PressKey(QWidget* widget, Qt::Key key) {
    // Sent events bypass the usual focus routing, so the focused child is looked up here.
    QWidget* target = widget->focusWidget() != nullptr ? widget->focusWidget() : widget;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

}  // namespace camflash::test
