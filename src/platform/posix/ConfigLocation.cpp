/*
 * Fixed POSIX answers: a user configuration folder applies, a system-named one doesn't.
 */
#include "platform/ConfigLocation.h"

namespace camflash {

bool HasUserConfigFolder() {
    return true;
}

std::string SystemSettingsHome() {
    return {};
}

}  // namespace camflash
