#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace camflash {

// The program's message box: owned by `owner` (the active window), titled with the application
// name (the executable's file name without extension). Returns the button pressed.
QMessageBox::StandardButton ShowAppMessageBox(QWidget* owner, const QString& text,
                                              QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons);

}  // namespace camflash
