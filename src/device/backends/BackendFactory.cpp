#include "device/backends/BackendFactory.h"

#include <cstdlib>

#ifdef CAMFLASH_HAVE_LINUX_BACKEND
#include "device/linux/LinuxBackend.h"
#endif
#include "device/sim/SimBackend.h"
#ifdef CAMFLASH_HAVE_WIN32_BACKEND
#include "device/win32/Win32Backend.h"
#endif

namespace camflash {

std::string DefaultBackendName() {
    const char* env = std::getenv("CAMFLASH_BACKEND");
#ifdef CAMFLASH_HAVE_WIN32_BACKEND
    return env && *env ? env : "windows";
#else
    return env && *env ? env : "linux";
#endif
}

bool BackendIsBuilt(const std::string& name) {
#ifdef CAMFLASH_HAVE_LINUX_BACKEND
    if (name == "linux") return true;
#endif
#ifdef CAMFLASH_HAVE_WIN32_BACKEND
    if (name == "windows") return true;
#endif
    return name == "sim";
}

std::unique_ptr<DeviceBackend> CreateBackend(const std::string& requested, std::string* error,
                                             const std::string& program) {
    const std::string name = requested.empty() ? DefaultBackendName() : requested;
    if (name == "sim") {
        std::string why;
        auto backend = SimBackend::FromEnvironment(&why);
        if (!backend && error) *error = why;
        if (backend) backend->SetProgramName(program);
        return backend;
    }
    if (name == "linux") {
#ifdef CAMFLASH_HAVE_LINUX_BACKEND
        return std::make_unique<LinuxBackend>();
#else
        if (error) *error = "this build has no linux backend";
        return nullptr;
#endif
    }
    if (name == "windows") {
#ifdef CAMFLASH_HAVE_WIN32_BACKEND
        return std::make_unique<win32::Win32Backend>();
#else
        if (error) *error = "this build has no windows backend";
        return nullptr;
#endif
    }
    if (error) *error = "unknown backend '" + name + "' (use linux, windows or sim)";
    return nullptr;
}

}  // namespace camflash
