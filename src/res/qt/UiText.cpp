/*
 * Turns a string id into a QString, reading InterfaceText's result as UTF-8.
 */
#include "res/qt/UiText.h"

namespace camflash {

QString UiText(int id) {
    return QString::fromStdString(InterfaceText(id));
}

}  // namespace camflash
