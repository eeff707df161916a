#pragma once

#include <memory>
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
class SimStateFile {
  public:
    // Reads FILE and puts each stored camera's state into `cameras` (a camera that FILE does not
    // hold yet keeps its configured state). A missing FILE is created at once. nullptr with the
    // reason, naming FILE, when it is empty, not a state document, or cannot be read or made;
    // FILE is then left as it is.
    static std::unique_ptr<SimStateFile> Open(
        const std::string& path, const std::vector<std::shared_ptr<SimCamera>>& cameras,
        std::string* error);

    // Writes the cameras' state back when it differs from what FILE held, replacing FILE
    // atomically; false with the reason otherwise.
    bool Save(const std::vector<std::shared_ptr<SimCamera>>& cameras, std::string* error);

    const std::string& path() const { return path_; }

  private:
    SimStateFile(std::string path, std::vector<JsonValue> extra, std::vector<SimCameraState> held)
        : path_(std::move(path)), extra_(std::move(extra)), held_(std::move(held)) {}
    std::string Document(const std::vector<SimCameraState>& states) const;

    std::string path_;
    std::vector<JsonValue> extra_;      // stored cameras beyond this run's, verbatim
    std::vector<SimCameraState> held_;  // what FILE holds for this run's cameras
};

}  // namespace camflash::sim
