/*
 * Builds the message box in one function and runs it in another, so that a caller can also get the
 * box without showing it.
 */
#include "res/qt/AppMessageBox.h"

#include <QCoreApplication>
#include <QLabel>

#include "res/StringTable.h"
#include "res/qt/UiText.h"

namespace camflash {

std::unique_ptr<QMessageBox> MakeAppMessageBox(QWidget* owner, const QString& text,
                                               QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons) {
    // A non-null owner deletes its children too, so the box must be destroyed before its owner.
    auto box = std::make_unique<QMessageBox>(icon, QCoreApplication::applicationName(), text,
                                             buttons, owner);
    box->setObjectName(QStringLiteral("appMessageBox"));
    box->setDefaultButton(QMessageBox::Ok);
    // The icon is a picture without text; the program's boxes only ever warn.
    if (icon == QMessageBox::Warning) {
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // The label with the message has no pixmap, so only the icon's label gets the name.
            if (!label->pixmap().isNull()) {
                label->setAccessibleName(UiText(kStringWarningIconName));
            }
        }
    }
    return box;
}

QMessageBox::StandardButton ShowAppMessageBox(QWidget* owner, const QString& text,
                                              QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons) {
    const std::unique_ptr<QMessageBox> box = MakeAppMessageBox(owner, text, icon, buttons);
    // The box has only standard buttons, so the int from exec() is one of their values.
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

}  // namespace camflash
