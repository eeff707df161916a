#include "cli/CliSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "cli/InfoText.h"
#include "device/DeviceMatch.h"
#include "device/backends/BackendFactory.h"

namespace camflash {

CliSession::CliSession(CliGlobals globals, CliConsole& console, Language language,
                       bool stdinIsTerminal)
    : globals_(std::move(globals)),
      console_(console),
      language_(language),
      stdinIsTerminal_(stdinIsTerminal) {}

// An id for which LoadString returns null gives an empty text, as a std::string must not be built
// from null.
std::string CliSession::Text(int id) const {
    const char* text = LoadString(id, language_);
    return text ? text : "";
}

std::string RequestResultText(Status status) {
    return status >= 0 ? "success" : StatusMessage(status);
}

namespace {

// Each built name brings its own " or ", and "sim" closes the list without a test: "linux or sim"
// with the linux backend built, plain "sim" with neither.
std::string BuiltBackendNames() {
    std::string names;
    for (const char* name : {"linux", "windows"})
        if (BackendIsBuilt(name)) names += std::string(name) + " or ";
    return names + "sim";
}

}  // namespace

int CliSession::OpenBackend() {
    std::string why;
    const int code = StartBackend(why);
    return code == kContinue ? kContinue : console_.Fail(code, why);
}

bool CliSession::TryOpenBackend() {
    std::string why;
    return StartBackend(why) == kContinue;
}

int CliSession::StartBackend(std::string& why) {
    const std::string name = globals_.backend.empty() ? DefaultBackendName() : globals_.backend;
    if (backendFactory_) {
        std::string error;
        backend_ = backendFactory_(name, &error);
        if (backend_) return AttachDevice();
        why = "cannot use the device backend: " + error;
        return kExitNoDevice;
    }
    // The environment stands in for --backend: a value that is not usable is a usage error
    // too, and so is a backend this build does not have (windows on Linux): asking for it is
    // a mistake of the command line, not a missing device.
    const char* source = globals_.backend.empty() ? "CAMFLASH_BACKEND: " : "--backend: ";
    if (name != "linux" && name != "windows" && name != "sim") {
        why = source + ("unknown backend '" + name + "'; use ") + BuiltBackendNames();
        return kExitUsage;
    }
    if (!BackendIsBuilt(name)) {
        why = source + ("this build has no " + name + " backend; use ") + BuiltBackendNames();
        return kExitUsage;
    }
    std::string error;
    backend_ = CreateBackend(name, &error);
    if (!backend_) {
        why = "cannot use the device backend: " + error;
        return name == "sim" ? kExitUsage : kExitNoDevice;
    }
    return AttachDevice();
}

// The order matters: Rediscover reads the moniker of device_, so the device must exist before the
// first listing.
int CliSession::AttachDevice() {
    device_ = std::make_unique<CaptureVideo>(*backend_);
    TraceRequests(*device_, "");
    Rediscover();
    return kContinue;
}

void CliSession::TraceRequests(CaptureVideo& device, const std::string& label) {
    if (!globals_.verbose) return;
    CliConsole* console = &console_;
    device.SetRequestObserver([console, label](const RequestRecord& r) {
        char line[200];
        std::snprintf(line, sizeof line, "request: %s unit, selector %u, %s, %u bytes -> %s",
                      r.unit->name, static_cast<unsigned>(r.selector),
                      r.direction == kGet   ? "GET"
                      : r.direction == kSet ? "SET"
                                            : "?",
                      static_cast<unsigned>(r.length), RequestResultText(r.result).c_str());
        console->Note(label + line);
    });
}

// Gives the caller a device object of its own on the same backend, apart from device_. The label
// precedes each of its trace lines, which tells several cameras apart.
std::unique_ptr<CaptureVideo> CliSession::NewDevice(const std::string& label) {
    auto device = std::make_unique<CaptureVideo>(*backend_);
    TraceRequests(*device, label);
    return device;
}

// Replaces the whole table, so a position taken before this call may afterwards name another
// camera or none.
void CliSession::Rediscover() {
    table_ = DiscoverDevices(*backend_, device_->moniker());
}

// at() throws for a position outside the table, where [] would read past its end.
std::string CliSession::Describe(size_t position) const {
    return EntryText(position, table_.entries.at(position));
}

JsonValue CliSession::DeviceJson(size_t position) const {
    return EntryJson(position, table_.entries.at(position));
}

std::string CliSession::EntryText(size_t position, const DeviceEntry& e) {
    return std::to_string(position) + " " + e.id.node + " \"" + e.name + "\"";
}

JsonValue CliSession::EntryJson(size_t position, const DeviceEntry& e) {
    // The "id" key is set even when the port is unknown, then with a default JsonValue, whereas
    // "serial" is left out when empty.
    JsonValue json = JsonValue::Object()
                         .Set("index", static_cast<int>(position))
                         .Set("node", e.id.node)
                         .Set("id", e.id.port.empty() ? JsonValue() : JsonValue(e.id.port))
                         .Set("name", e.name);
    if (!e.id.serial.empty()) json.Set("serial", e.id.serial);
    return json;
}

int CliSession::SelectDevices(const std::optional<std::string>& device, bool single,
                              std::vector<size_t>& positions) {
    positions.clear();
    const size_t count = table_.entries.size();
    if (device) {
        size_t position = 0;
        const int rc = Resolve(*device, position);
        if (rc == kContinue) positions.push_back(position);
        return rc;
    }
    if (count == 0) {
        if (single) return console_.Fail(kExitNoDevice, "no video capture device found");
        console_.Note("no video capture devices found");
        return kContinue;
    }
    if (single && count > 1)
        return console_.Fail(kExitUsage, std::to_string(count) +
                                             " devices are listed; choose one with -d INDEX, "
                                             "NODE or ID (see camflash list)");
    for (size_t i = 0; i < count; ++i) positions.push_back(i);
    return kContinue;
}

// Writes `position` only when exactly one entry matches; on failure the caller's value is
// untouched.
int CliSession::Resolve(const std::string& dev, size_t& position) {
    const size_t count = table_.entries.size();
    const std::vector<size_t> found = MatchDevices(table_.entries, dev);
    if (found.empty())
        return console_.Fail(kExitNoDevice, "device " + dev + " not found (" +
                                                std::to_string(count) +
                                                " listed; see camflash list)");
    // Two entries for one node, port or serial number cannot be told apart by it: make the
    // user pick by index.
    if (found.size() > 1)
        return console_.Fail(kExitUsage,
                             "device " + dev + " is listed more than once; choose it by index");
    position = found.front();
    return kContinue;
}

int CliSession::SelectSeveral(const SeveralDevices& choice, std::vector<size_t>& positions) {
    positions.clear();
    if (choice.all) {
        if (table_.entries.empty())
            return console_.Fail(kExitNoDevice, "no video capture device found");
        for (size_t i = 0; i < table_.entries.size(); ++i) positions.push_back(i);
        return kContinue;
    }
    for (const std::string& dev : choice.devices) {
        size_t position = 0;
        if (const int rc = Resolve(dev, position); rc != kContinue) {
            positions.clear();
            return rc;
        }
        // "-d 0 -d /dev/video0" names one camera, which is written once.
        if (std::find(positions.begin(), positions.end(), position) == positions.end())
            positions.push_back(position);
    }
    return kContinue;
}

int CliSession::ReadEachDevice(const std::vector<size_t>& positions, bool chosen,
                               const std::function<bool(JsonValue& entry)>& read) {
    JsonValue devices = JsonValue::Array();
    bool notOpened = false, silent = false;
    for (size_t position : positions) {
        JsonValue entry = DeviceJson(position);
        SetUsbIdFields(entry, table_.entries[position].id);
        console_.Print(Describe(position));
        if (const int open = OpenDevice(position, Access::Read); open != kContinue) {
            if (chosen) return open;
            notOpened = true;
            devices.Push(entry.Set("error", "cannot open " + table_.entries[position].id.node));
            continue;
        }
        if (!read(entry)) {
            // Every field is "-" or null: a script must not take that for a reading.
            silent = true;
            const std::string why = "no answer to any request";
            console_.Note("camflash: device " + Describe(position) + ": " + why);
            entry.Set("error", why);
        }
        device_->CloseDevice();
        devices.Push(std::move(entry));
    }
    console_.document() = JsonValue::Object().Set("devices", std::move(devices));
    return notOpened ? kExitNoDevice : silent ? kExitFailed : kExitOk;
}

// On success the device stays open and the caller must close it. On failure there is nothing for
// the caller to close, since a refused write lock closes it here.
int CliSession::OpenDevice(size_t position, Access access) {
    const DeviceEntry& entry = table_.entries.at(position);
    const Status status = device_->OpenDevice(&entry.id);
    if (status >= 0) {
        device_->deviceName = entry.name;
        if (access == Access::Read) return kContinue;
        // Held until the device is closed: a second writer is refused before it sends anything.
        const Status locked = device_->LockWrites();
        if (locked >= 0) return kContinue;
        device_->CloseDevice();
        return console_.Fail(kExitFailed, entry.id.node + ": " + StatusMessage(locked));
    }
    return console_.Fail(kExitNoDevice, OpenFailureText(entry.id.node, status));
}

bool CliSession::StreamedElsewhere(size_t position) {
    if (device_->OpenDevice(&table_.entries.at(position).id) < 0) return false;
    const bool inUse = device_->InUse() == 1;
    device_->CloseDevice();
    return inUse;
}

std::string OpenFailureText(const std::string& node, Status status) {
    const int err = ErrnoFromStatus(status);
    if (err == EACCES || err == EPERM)
        return "cannot open " + node + ": permission denied. The user needs read and write " +
               "access to " + node + ", for example through membership of the 'video' group";
    return "cannot open " + node + ": " + StatusMessage(status);
}

int CliSession::Confirm(const std::string& question, bool yes) {
    if (yes) return kContinue;
    if (!stdinIsTerminal_)
        return console_.Fail(kExitUsage,
                             "no terminal to ask for confirmation; add --yes to go ahead");
    // The answer is typed on the question's line; the terminal's echo ends it.
    console_.Ask(question + " [y/N] ");
    std::string answer;
    const bool read = lineReader_ ? lineReader_(answer) : !!std::getline(std::cin, answer);
    // Without an echoed line end (end of input, or stderr going elsewhere than the terminal)
    // the question's line is ended here.
    if (!read || !console_.stderrIsTerminal()) console_.Note("");
    if (!read) answer.clear();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "y" || answer == "yes") return kContinue;
    return console_.Fail(kExitFailed, "cancelled; nothing was sent");
}

}  // namespace camflash
