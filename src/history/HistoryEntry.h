#pragma once

#include <cstddef>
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
    // A package's write: the package's file name, its manifest's id and release, and the
    // trusted key file that signed it (each left out when empty). `file` is then the name of
    // the payload in the package.
    std::string package;
    std::string manifestId;
    std::string release;
    std::string signedBy;
    uint64_t size = 0;
    std::string sha256;
    std::string protocol;
    std::string result;  // as in camflash's JSON results ("success", "failure", ...)
    int64_t status = 0;  // the number the run reported
    double seconds = 0;

    // The line's object, keys in the documented order.
    JsonValue ToJson() const;
};

// The two programs fill their lines through these, so that a line says the same of the same write
// whichever program made it.
// The image: its file name (without the folder), the size and digest of the bytes sent, and the
// upload protocol's name. Null `bytes`: none could be read (size 0, no digest).
void RecordImage(HistoryEntry& entry, const std::string& path, const uint8_t* bytes, size_t size,
                 const std::string& protocol);
// A package's write: the package file's name (without the folder), its manifest's id and
// release, and the trusted key file that signed it ("" when none did).
void RecordPackage(HistoryEntry& entry, const std::string& packagePath,
                   const std::string& manifestId, const std::string& release,
                   const std::string& signedBy);
// The program that wrote (with this build's version) and how the write ended.
void RecordOutcome(HistoryEntry& entry, const std::string& program, const std::string& result,
                   int64_t status, double seconds);

// The current time as ISO 8601 UTC with a "Z".
std::string UtcTimestamp();

// The last part of a path, after its last '/' (or '\' on Windows, which allows both).
std::string FileNameOf(const std::string& path);

}  // namespace camflash
