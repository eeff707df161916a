#pragma once

#include <string>

namespace camflash {

// Whether settings may also live in the user's configuration folder ($XDG_CONFIG_HOME or
// ~/.config). Windows has a folder of its own for that (SystemSettingsHome).
bool HasUserConfigFolder();

// Where the system keeps per-user application settings when it names such a folder itself
// (%APPDATA% on Windows), as UTF-8; empty elsewhere or when unknown.
std::string SystemSettingsHome();

}  // namespace camflash
