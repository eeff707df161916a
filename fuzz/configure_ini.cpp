// Feeds arbitrary configure.ini text to the settings reader and writer. Whatever the file holds,
// setting the language and reading it back must give the language that was set.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "res/LanguageSetting.h"

using namespace camflash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto language = ParseLanguageSetting(text);
    if (language && *language != Language::Chinese && *language != Language::English) std::abort();
    (void)FindIniValue(text, "", "");
    for (const Language wanted : {Language::Chinese, Language::English}) {
        const std::string written =
            SetIniValue(text, kConfigSection, kConfigLanguageKey, LanguageValue(wanted));
        if (ParseLanguageSetting(written) != wanted) std::abort();
    }
    return 0;
}
