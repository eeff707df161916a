#pragma once

// Helpers for driving the windows from tests: waiting with the event loop running, and
// answering the modal windows that the code under test opens, as a user would.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace camflash::test {

// Runs the event loop until `condition` holds or `timeoutMs` has passed; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// Calls `handler` from inside the modal loop of the next modal window that opens (one that is
// not the active modal window at the time of this call). Returns a flag that tells whether it
// ran. The watch ends after `timeoutMs`.
std::shared_ptr<bool> OnNextModal(std::function<void(QWidget*)> handler, int timeoutMs = 10000);

// What a message box showed.
struct MessageBoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
};

// Answers the next message box with `answer`, recording what it showed into `*seen`.
void AnswerMessageBox(QMessageBox::StandardButton answer, std::shared_ptr<MessageBoxSeen> seen,
                      int timeoutMs = 10000);

// Sends a key press and release to `widget`'s focus widget (or the widget itself).
void PressKey(QWidget* widget, Qt::Key key);

}  // namespace camflash::test
