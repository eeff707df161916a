/*
 * Carries camera state between runs through a JSON file. Open either creates the file from the
 * cameras' present state or parses all of it before restoring any camera. Save takes a fresh
 * snapshot, compares it with held_, and rewrites the file only on a difference. held_ must
 * therefore mirror what the file holds and is set only after a successful read or write.
 */
#include "device/sim/SimStateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/File.h"

namespace camflash::sim {

namespace {

// Sixteen cameras with full EEPROMs as hex, with room to spare.
constexpr size_t kMaxStateBytes = 64u << 20;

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
    FileReadOptions options;
    options.limit = kMaxStateBytes;
    const FileReadResult read = ReadFile(path, options);
    // Only a file that does not exist is created. Any other read error ends the open, so a file
    // that is there but unreadable is not replaced.
    if (read.outcome == FileReadResult::Outcome::Failed && read.error == ENOENT) {
        // Plain new, because the constructor is private and std::make_unique cannot reach it.
        std::unique_ptr<SimStateFile> file(new SimStateFile(path, {}, {}));
        const std::vector<SimCameraState> states = StatesOf(cameras);
        if (const int err = ReplaceFileAtomically(path, file->Document(states)); err != 0)
            return fail(std::string("cannot create it: ") + std::strerror(err));
        // Set once the write has succeeded, so a Save without changes leaves the new file alone.
        file->held_ = states;
        return file;
    }
    if (read.outcome == FileReadResult::Outcome::TooLarge) return fail("too large");
    if (read.outcome != FileReadResult::Outcome::Ok)
        return fail(std::string("cannot read it: ") + std::strerror(read.error ? read.error : EIO));
    if (read.bytes.empty()) return fail("is empty");

    JsonValue doc;
    std::string why;
    if (!JsonValue::Parse(std::string(read.bytes.begin(), read.bytes.end()), doc, &why))
        return fail("not JSON: " + why);
    // A document that is not an object takes the same path as one without the key.
    const JsonValue* stored = doc.isObject() ? doc.Find("cameras") : nullptr;
    if (!stored || !stored->isArray()) return fail("no \"cameras\" list");
    std::vector<SimCameraState> held;
    std::vector<JsonValue> extra;
    for (size_t i = 0; i < stored->items().size(); ++i) {
        SimCameraState state;
        // Entries beyond this run's cameras are checked too, so one bad entry anywhere refuses the
        // whole file.
        if (!ParseCamera(stored->items()[i], state))
            return fail("camera " + std::to_string(i) + " is not a stored camera");
        // With three stored cameras and two in this run, entries 0 and 1 go to `held` and entry 2
        // to `extra`, as the JSON it was read as.
        if (i < cameras.size())
            held.push_back(std::move(state));
        else
            extra.push_back(stored->items()[i]);
    }
    // Comes after the whole list has parsed: a failure above leaves the cameras untouched.
    for (size_t i = 0; i < held.size(); ++i) cameras[i]->RestoreState(held[i]);
    // Cameras this run adds are not stored yet, so their first save changes the file.
    return std::unique_ptr<SimStateFile>(new SimStateFile(path, std::move(extra), std::move(held)));
}

std::string SimStateFile::Document(const std::vector<SimCameraState>& states) const {
    JsonValue list = JsonValue::Array();
    // This run's cameras come first and the extras after them, because Open matches entries to
    // cameras by position. Swapping the loops would give a camera another one's state.
    for (const SimCameraState& s : states) list.Push(CameraJson(s));
    for (const JsonValue& e : extra_) list.Push(e);
    return JsonValue::Object().Set("cameras", std::move(list)).Dump() + "\n";
}

bool SimStateFile::Save(const std::vector<std::shared_ptr<SimCamera>>& cameras,
                        std::string* error) {
    const std::vector<SimCameraState> states = StatesOf(cameras);
    // Differing lengths also count as a change, which is how cameras new to the file get stored.
    if (states == held_) return true;  // nothing changed: the file keeps its bytes
    // On failure held_ keeps its old value, so the next Save sees the difference again and
    // retries.
    if (const int err = ReplaceFileAtomically(path_, Document(states)); err != 0) {
        if (error) *error = "CAMFLASH_SIM: state file " + path_ + ": " + std::strerror(err);
        return false;
    }
    held_ = states;
    return true;
}

}  // namespace camflash::sim
