#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/JsonValue.h"

namespace camflash {

// The four versions a camera reports, as `info` prints them without the "V"; "-" where the
// camera did not tell.
struct CameraVersions {
    std::string camera = "-";
    std::string af = "-";
    std::string mcu = "-";
    std::string usb = "-";

    JsonValue ToJson() const;
};

// One write to one camera, as the history keeps it: one JSON object per line.
struct HistoryEntry {
    std::string time;     // ISO 8601 UTC ("2026-12-16T16:40:00Z"); empty: now, when appended
    std::string host;     // empty: this computer's name, when appended
    std::string program;  // "camflash" or "CamFlashAgent"
    std::string programVersion;
    std::string id;  // where the camera is plugged in
    std::string node;
    std::string name;
    std::string serial;  // left out when empty
    std::optional<CameraVersions> before;
    std::optional<CameraVersions> after;  // only when the camera was waited for
    std::string file;                     // the image's file name, without its folder
    uint64_t size = 0;
    std::string sha256;
    std::string protocol;
    std::string result;  // as in camflash's JSON results ("success", "failure", ...)
    int64_t status = 0;  // the number the run reported
    double seconds = 0;

    // The line's object, keys in the documented order.
    JsonValue ToJson() const;
};

// The current time as ISO 8601 UTC with a "Z".
std::string UtcTimestamp();

// The last part of a path, after its last '/' (or '\' on Windows, which allows both).
std::string FileNameOf(const std::string& path);

}  // namespace camflash
