#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "res/LanguageSetting.h"
#include "res/StringTable.h"

namespace camflash {

class DeviceBackend;
class InstanceGuard;

// The desktop program's start, in its order and without a toolkit: the notes on passed-over
// runtime folders, the single-instance guard, the interface language, the device backend, then
// the main window. The toolkit supplies the guard and the steps that need it.
class StartSequence {
  public:
    // How long a copy started by the language commands waits for the closing copy to let the
    // guard go.
    static constexpr int kRelaunchWaitMs = 15000;

    StartSequence();

    // ---- The toolkit's steps; set before Run ----
    // Applies the chosen language to the toolkit's own texts (its dialogs, its locale). Optional.
    std::function<void(Language)> applyLanguage;
    // Makes the device backend, or says why not in `error`. Default: $CAMFLASH_BACKEND's.
    std::function<std::unique_ptr<DeviceBackend>(std::string* error)> createBackend;
    // Runs the main window until it closes.
    std::function<void(DeviceBackend&)> runMainWindow;
    // One line for the person who started the program. Default: "CamFlashAgent: " + line on
    // stderr.
    std::function<void(const std::string&)> say;

    // The whole start. `relaunched`: this copy was started by the language commands and waits
    // for the guard. Returns the exit code: 0 when the main window ran or a running copy was
    // asked to show its own instead, 1 when there is no device backend.
    int Run(InstanceGuard& guard, bool relaunched, const std::vector<std::string>& guardNotes,
            const ConfigPaths& configPaths);
};

}  // namespace camflash
