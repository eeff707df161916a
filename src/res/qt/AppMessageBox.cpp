#include "res/qt/AppMessageBox.h"

#include <QCoreApplication>

namespace camflash {

QMessageBox::StandardButton ShowAppMessageBox(QWidget* owner, const QString& text,
                                              QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QCoreApplication::applicationName(), text, buttons, owner);
    box.setObjectName(QStringLiteral("appMessageBox"));
    box.setDefaultButton(QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace camflash
