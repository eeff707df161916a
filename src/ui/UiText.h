#pragma once

#include <QString>

#include "StringTable.h"

namespace camflash {

// The interface language is chosen once at start, before any window exists.
void SetInterfaceLanguage(Language language);
Language InterfaceLanguage();

// String `id` of the string table in the interface language; empty for an unknown id.
QString UiText(int id);

}  // namespace camflash
