#pragma once

#include <memory>
#include <string>

#include "device/DeviceBackend.h"

namespace camflash {

// "linux" (the default) or "sim". An empty name means $CAMFLASH_BACKEND, else "linux".
// Returns nullptr for an unknown or unavailable backend, with a reason in `error`. A message
// the backend prints itself starts with `program`.
std::unique_ptr<DeviceBackend> CreateBackend(const std::string& name, std::string* error = nullptr,
                                             const std::string& program = "camflash");

// Whether this build has the backend of that name ("sim" always; "linux" or "windows" on their
// platform).
bool BackendIsBuilt(const std::string& name);

// $CAMFLASH_BACKEND when set and not empty, else "linux".
std::string DefaultBackendName();

}  // namespace camflash
