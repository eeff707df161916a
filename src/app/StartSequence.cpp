/*
 * Takes a start from the one-copy guard through the interface language to the device backend and
 * the main window, and returns the exit code. The callable members must be set before Run; without
 * applyLanguage or runMainWindow that step is skipped.
 */
#include "app/StartSequence.h"

#include <cstdio>

#include "app/InstanceGuard.h"
#include "device/DeviceBackend.h"
#include "device/backends/BackendFactory.h"
#include "res/InterfaceLanguage.h"

namespace camflash {

StartSequence::StartSequence()
    : createBackend([](std::string* error) { return CreateBackend("", error, "CamFlashAgent"); }),
      say([](const std::string& line) {
          std::fprintf(stderr, "CamFlashAgent: %s\n", line.c_str());
      }) {}

int StartSequence::Run(InstanceGuard& guard, bool relaunched,
                       const std::vector<std::string>& guardNotes, const ConfigPaths& configPaths) {
    for (const std::string& note : guardNotes) {
        say(note);
    }
    // Only a relaunched copy waits for a closing holder; any other start passes 0.
    switch (guard.Acquire(relaunched ? kRelaunchWaitMs : 0)) {
        case InstanceGuard::Outcome::Held:
            break;
        case InstanceGuard::Outcome::HeldByAnotherCopy:
            if (guard.WakeRunningCopy()) {
                return 0;
            }
            // A holder that does not answer cannot show its window; this copy is the user's
            // only way to a window.
            say(guard.Reason() +
                ", but no running copy answers; starting without the one-copy guard");
            break;
        case InstanceGuard::Outcome::Unavailable:
            say(guard.Reason() + "; starting without the one-copy guard");
            break;
    }

    // Reached only past the guard, so a start that merely wakes the running copy creates no
    // backend.
    const Language language = ChooseInterfaceLanguage(configPaths);
    SetInterfaceLanguage(language);
    if (applyLanguage) {
        applyLanguage(language);
    }

    std::string error;
    // An unset createBackend ends like a failed one, with exit code 1.
    std::unique_ptr<DeviceBackend> backend = createBackend ? createBackend(&error) : nullptr;
    if (!backend) {
        say(error);
        return 1;
    }
    if (runMainWindow) {
        // The backend is lent and dies when Run returns, so nothing may use it after that.
        runMainWindow(*backend);
    }
    return 0;
}

}  // namespace camflash
