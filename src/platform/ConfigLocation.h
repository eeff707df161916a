#pragma once

namespace camflash {

// Whether settings may also live in the user's configuration folder ($XDG_CONFIG_HOME or
// ~/.config). On Windows the settings file lives beside the executable only.
bool HasUserConfigFolder();

}  // namespace camflash
