/*
 * Builds the state folder's path from the environment alone; nothing here creates or checks it.
 */
#include "platform/StateLocation.h"

#include <cstdlib>

namespace camflash {

namespace {

std::string Absolute(const char* value) {
    // Unset, empty and relative values all come back empty, which sends the caller to its next
    // choice.
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

std::string ProgramStateFolder() {
    std::string base = Absolute(std::getenv("XDG_STATE_HOME"));
    if (base.empty()) {
        const std::string home = Absolute(std::getenv("HOME"));
        if (home.empty()) return {};
        base = home + "/.local/state";
    }
    return PathInFolder(base, "CamFlashAgent");
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash: "/" and "a" give "/a".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace camflash
