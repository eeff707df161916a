#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Camflash.h"
#include "cli/CliConsole.h"
#include "cli/CommandOptions.h"
#include "device/CaptureVideo.h"
#include "device/DeviceBackend.h"
#include "device/DeviceDiscovery.h"
#include "res/StringTable.h"

namespace camflash {

// One run of camflash: the global options, the output, the interface language, and the
// backend, device table and device object once a command asks for them. Its helpers return an
// exit code; kContinue means "go on".
class CliSession {
  public:
    static constexpr int kContinue = -1;

    CliSession(CliGlobals globals, CliConsole& console, Language language, bool stdinIsTerminal);

    const CliGlobals& globals() const { return globals_; }
    CliConsole& console() { return console_; }
    Language language() const { return language_; }
    // Text of string-table entry `id` in the interface language.
    std::string Text(int id) const;

    // Creates the backend and lists its devices. Exit 2 for a $CAMFLASH_BACKEND or
    // $CAMFLASH_SIM that is not usable, as for a bad --backend; exit 4 when the backend is
    // unavailable.
    int OpenBackend();
    // The same without a word when it cannot: for a command that lists cameras only as an aside.
    bool TryOpenBackend();
    DeviceBackend& backend() { return *backend_; }
    CaptureVideo& device() { return *device_; }
    const DeviceTable& table() const { return table_; }
    // Lists the devices again (after a restart of the camera, for example).
    void Rediscover();

    // The positions the command works on. With a -d `device`, the one device it names (exit 4
    // when no listed device matches). Without: every listed device (possibly none), unless
    // `single` is set, in which case exactly one device must be listed (exit 2 when several
    // are, exit 4 when none is).
    int SelectDevices(const std::optional<std::string>& device, bool single,
                      std::vector<size_t>& positions);
    // The positions of several cameras: every -d (each once, in the order given), or every
    // listed device with --all. Exit 4 when a -d matches no listed device or nothing is listed.
    int SelectSeveral(const SeveralDevices& choice, std::vector<size_t>& positions);
    // A device object of its own on the backend (one per camera written at once), with the
    // request trace of -v, whose lines start with `label`.
    std::unique_ptr<CaptureVideo> NewDevice(const std::string& label);
    // Opens each device in turn, lets `read` fill its JSON entry (which starts with the
    // listed device and its USB ids) and print its lines, and makes {"devices":[...]} the
    // document. `read` returns whether the device answered at least one of its requests. A
    // device that cannot be opened is reported and the others are still read (exit 4 at the
    // end); with -d its error ends the run. A device that answered nothing is named on stderr
    // and makes the run exit 1 (unless it already exits 4). `chosen`: the positions are the
    // one device of a -d.
    int ReadEachDevice(const std::vector<size_t>& positions, bool chosen,
                       const std::function<bool(JsonValue& entry)>& read);
    enum class Access { Read, Write };
    // Opens the device at `position`; exit 4 with a reason (naming the node) on failure. For
    // writing it also takes the camera's write lock until the device is closed: exit 1 when
    // another program is writing to it.
    int OpenDevice(size_t position, Access access = Access::Write);
    // Whether another program streams from the listed camera: opened for reading just to ask
    // (no request is sent), then closed. False when it cannot be opened or cannot tell.
    bool StreamedElsewhere(size_t position);
    // {"index","node","id","name"} of a listed device, plus "serial" when it has one.
    JsonValue DeviceJson(size_t position) const;
    // "index node name" of a listed device, for messages.
    std::string Describe(size_t position) const;
    // The same of an entry kept from an earlier listing: a rediscovery renumbers the table, so
    // a command that lists again holds on to its entries rather than to positions.
    static JsonValue EntryJson(size_t position, const DeviceEntry& entry);
    static std::string EntryText(size_t position, const DeviceEntry& entry);

    using BackendFactory =
        std::function<std::unique_ptr<DeviceBackend>(const std::string& name, std::string* error)>;
    using LineReader = std::function<bool(std::string& line)>;
    // Replace CreateBackend and the read of a line from standard input.
    void SetBackendFactory(BackendFactory factory) { backendFactory_ = std::move(factory); }
    void SetLineReader(LineReader reader) { lineReader_ = std::move(reader); }

    // Asks `question` on the terminal unless `yes` (--yes) is set. Without --yes and without a
    // terminal: exit 2. An answer other than yes: exit 1.
    int Confirm(const std::string& question, bool yes);

  private:
    // OpenBackend's work: kContinue, or the exit code with `why`.
    int StartBackend(std::string& why);
    // The device object on the new backend, with the request trace of -v, and the device list.
    int AttachDevice();
    void TraceRequests(CaptureVideo& device, const std::string& label);
    // The one listed position `dev` names; exit 4 or 2 (reported) otherwise.
    int Resolve(const std::string& dev, size_t& position);

    CliGlobals globals_;
    CliConsole& console_;
    Language language_;
    bool stdinIsTerminal_;
    BackendFactory backendFactory_;
    LineReader lineReader_;
    std::unique_ptr<DeviceBackend> backend_;
    std::unique_ptr<CaptureVideo> device_;
    DeviceTable table_;
};

// Why `node` could not be opened; a permission problem says how to get access.
std::string OpenFailureText(const std::string& node, Status status);

// Text for the result of one request: "success" or why it failed.
std::string RequestResultText(Status status);

}  // namespace camflash
