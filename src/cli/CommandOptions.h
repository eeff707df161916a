#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliOption.h"
#include "upgrade/UploadProtocol.h"

namespace camflash {

// What each command's options fill: every command has its own values, made up of the parts it
// shares with others (the choice of camera, --yes) and its own fields.

inline constexpr int kDefaultWaitSeconds = 60;
inline constexpr int kMaxWaitSeconds = 86400;

// --backend, --json and -v, which every command takes.
struct CliGlobals : CliValues {
    std::string backend;  // empty: $CAMFLASH_BACKEND, else linux
    bool json = false;
    bool verbose = false;
};

// -d of a command on one camera: a list index, a node, an id or serial:TEXT.
struct OneDevice : CliValues {
    std::optional<std::string> device;
};

// -d of flash and check: every -d given, comma lists split (the first also in `device`), or
// --all: every listed camera that has the main extension unit.
struct SeveralDevices : OneDevice {
    std::vector<std::string> devices;
    bool all = false;
    // Whether the cameras are written together (--all or more than one -d).
    bool Several() const { return all || devices.size() > 1; }
};

// reboot and factory-reset: the camera and whether to ask first.
struct DeviceChange : OneDevice {
    bool yes = false;
};

struct NamesOptions : DeviceChange {
    std::optional<std::string> uvcName;
    std::optional<std::string> uacName;
};

struct InspectOptions : CliValues {
    std::string file;
};

struct FlashOptions : SeveralDevices {
    std::string file;
    UploadProtocol protocol = UploadProtocol::Eeprom;
    bool yes = false;
    bool force = false;
    std::optional<int> waitSeconds;            // --wait, with its timeout
    std::optional<std::string> expectVersion;  // the USB version to end on
    bool reinstall = false;       // write also a camera that reports the expected version
    bool allowOlder = false;      // a package: write also a camera that runs a newer version
    std::optional<int> jobs;      // at most this many cameras written at a time
    std::optional<int> waitIdle;  // --wait-idle: seconds to wait for a camera in use
    bool ignoreInUse = false;     // --ignore-in-use: write a camera in use anyway
};

struct CheckOptions : SeveralDevices {
    std::optional<std::string> expectVersion;
};

struct HistoryOptions : OneDevice {
    std::optional<int> count;  // -n: the last N entries
};

struct ReportOptions : CliValues {
    std::string output;  // -o: the file to write instead of stdout
};

struct RecoverOptions : DeviceChange {
    std::string file;
    bool ramOnly = false;  // load into RAM and start, but leave the EEPROM alone
    std::optional<int> waitSeconds;
};

// pack: what the package is made of; the image and its checks come at the run.
struct PackArguments : CliValues {
    std::string image;
    std::optional<std::string> version;  // the release, A.B.C or A.B.C.D
    std::vector<std::pair<uint16_t, uint16_t>> models;
    std::optional<std::string> requiresVersion;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> secretKey;  // --sign
    std::string output;
};

struct KeygenOptions : CliValues {
    std::string folder;  // -o
};

struct HelpOptions : CliValues {
    std::string topic;  // the command whose help to show; empty: all of camflash
};

}  // namespace camflash
