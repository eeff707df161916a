/*
 * Turns one line of text, entries separated by semicolons, into the settings of the simulated
 * cameras. ParseSimSettings cuts out the entries and hands each key and value to Entry, whose
 * small parsers return false on bad input; the message then comes from AllowedValues. It goes over
 * the text twice, first for the shared settings and then for those of single cameras, which start
 * as copies of the finished shared ones. Checks against the number of cameras wait until the end,
 * because that entry may stand anywhere.
 */
#include "device/sim/SimConfig.h"

#include <charconv>

#include "device/UsbId.h"

namespace camflash::sim {

namespace {

// The result is a view into the caller's characters, so it lives only as long as they do.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits at the first `sep`; `rest` is empty and the result false when there is none.
bool SplitAt(std::string_view s, char sep, std::string_view& head, std::string_view& rest) {
    // `s` is a copy of the view, so callers may pass the same variable as input and output, as the
    // loops below do with `rest`. With no separator, substr(0, npos) makes `head` the whole text.
    const size_t at = s.find(sep);
    head = s.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view{} : s.substr(at + 1);
    return at != std::string_view::npos;
}

// Decimal, or hexadecimal with 0x.
bool Number(std::string_view s, uint64_t max, uint64_t& out) {
    s = Trim(s);
    int base = 10;
    // A bare "0x" is too short to match here; it is read as decimal, stops at the 'x' and is
    // refused by the end check below.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) return false;
    // from_chars takes no sign here and reports overflow through `ec`; comparing `end` refuses
    // trailing text such as "12ms". `out` may already be changed when a value above `max` is
    // refused.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

bool Byte(std::string_view s, uint8_t& out) {
    uint64_t v = 0;
    if (!Number(s, 255, v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// Node 0, from "*", stands for any unit. Faults accept it, while ControlLength turns it down.
bool Unit(std::string_view s, uint32_t& node) {
    s = Trim(s);
    if (s == "*")
        node = 0;
    else if (s == "main" || s == "2")
        node = 2;
    else if (s == "naming" || s == "3")
        node = 3;
    else
        return false;
    return true;
}

bool Selector(std::string_view s, std::optional<uint32_t>& out) {
    if (Trim(s) == "*") {
        out.reset();
        return true;
    }
    uint64_t v = 0;
    if (!Number(s, 0xFFFFFFFFu, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// A failure code: a negative 32-bit status, written as hex (0x80070057) or as a negative
// decimal number.
bool FailureCode(std::string_view s, Status& out) {
    // Both spellings meet in the same 32 bits: "0x80070057" and "-2147024809" give the same
    // status.
    s = Trim(s);
    uint64_t v = 0;
    if (!s.empty() && s[0] == '-') {
        // The magnitude may reach 0x80000000, the lowest 32-bit value; negating in 64 bits keeps
        // that case from overflowing. "-0" is refused because it would not be a failure.
        if (!Number(s.substr(1), 0x80000000u, v) || v == 0) return false;
        out = static_cast<Status>(-static_cast<int64_t>(v));
        return true;
    }
    // Anything below 0x80000000 would be a non-negative status, which does not denote failure.
    if (!Number(s, 0xFFFFFFFFu, v) || v < 0x80000000u) return false;
    out = static_cast<Status>(static_cast<uint32_t>(v));
    return true;
}

// "[/CODE|/gone]" after a fault's position.
bool FaultOutcome(std::string_view s, SimFault& f) {
    // Without an outcome the fault keeps its default code, kStatusInvalidParameter.
    if (s.empty()) return true;
    if (Trim(s) == "gone") {
        f.unplug = true;
        f.code = kStatusDeviceNotConnected;
        return true;
    }
    return FailureCode(s, f.code);
}

// UNIT:SEL[@N[+]][/CODE|/gone]
bool Refusal(std::string_view s, SimFault& f) {
    // The text is cut from the outside in: first at '/', then '@', then ':'. "main:4@2+/gone"
    // becomes node 2, selector 4, scope From, index 2 and unplug, so the first two matching
    // requests pass and the third finds the camera gone.
    std::string_view target, outcome, unit, selector, position;
    SplitAt(s, '/', target, outcome);
    // An empty `outcome` can mean no slash or nothing after it; only the latter, as in "main:4/",
    // is an error.
    const bool hasOutcome = s.find('/') != std::string_view::npos;
    if (hasOutcome && Trim(outcome).empty()) return false;
    const bool hasPosition = SplitAt(target, '@', target, position);
    if (!SplitAt(target, ':', unit, selector)) return false;
    if (!Unit(unit, f.node) || !Selector(selector, f.selector)) return false;
    if (hasPosition) {
        position = Trim(position);
        // Without a position the scope stays Every. A lone "@+" loses its plus below and then
        // fails as an empty number.
        f.scope = SimFault::Scope::Only;
        if (!position.empty() && position.back() == '+') {
            f.scope = SimFault::Scope::From;
            position.remove_suffix(1);
        }
        if (!Number(position, UINT64_MAX, f.index)) return false;
    }
    return FaultOutcome(outcome, f);
}

// N[/CODE|/gone]: request N of all requests to the camera.
bool Failure(std::string_view s, SimFault& f) {
    std::string_view position, outcome;
    const bool hasOutcome = SplitAt(s, '/', position, outcome);
    if (hasOutcome && Trim(outcome).empty()) return false;
    // Node and selector keep their defaults, which match any unit and any selector, so the index
    // counts all requests.
    f.scope = SimFault::Scope::Only;
    return Number(position, UINT64_MAX, f.index) && FaultOutcome(outcome, f);
}

// UNIT:SEL:LEN
bool ControlLength(std::string_view s, SimCameraConfig& c) {
    std::string_view unit, rest, selector, length;
    uint32_t node = 0;
    std::optional<uint32_t> sel;
    uint64_t len = 0;
    if (!SplitAt(s, ':', unit, rest) || !SplitAt(rest, ':', selector, length)) return false;
    // The table is keyed by an exact unit and selector, so wildcards are refused for both. A later
    // entry for the same pair replaces the earlier one.
    if (!Unit(unit, node) || node == 0 || !Selector(selector, sel) || !sel) return false;
    if (!Number(length, 0xFFFF, len) || len == 0) return false;
    c.controlLengths[{node, *sel}] = static_cast<uint32_t>(len);
    return true;
}

bool Version(std::string_view s, std::array<uint8_t, 4>& out) {
    std::array<uint8_t, 4> v{};
    size_t parts = 0;
    std::string_view part, rest = s;
    bool more = true;
    while (more) {
        more = SplitAt(rest, '.', part, rest);
        // The count is tested before v[parts] is touched, so a fifth part is refused rather than
        // written past the array. Three parts leave the last byte 0: "2.0.15" gives 2, 0, 15, 0.
        if (parts == 4 || !Byte(part, v[parts])) return false;
        ++parts;
    }
    if (parts < 3) return false;
    out = v;
    return true;
}

// VVVV:PPPP, each exactly four hex digits
bool UsbId(std::string_view s, SimCameraConfig& c) {
    return ParseUsbIdText(s, c.vendorId, c.productId);
}

bool Milliseconds(std::string_view s, uint64_t max, std::chrono::milliseconds& out) {
    uint64_t v = 0;
    if (!Number(s, max, v)) return false;
    out = std::chrono::milliseconds(v);
    return true;
}

// Expects a trimmed, non-empty value. False means the value did not parse; a key also needs a row
// in AllowedValues, or ParseSimSettings rejects it before coming here.
bool Entry(std::string_view key, std::string_view value, SimSettings& out) {
    SimCameraConfig& c = out.camera;
    uint64_t n = 0;
    if (key == "cameras") {
        if (!Number(value, kMaxSimCameras, n)) return false;
        out.cameras = static_cast<size_t>(n);
        return true;
    }
    if (key == "recovery") {
        // "recovery=N" names a camera; "N:recovery=1" (or 0) is the same for camera N alone.
        if (!Number(value, kMaxSimCameras - 1, n)) return false;
        // For "N:recovery" this list belongs to a scratch SimSettings, and ParseSimSettings reads
        // the 0 or 1 back from it.
        out.recovery.push_back(static_cast<size_t>(n));
        return true;
    }
    if (key == "usb") return Version(value, c.usbVersion);
    if (key == "next-usb") {
        std::array<uint8_t, 4> v{};
        if (!Version(value, v)) return false;
        c.nextUsb = v;
        return true;
    }
    if (key == "state") {
        out.stateFile = std::string(value);
        return true;
    }
    if (key == "delay") return Milliseconds(value, 60000, c.delay);
    if (key == "away") return Milliseconds(value, 600000, c.awayTime);
    if (key == "in-use") {
        // 0 free, 1 in use for good, a larger number: milliseconds of use from the start.
        if (!Number(value, 600000, n)) return false;
        // Both fields are set each time, so a later entry fully replaces an earlier one: 1 gives
        // true and 0 ms, 5000 gives false and 5000 ms.
        c.inUse = n == 1;
        c.inUseFor = std::chrono::milliseconds(n > 1 ? n : 0);
        return true;
    }
    if (key == "status") return Byte(value, c.statusByte);
    if (key == "completion") {
        uint8_t b = 0;
        if (!Byte(value, b)) return false;
        c.completion = b;
        return true;
    }
    if (key == "poll") {
        std::vector<uint8_t> seq;
        std::string_view item, rest = value;
        bool more = true;
        while (more) {
            // An empty item, as after a trailing comma, fails in Byte. The configured sequence is
            // replaced only once the whole list has parsed.
            more = SplitAt(rest, ',', item, rest);
            uint8_t b = 0;
            if (!Byte(item, b)) return false;
            seq.push_back(b);
        }
        c.pollSequence = std::move(seq);
        return true;
    }
    if (key == "length") return ControlLength(value, c);
    if (key == "serial") {
        // Printable ASCII, as a USB string descriptor holding a serial number would be; no ';'
        // can reach here.
        for (char ch : value)
            if (ch < 0x20 || ch > 0x7E) return false;
        // A USB string descriptor states its size in one byte and spends two bytes on its header
        // and two on each character: 2 + 2 * 126 = 254 still fits, one more would not.
        if (value.size() > 126) return false;
        c.serial = std::string(value);
        return true;
    }
    if (key == "usb-id") return UsbId(value, c);
    SimFault f;
    if (key == "refuse" && Refusal(value, f)) {
        c.faults.push_back(f);
        return true;
    }
    if (key == "fail" && Failure(value, f)) {
        c.faults.push_back(f);
        return true;
    }
    if (key == "unplug-after" && Number(value, UINT64_MAX, f.index)) {
        // Every request from this position on fails: with "unplug-after=5", requests 0 to 4 are
        // served and 5 is the first to find the camera gone.
        f.scope = SimFault::Scope::From;
        f.unplug = true;
        f.code = kStatusDeviceNotConnected;
        c.faults.push_back(f);
        return true;
    }
    return false;
}

// Every key with the values it takes, for the message that refuses a value; nullptr for a key
// that is not known.
const char* AllowedValues(std::string_view key) {
    // Being listed here is what makes a key known, so a new key needs both a row here and a branch
    // in Entry, with the same limits in each.
    static const struct {
        const char* key;
        const char* allowed;
    } kKeys[] = {
        {"cameras", "0 to 64"},
        {"usb", "a version A.B.C or A.B.C.D, each part 0 to 255"},
        {"delay", "milliseconds, 0 to 60000"},
        {"away", "milliseconds, 0 to 600000"},
        {"status", "a byte, 0 to 255 or 0x00 to 0xFF"},
        {"completion", "a byte, 0 to 255 or 0x00 to 0xFF"},
        {"poll", "bytes (0 to 255) separated by commas"},
        {"length", "UNIT:SEL:LEN, UNIT main or naming, LEN 1 to 65535"},
        {"refuse",
         "UNIT:SEL[@N[+]][/CODE|/gone], UNIT *, main or naming, SEL a number or *, CODE a "
         "failure status 0x80000000 to 0xFFFFFFFF or a negative number"},
        {"fail", "N[/CODE|/gone], N the request's position from 0, CODE a failure status"},
        {"unplug-after", "the position of a request, from 0"},
        {"serial", "printable ASCII text, 1 to 126 characters"},
        {"usb-id", "VVVV:PPPP, the vendor and product id as four hex digits each"},
        {"next-usb", "a version A.B.C or A.B.C.D, each part 0 to 255"},
        {"state", "the path of a JSON file that keeps the cameras' state"},
        {"recovery", "a camera's position (N:recovery takes 0 or 1)"},
        {"in-use", "0, 1 (in use for good) or milliseconds of use, 2 to 600000"},
    };
    static_assert(kMaxSimCameras == 64, "the text for cameras names the limit");
    for (const auto& k : kKeys)
        if (key == k.key) return k.allowed;
    return nullptr;
}

}  // namespace

bool ParseSimSettings(std::string_view text, SimSettings& out, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = "CAMFLASH_SIM: " + why;
        return false;
    };
    // Entries for one camera apply on top of all the others, whatever their order.
    std::vector<std::pair<size_t, std::string_view>> forOne;
    for (int pass = 0; pass < 2; ++pass) {
        std::string_view entry, rest = text;
        bool more = true;
        while (more) {
            more = SplitAt(rest, ';', entry, rest);
            entry = Trim(entry);
            // Lets the text end in a semicolon or hold two in a row.
            if (entry.empty()) continue;
            std::string_view key, value, camera;
            // Cutting at '=' before looking for a camera prefix keeps colons in the value, as in
            // "length=main:4:60", from being taken for one.
            const bool hasValue = SplitAt(entry, '=', key, value);
            key = Trim(key);
            std::optional<size_t> only;
            if (std::string_view name; SplitAt(key, ':', camera, name)) {
                uint64_t n = 0;
                key = Trim(name);
                // Runs before the pass filter, so a bad prefix is reported in the first pass.
                // Whether the camera exists is checked at the end.
                if (!Number(camera, kMaxSimCameras - 1, n) || key == "cameras" || key == "state")
                    return fail("bad camera in '" + std::string(entry) + "'; N: before a " +
                                "setting is a camera's position, 0 to " +
                                std::to_string(kMaxSimCameras - 1) + " (not for cameras or state)");
                only = static_cast<size_t>(n);
            }
            if (only.has_value() != (pass == 1)) continue;
            SimSettings one;
            if (only) {
                // A camera's first entry starts from the shared settings, complete by now; further
                // ones build on the copy already made, so they add up.
                auto found = out.only.find(*only);
                one.camera = found == out.only.end() ? out.camera : found->second;
            }
            std::string why;
            const char* allowed = AllowedValues(key);
            if (!allowed)
                why = "unknown setting '" + std::string(key) + "'";
            else if (!hasValue || Trim(value).empty())
                why = "'" + std::string(key) + "' needs a value: " + allowed;
            else if (!Entry(key, Trim(value), only ? one : out))
                why = "bad value in '" + std::string(entry) + "'; " + std::string(key) + " takes " +
                      allowed;
            if (!why.empty()) return fail(why);
            if (only && key == "recovery") {
                // Entry accepts any camera position for this key, so the narrower 0 or 1 is
                // enforced here.
                if (one.recovery.empty() || one.recovery.back() > 1)
                    return fail("bad value in '" + std::string(entry) + "' (use 0 or 1)");
                one.camera.recovery = one.recovery.back() == 1;
            }
            if (only) out.only[*only] = std::move(one.camera);
        }
    }
    // Applied last, so that a camera in recovery has every other setting too.
    for (size_t camera : out.recovery) {
        // This runs after both passes, so "recovery=3" wins over "3:recovery=0". A camera without
        // settings of its own first gets a copy of the shared ones.
        if (camera >= out.cameras)
            return fail("camera " + std::to_string(camera) + " in recovery, but only " +
                        std::to_string(out.cameras) + " listed");
        auto found = out.only.find(camera);
        if (found == out.only.end()) found = out.only.emplace(camera, out.camera).first;
        found->second.recovery = true;
    }
    for (const auto& [camera, config] : out.only)
        if (camera >= out.cameras)
            return fail("camera " + std::to_string(camera) + " configured, but only " +
                        std::to_string(out.cameras) + " listed");
    return true;
}

}  // namespace camflash::sim
