/*
 * Turns the record of one camera write into the JSON object the history keeps, and fills that
 * record in from a run's data. RecordImage, RecordPackage and RecordOutcome each set fields the
 * other two leave alone, so their order does not matter, and a write without a package can skip
 * RecordPackage. The caller sets where the camera was and what it reported. Paths pass through
 * FileNameOf, which drops the folders.
 */
#include "history/HistoryEntry.h"

#include <chrono>
#include <ctime>

#include "crypto/Digest.h"
#include "platform/ProgramVersion.h"

namespace camflash {

JsonValue CameraVersions::ToJson() const {
    return JsonValue::Object().Set("camera", camera).Set("af", af).Set("mcu", mcu).Set("usb", usb);
}

JsonValue HistoryEntry::ToJson() const {
    JsonValue line = JsonValue::Object()
                         .Set("time", time)
                         .Set("host", host)
                         .Set("program", program)
                         .Set("programVersion", programVersion)
                         .Set("id", id)
                         .Set("node", node)
                         .Set("name", name);
    if (!serial.empty()) line.Set("serial", serial);
    // The key stays even when the versions are unknown, as null, while "after" is dropped, so a
    // reader must expect both forms.
    line.Set("before", before ? before->ToJson() : JsonValue());
    if (after) line.Set("after", after->ToJson());
    line.Set("file", file);
    if (!package.empty()) line.Set("package", package);
    if (!manifestId.empty()) line.Set("manifestId", manifestId);
    if (!release.empty()) line.Set("release", release);
    if (!signedBy.empty()) line.Set("signedBy", signedBy);
    return line.Set("size", size)
        .Set("sha256", sha256)
        .Set("protocol", protocol)
        .Set("result", result)
        .Set("status", status)
        .Set("seconds", JsonValue::Decimal(seconds, 3));
}

void RecordImage(HistoryEntry& entry, const std::string& path, const uint8_t* bytes, size_t size,
                 const std::string& protocol) {
    entry.file = FileNameOf(path);
    // Null bytes override whatever size was passed, so an unreadable image is recorded as 0 bytes
    // with an empty digest.
    entry.size = bytes ? size : 0;
    entry.sha256 = bytes ? Sha256::Of(bytes, size) : std::string();
    entry.protocol = protocol;
}

void RecordPackage(HistoryEntry& entry, const std::string& packagePath,
                   const std::string& manifestId, const std::string& release,
                   const std::string& signedBy) {
    entry.package = FileNameOf(packagePath);
    entry.manifestId = manifestId;
    entry.release = release;
    entry.signedBy = signedBy;
}

void RecordOutcome(HistoryEntry& entry, const std::string& program, const std::string& result,
                   int64_t status, double seconds) {
    entry.program = program;
    entry.programVersion = ProgramVersion();
    entry.result = result;
    entry.status = status;
    entry.seconds = seconds;
}

std::string UtcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    // The two platforms take the same two arguments in opposite order.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
    const size_t cut = path.find_last_of("/\\");
#else
    const size_t cut = path.find_last_of('/');
#endif
    // "fw/a.bin" gives "a.bin"; a path that ends in a separator, such as "fw/", gives "".
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace camflash
