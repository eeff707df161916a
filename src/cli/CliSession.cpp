#include "cli/CliSession.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "device/backends/BackendFactory.h"

namespace camflash {

CliSession::CliSession(CommandLine line, CliConsole& console, Language language,
                       bool stdinIsTerminal)
    : line_(std::move(line)),
      console_(console),
      language_(language),
      stdinIsTerminal_(stdinIsTerminal) {}

std::string CliSession::Text(int id) const {
    const char* text = LoadString(id, language_);
    return text ? text : "";
}

std::string RequestResultText(Status status) {
    return status >= 0 ? "success" : StatusMessage(status);
}

int CliSession::OpenBackend() {
    const std::string name = line_.backend.empty() ? DefaultBackendName() : line_.backend;
    if (backendFactory_) {
        std::string error;
        backend_ = backendFactory_(name, &error);
        return backend_ ? AttachDevice()
                        : console_.Fail(kExitNoDevice, "cannot use the device backend: " + error);
    }
    // The environment stands in for --backend: a value that is not usable is a usage error
    // too. Only an unavailable backend (linux left out of the build) means "no device".
    if (name != "linux" && name != "windows" && name != "sim")
        return console_.Fail(kExitUsage, "CAMFLASH_BACKEND: unknown backend '" + name +
                                             "' (use linux, windows or sim)");
    std::string error;
    backend_ = CreateBackend(name, &error);
    if (!backend_)
        return console_.Fail(name == "sim" ? kExitUsage : kExitNoDevice,
                             "cannot use the device backend: " + error);
    return AttachDevice();
}

int CliSession::AttachDevice() {
    device_ = std::make_unique<CaptureVideo>(*backend_);
    if (line_.verbose) {
        CliConsole* console = &console_;
        device_->SetRequestObserver([console](const RequestRecord& r) {
            char line[200];
            std::snprintf(line, sizeof line, "request: %s unit, selector %u, %s, %u bytes -> %s",
                          r.unit->name, static_cast<unsigned>(r.selector),
                          r.direction == kGet   ? "GET"
                          : r.direction == kSet ? "SET"
                                                : "?",
                          static_cast<unsigned>(r.length), RequestResultText(r.result).c_str());
            console->Note(line);
        });
    }
    Rediscover();
    return kContinue;
}

void CliSession::Rediscover() {
    table_ = DiscoverDevices(*backend_, device_->moniker());
}

std::string CliSession::Describe(size_t position) const {
    const DeviceEntry& e = table_.entries.at(position);
    return std::to_string(position) + " " + e.id.node + " \"" + e.name + "\"";
}

JsonValue CliSession::DeviceJson(size_t position) const {
    const DeviceEntry& e = table_.entries.at(position);
    return JsonValue::Object()
        .Set("index", static_cast<int>(position))
        .Set("node", e.id.node)
        .Set("name", e.name);
}

int CliSession::SelectDevices(bool single, std::vector<size_t>& positions) {
    positions.clear();
    const size_t count = table_.entries.size();
    if (line_.device) {
        const std::string& dev = *line_.device;
        const bool numeric = dev.find_first_not_of("0123456789") == std::string::npos;
        if (numeric) {
            // An index as `list` prints it; anything too long to be one cannot be listed.
            if (dev.size() <= 6 && std::stoul(dev) < count) positions.push_back(std::stoul(dev));
        } else {
            for (size_t i = 0; i < count; ++i)
                if (table_.entries[i].id.node == dev) positions.push_back(i);
        }
        if (positions.empty())
            return console_.Fail(kExitNoDevice, "device " + dev + " not found (" +
                                                    std::to_string(count) +
                                                    " listed; see camflash list)");
        if (positions.size() > 1) {
            // Two entries for one node cannot be told apart by node: make the user pick by index.
            positions.clear();
            return console_.Fail(kExitUsage,
                                 "device " + dev + " is listed more than once; choose it by index");
        }
        return kContinue;
    }
    if (count == 0) {
        if (single) return console_.Fail(kExitNoDevice, "no video capture device found");
        console_.Note("no video capture devices found");
        return kContinue;
    }
    if (single && count > 1)
        return console_.Fail(kExitUsage, std::to_string(count) +
                                             " devices are listed; choose one with -d INDEX "
                                             "or -d NODE (see camflash list)");
    for (size_t i = 0; i < count; ++i) positions.push_back(i);
    return kContinue;
}

int CliSession::ReadEachDevice(const std::vector<size_t>& positions,
                               const std::function<bool(JsonValue& entry)>& read) {
    JsonValue devices = JsonValue::Array();
    bool notOpened = false, silent = false;
    for (size_t position : positions) {
        JsonValue entry = DeviceJson(position);
        console_.Print(Describe(position));
        if (const int open = OpenDevice(position, Access::Read); open != kContinue) {
            if (line_.device) return open;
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
    const int err = ErrnoFromStatus(status);
    if (err == EACCES || err == EPERM)
        return console_.Fail(kExitNoDevice,
                             "cannot open " + entry.id.node +
                                 ": permission denied. The user needs "
                                 "read and write access to " +
                                 entry.id.node +
                                 ", for example through membership of the 'video' group");
    return console_.Fail(kExitNoDevice,
                         "cannot open " + entry.id.node + ": " + StatusMessage(status));
}

int CliSession::Confirm(const std::string& question) {
    if (line_.yes) return kContinue;
    if (!stdinIsTerminal_)
        return console_.Fail(kExitUsage,
                             "no terminal to ask for confirmation; add --yes to go ahead");
    console_.Note(question + " [y/N]");
    std::string answer;
    const bool read = lineReader_ ? lineReader_(answer) : !!std::getline(std::cin, answer);
    if (!read) answer.clear();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "y" || answer == "yes") return kContinue;
    return console_.Fail(kExitFailed, "cancelled; nothing was sent");
}

}  // namespace camflash
