/*
 * Keeps one process-wide atomic language and looks strings up in whichever language is set at the
 * moment of the call.
 */
#include "res/InterfaceLanguage.h"

#include <atomic>

namespace camflash {
namespace {
std::atomic<Language> g_language{Language::English};
}  // namespace

void SetInterfaceLanguage(Language language) {
    g_language.store(language);
}

Language InterfaceLanguage() {
    return g_language.load();
}

std::string InterfaceText(int id) {
    const char* text = LoadString(id, InterfaceLanguage());
    return text != nullptr ? text : "";
}

}  // namespace camflash
