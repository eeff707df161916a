#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

class QWidget;

namespace camflash {

// The program's message box: owned by `owner` (the active window), titled with the application
// name (the executable's file name without extension), Ok as the default button, and a name for
// its icon that screen readers can say.
std::unique_ptr<QMessageBox> MakeAppMessageBox(QWidget* owner, const QString& text,
                                               QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons);

// Shows MakeAppMessageBox's box modally. Returns the button pressed.
QMessageBox::StandardButton ShowAppMessageBox(QWidget* owner, const QString& text,
                                              QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons);

}  // namespace camflash
