#pragma once

#include <string>

namespace camflash {

// Full path of the running executable, or empty when it cannot be found.
std::string ExecutablePath();

}  // namespace camflash
