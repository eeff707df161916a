/*
 * Keeps the interface language in one atomic, English until set, and turns string table texts from
 * UTF-8 into QString for it.
 */
#include "UiText.h"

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

QString UiText(int id) {
    const char* text = LoadString(id, InterfaceLanguage());
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

}  // namespace camflash
