#pragma once

#include <vector>

#include "res/StringTable.h"

namespace camflash {

// Command ids carried by the menus and understood by the main window.
inline constexpr int kCommandHelp = 32771;
inline constexpr int kCommandChinese = 32772;
inline constexpr int kCommandEnglish = 32773;
inline constexpr int kCommandNameSetting = 32778;
inline constexpr int kCommandReboot = 32781;
inline constexpr int kCommandFactoryDefault = 32783;

// Menu ids.
inline constexpr int kMenuHelp = 132;
inline constexpr int kMenuLanguage = 136;
inline constexpr int kMenuDevice = 160;

struct MenuItemResource {
    int id;
    const char* text;  // UTF-8
    bool inactive;     // disabled as loaded
};

struct PopupResource {
    const char* text;  // UTF-8
    std::vector<MenuItemResource> items;
};

struct MenuResource {
    int id;
    Language language;  // the language this copy of the menu is written in
    std::vector<PopupResource> popups;
};

// Menu `id` in `language`. Menus that exist in one language only are returned in that language
// whatever is asked, as a resource loader falls back to the copy it has. nullptr for an unknown id.
const MenuResource* LoadMenu(int id, Language language);

}  // namespace camflash
