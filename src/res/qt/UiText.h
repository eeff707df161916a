#pragma once

#include <QString>

#include "res/InterfaceLanguage.h"

namespace camflash {

// String `id` of the string table in the interface language; empty for an unknown id.
QString UiText(int id);

}  // namespace camflash
