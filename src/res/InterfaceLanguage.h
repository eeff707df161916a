#pragma once

#include <string>

#include "res/StringTable.h"

namespace camflash {

// The interface language of this run, chosen once at start before any window exists.
void SetInterfaceLanguage(Language language);
Language InterfaceLanguage();

// String `id` of the string table in the interface language (UTF-8); empty for an unknown id.
std::string InterfaceText(int id);

}  // namespace camflash
