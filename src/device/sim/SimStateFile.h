#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/sim/SimCamera.h"
#include "json/JsonValue.h"

namespace camflash::sim {

// The simulated cameras' stored state in a JSON file (CAMFLASH_SIM's state=FILE), so that one
// run sees what an earlier one wrote, as with real cameras:
//   {"cameras": [{"usb": "2.0.15.0", "status": HEX, "uvcName": HEX, "uacName": HEX,
//                 "eeprom": HEX}, ...]}
// with the bytes as hexadecimal text (names exactly as stored, the EEPROM up to its last byte
// that is not erased). Cameras stored beyond those of this run are kept as they are.
//
// Several runs may share FILE, each writing its own cameras: reads and updates take turns on
// the lock file FILE.lock, and an update replaces only the cameras this run changed, keeping
// what the others have stored meanwhile.
class SimStateFile {
  public:
    // Reads FILE and puts each stored camera's state into `cameras` (a camera that FILE does not
    // hold yet keeps its configured state). A missing FILE is created at once. nullptr with the
    // reason, naming FILE, when it is empty, not a state document, a symbolic link, cannot be
    // read, made or replaced later, or its lock cannot be had; FILE is then left as it is.
    static std::unique_ptr<SimStateFile> Open(
        const std::string& path, const std::vector<std::shared_ptr<SimCamera>>& cameras,
        std::string* error);

    // Writes back the cameras whose state differs from what FILE held for them at Open (or at
    // the last Save), on top of what FILE holds now, replacing FILE atomically; false with the
    // reason otherwise. Nothing changed: FILE keeps its bytes.
    bool Save(const std::vector<std::shared_ptr<SimCamera>>& cameras, std::string* error);

    const std::string& path() const { return path_; }

  private:
    // Empty for a camera that FILE did not hold.
    using Held = std::vector<std::optional<SimCameraState>>;
    SimStateFile(std::string path, Held held) : path_(std::move(path)), held_(std::move(held)) {}

    std::string path_;
    Held held_;  // what FILE held for this run's cameras
};

}  // namespace camflash::sim
