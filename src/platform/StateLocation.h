#pragma once

#include <string>

namespace camflash {

// The folder where the program keeps what it records for the user (its write history), as
// UTF-8 with the system's separators: "$XDG_STATE_HOME/CamFlashAgent" (an absolute
// $XDG_STATE_HOME only; a relative one is ignored, as XDG asks), else
// "$HOME/.local/state/CamFlashAgent"; on Windows "%LOCALAPPDATA%\CamFlashAgent". Empty when
// none of them is known.
std::string ProgramStateFolder();

// `name` inside `folder`, with the system's separator.
std::string PathInFolder(const std::string& folder, const std::string& name);

}  // namespace camflash
