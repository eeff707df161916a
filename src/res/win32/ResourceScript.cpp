// Writes the string tables and menus of the Windows resource script from the program's own
// tables, so that the .rc never holds a second copy of them. Built and run on the build machine.
#include <cstdio>
#include <string>

#include "res/MenuResources.h"
#include "res/StringTable.h"

namespace {

using camflash::Language;

const char* LanguageStatement(Language language) {
    return language == Language::Chinese ? "LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED"
                                         : "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US";
}

// A resource-script string literal; false for text the script cannot carry as it is.
bool Quote(const char* text, std::string& out) {
    out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return true;
}

bool WriteStrings(Language language) {
    std::printf("%s\nSTRINGTABLE\nBEGIN\n", LanguageStatement(language));
    std::string quoted;
    for (int id = camflash::kFirstStringId; id <= camflash::kLastStringId; ++id) {
        const char* text = camflash::LoadString(id, language);
        if (text == nullptr || !Quote(text, quoted)) {
            std::fprintf(stderr, "resource-script: string %d cannot be written\n", id);
            return false;
        }
        std::printf("    %d, %s\n", id, quoted.c_str());
    }
    std::printf("END\n\n");
    return true;
}

bool WriteMenu(const camflash::MenuResource& menu) {
    std::printf("%s\n%d MENU\nBEGIN\n", LanguageStatement(menu.language), menu.id);
    std::string quoted;
    for (const camflash::PopupResource& popup : menu.popups) {
        if (!Quote(popup.text, quoted)) return false;
        std::printf("    POPUP %s\n    BEGIN\n", quoted.c_str());
        for (const camflash::MenuItemResource& item : popup.items) {
            if (!Quote(item.text, quoted)) return false;
            std::printf("        MENUITEM %s, %d%s\n", quoted.c_str(), item.id,
                        item.inactive ? ", INACTIVE" : "");
        }
        std::printf("    END\n");
    }
    std::printf("END\n\n");
    return true;
}

}  // namespace

int main() {
    std::printf("// Generated from src/res/StringTable.cpp and src/res/MenuResources.cpp.\n\n");
    bool ok = WriteStrings(Language::English) && WriteStrings(Language::Chinese);
    // Each menu in every language it exists in; the loader falls back to the one copy of the
    // single-language menus.
    for (const int id : {camflash::kMenuHelp, camflash::kMenuLanguage, camflash::kMenuDevice}) {
        const camflash::MenuResource* english = camflash::LoadMenu(id, Language::English);
        const camflash::MenuResource* chinese = camflash::LoadMenu(id, Language::Chinese);
        ok = ok && english != nullptr && chinese != nullptr && WriteMenu(*chinese);
        if (ok && english != chinese) {
            ok = WriteMenu(*english);
        }
    }
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
