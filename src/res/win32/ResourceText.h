#pragma once

#include <windows.h>

#include <string>

#include "res/StringTable.h"

namespace camflash {

// The Win32 windows' access to the program's resources and its message boxes.

// The resource language of an interface language.
LANGID ResourceLanguage(Language language);

// String `id` of the string table resource in `language`, looked up in that language's table
// itself (the thread's interface language is not consulted: Wine ignores it). Empty when missing.
std::wstring ResourceString(int id, Language language);
// The same in the interface language of this run.
std::wstring ResourceString(int id);

// The application's name: the executable's file name without its extension.
std::wstring AppTitle();

// A message box owned by `owner`, titled with AppTitle(); `style` as MessageBoxW's.
int AppMessageBox(HWND owner, const std::wstring& text, UINT style);

// The application icon (resource 128) at the system's size for `big` or small icons.
HICON AppIcon(bool big);

}  // namespace camflash
