#include "device/sim/SimStateFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/File.h"
#include "platform/FileLock.h"

namespace camflash::sim {

namespace {

// 64 cameras with full EEPROMs as hex, with room to spare.
constexpr size_t kMaxStateBytes = 80u << 20;
// Another run holds the lock only while it reads or replaces the file.
constexpr auto kLockWait = std::chrono::seconds(10);

// High digit first: the byte 0x2B becomes "2b".
std::string Hex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

// `max` counts bytes, not digits. A missing value, an odd number of digits or a character that is
// not hexadecimal fails, and in the last case `out` is left partly filled. An empty string is
// valid and gives no bytes.
bool Unhex(const JsonValue* v, std::vector<uint8_t>& out, size_t max) {
    if (!v || !v->isString() || v->string().size() % 2 != 0 || v->string().size() / 2 > max)
        return false;
    const std::string& s = v->string();
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int value = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = s[k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            // For "2b" this goes 0 * 16 + 2 = 2, then 2 * 16 + 11 = 43, which is 0x2B.
            value = value * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

std::string VersionText(const std::array<uint8_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

bool ParseVersion(const JsonValue* v, std::array<uint8_t, 4>& out) {
    if (!v || !v->isString()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(v->string().c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4)
        return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
           static_cast<uint8_t>(d)};
    return true;
}

// May leave `state` half filled on failure, so callers must drop it then. The names and the EEPROM
// may be shorter than their limits.
bool ParseCamera(const JsonValue& camera, SimCameraState& state) {
    if (!camera.isObject() || !ParseVersion(camera.Find("usb"), state.usbVersion)) return false;
    std::vector<uint8_t> groups;
    // Unhex only sets an upper bound; the status bytes go into a fixed-size array, so a shorter
    // text has to be refused as well.
    if (!Unhex(camera.Find("status"), groups, state.statusGroups.size()) ||
        groups.size() != state.statusGroups.size())
        return false;
    std::copy(groups.begin(), groups.end(), state.statusGroups.begin());
    return Unhex(camera.Find("uvcName"), state.uvcName, 64) &&
           Unhex(camera.Find("uacName"), state.uacName, 64) &&
           Unhex(camera.Find("eeprom"), state.eeprom, SimEeprom::kCapacity);
}

// The keys and encodings must match what ParseCamera reads, or the next Open refuses the file.
JsonValue CameraJson(const SimCameraState& s) {
    return JsonValue::Object()
        .Set("usb", VersionText(s.usbVersion))
        .Set("status", Hex(s.statusGroups.data(), s.statusGroups.size()))
        .Set("uvcName", Hex(s.uvcName.data(), s.uvcName.size()))
        .Set("uacName", Hex(s.uacName.data(), s.uacName.size()))
        .Set("eeprom", Hex(s.eeprom.data(), s.eeprom.size()));
}

// Takes the lock of the file at `path`: empty, or why not.
std::string Lock(const std::string& path, FileLock& lock) {
    const std::string lockPath = path + ".lock";
    const int err = lock.Acquire(lockPath, FileLock::Mode::Exclusive,
                                 static_cast<int>(std::chrono::milliseconds(kLockWait).count()));
    if (err == 0) return {};
    if (err == ETIMEDOUT)
        return "its lock " + lockPath + " stayed taken for " +
               std::to_string(std::chrono::seconds(kLockWait).count()) + " s";
    return "cannot take its lock " + lockPath + ": " + std::strerror(err);
}

// What the file holds now: its cameras as stored, or `missing`.
struct Stored {
    bool missing = false;
    std::vector<JsonValue> cameras;
};

// Reads the file at `path`: empty, or why it is not a state file this run can use.
std::string ReadStored(const std::string& path, Stored& out) {
    out = {};
    FileReadOptions options;
    options.limit = kMaxStateBytes;
    // The file is replaced, never written through a link, so a state read through one could
    // not be kept.
    options.followSymlink = false;
    const FileReadResult read = ReadFile(path, options);
    if (read.outcome == FileReadResult::Outcome::Failed && read.error == ENOENT) {
        out.missing = true;
        return {};
    }
    if (read.outcome == FileReadResult::Outcome::Failed && read.error == ELOOP)
        return "is a symbolic link; name the file itself";
    if (read.outcome == FileReadResult::Outcome::TooLarge) return "too large";
    if (read.outcome != FileReadResult::Outcome::Ok)
        return std::string("cannot read it: ") + std::strerror(read.error ? read.error : EIO);
    // Refused by the replacement at the end otherwise, after the cameras were written.
    if (!read.info.ownedByUser) return "cannot replace it: it belongs to another user";
    if (!read.info.ownerWritable) return "cannot replace it: it is read-only";
    if (read.bytes.empty()) return "is empty";

    JsonValue doc;
    std::string why;
    if (!JsonValue::Parse(std::string(read.bytes.begin(), read.bytes.end()), doc, &why))
        return "not JSON: " + why;
    const JsonValue* stored = doc.isObject() ? doc.Find("cameras") : nullptr;
    if (!stored || !stored->isArray()) return "no \"cameras\" list";
    for (size_t i = 0; i < stored->items().size(); ++i) {
        SimCameraState state;
        if (!ParseCamera(stored->items()[i], state))
            return "camera " + std::to_string(i) + " is not a stored camera";
    }
    out.cameras = stored->items();
    return {};
}

std::string Document(const std::vector<JsonValue>& cameras) {
    JsonValue list = JsonValue::Array();
    for (const JsonValue& camera : cameras) list.Push(camera);
    return JsonValue::Object().Set("cameras", std::move(list)).Dump() + "\n";
}

std::vector<SimCameraState> StatesOf(const std::vector<std::shared_ptr<SimCamera>>& cameras) {
    std::vector<SimCameraState> states;
    for (const auto& camera : cameras) states.push_back(camera->state());
    return states;
}

}  // namespace

std::unique_ptr<SimStateFile> SimStateFile::Open(
    const std::string& path, const std::vector<std::shared_ptr<SimCamera>>& cameras,
    std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<SimStateFile> {
        if (error) *error = "CAMFLASH_SIM: state file " + path + ": " + why;
        return nullptr;
    };
    // Held while the file is read or created: never half of another run's replacement.
    FileLock lock;
    if (std::string why = Lock(path, lock); !why.empty()) return fail(why);
    Stored stored;
    if (std::string why = ReadStored(path, stored); !why.empty()) return fail(why);
    if (stored.missing) {
        Held held;
        std::vector<JsonValue> created;
        for (const SimCameraState& state : StatesOf(cameras)) {
            created.push_back(CameraJson(state));
            held.emplace_back(state);
        }
        if (const int err = ReplaceFileAtomically(path, Document(created)); err != 0)
            return fail(std::string("cannot create it: ") + std::strerror(err));
        return std::unique_ptr<SimStateFile>(new SimStateFile(path, std::move(held)));
    }
    // Cameras this run adds are not stored yet, so their first save changes the file.
    Held held(cameras.size());
    for (size_t i = 0; i < stored.cameras.size() && i < cameras.size(); ++i) {
        SimCameraState state;
        ParseCamera(stored.cameras[i], state);  // checked by ReadStored
        cameras[i]->RestoreState(state);
        held[i] = std::move(state);
    }
    return std::unique_ptr<SimStateFile>(new SimStateFile(path, std::move(held)));
}

bool SimStateFile::Save(const std::vector<std::shared_ptr<SimCamera>>& cameras,
                        std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "CAMFLASH_SIM: state file " + path_ + ": " + why;
        return false;
    };
    const std::vector<SimCameraState> states = StatesOf(cameras);
    held_.resize(states.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < states.size(); ++i)
        if (held_[i] != states[i]) changed.push_back(i);
    if (changed.empty()) return true;  // nothing changed: the file keeps its bytes

    // What another run stored since this one read the file stays; only this run's changes go
    // on top of it.
    FileLock lock;
    if (std::string why = Lock(path_, lock); !why.empty()) return fail(why + "; not saved");
    Stored stored;
    if (std::string why = ReadStored(path_, stored); !why.empty()) return fail(why + "; not saved");
    std::vector<JsonValue>& merged = stored.cameras;
    // A camera the file lacks is stored as this run has it, changed or not, so that positions
    // stay aligned.
    for (size_t i = merged.size(); i < states.size(); ++i) merged.push_back(CameraJson(states[i]));
    for (size_t i : changed) merged[i] = CameraJson(states[i]);
    if (const int err = ReplaceFileAtomically(path_, Document(merged)); err != 0)
        return fail(std::string(std::strerror(err)) + "; not saved");
    for (size_t i : changed) held_[i] = states[i];
    return true;
}

}  // namespace camflash::sim
