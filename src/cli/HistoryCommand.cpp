// history: the record of writes, of every camera or of one.
#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/InfoText.h"
#include "device/DeviceMatch.h"
#include "history/History.h"

namespace camflash {

namespace {

const std::string& Text(const JsonValue& object, const char* key) {
    static const std::string none;
    const JsonValue* v = object.Find(key);
    return v && v->isString() ? v->string() : none;
}

std::string UsbVersion(const JsonValue& object, const char* key) {
    const JsonValue* versions = object.Find(key);
    if (!versions || !versions->isObject()) return "-";
    const std::string& usb = Text(*versions, "usb");
    return usb.empty() || usb == "-" ? "-" : "V" + usb;
}

// Where a package's write came from: "(PKG, release R, signed by KEY)", or "".
std::string PackageText(const JsonValue& e) {
    const std::string& package = Text(e, "package");
    if (package.empty()) return "";
    const std::string& signedBy = Text(e, "signedBy");
    return "  (" + Field(package) + ", release " + Field(Text(e, "release")) +
           (signedBy.empty() ? std::string() : ", signed by " + Field(signedBy)) + ")";
}

// One entry as `history` lists it.
std::string Row(const JsonValue& e) {
    return Field(Text(e, "time")) + "  " + Field(Text(e, "id")) + "  " + Field(Text(e, "node")) +
           "  " + Field(Text(e, "result")) + "  " + Field(Text(e, "file")) + "  " +
           UsbVersion(e, "before") + " -> " + UsbVersion(e, "after") + PackageText(e);
}

// The camera a history -d names, as its lines record it. A lasting name (an id a line holds,
// or "serial:TEXT") stands as it is, so that a camera that is not connected can still be named;
// an index or a node names a listed camera, whose id (or, without one, serial number) the lines
// are then matched by. A name that the listing does not know either is an id without records.
int WantedCamera(CliSession& s, const History& history, const std::optional<std::string>& device,
                 std::string& wanted) {
    const std::string& dev = *device;
    wanted = dev;
    if (dev.rfind(kSerialPrefix, 0) == 0) return CliSession::kContinue;
    if (!NamesAnIndex(dev)) {
        bool recorded = false;
        history.ForEachLine(
            History::Order::NewestFirst,
            [&](const History::Line& line) {
                JsonValue entry;
                recorded = line.whole() && JsonValue::Parse(line.text, entry) && entry.isObject() &&
                           Text(entry, "id") == dev;
                return !recorded;
            },
            nullptr);
        if (recorded) return CliSession::kContinue;
    }
    if (const int rc = s.OpenBackend(); rc != CliSession::kContinue) return rc;
    const std::vector<size_t> found = MatchDevices(s.table().entries, dev);
    if (found.empty() && !NamesAnIndex(dev)) return CliSession::kContinue;
    std::vector<size_t> positions;
    if (const int rc = s.SelectDevices(device, true, positions); rc != CliSession::kContinue)
        return rc;
    const DeviceIdentity& id = s.table().entries[positions.front()].id;
    wanted = !id.port.empty() ? id.port : id.serial.empty() ? "" : kSerialPrefix + id.serial;
    return CliSession::kContinue;
}

// More lines than a history file of its size limit and one older generation can hold.
constexpr int kMaxHistoryCount = 1000000;

class ShowHistory final : public CliCommandOf<HistoryOptions> {
  public:
    ShowHistory()
        : CliCommandOf<HistoryOptions>(
              CommandDeclaration("history")
                  .Usage("[-n N] [-d DEV]")
                  .Summary("show the record of writes (the last N; of one camera)")
                  .Details("Every write by camflash or CamFlashAgent is one line of the history,\n"
                           "newest last: $XDG_STATE_HOME/CamFlashAgent/history.jsonl\n"
                           "(~/.local/state/... by default).")
                  .Example("camflash history -n 10\ncamflash --json history -d serial:ROOM7")
                  .Options({
                      DeviceOption("only the writes of this camera: its index or node as `list`\n"
                                   "prints it, or its id or serial:TEXT (also of a camera that\n"
                                   "is not connected)"),
                      WholeNumberOption("--count", 'n', "N", &HistoryOptions::count, 1,
                                        kMaxHistoryCount, "-n", "a count",
                                        "only the last N entries (1 to 1000000)"),
                  })) {}
    int Execute(CliSession& s, const HistoryOptions& o) const override;
};

int ShowHistory::Execute(CliSession& s, const HistoryOptions& o) const {
    const History history = History::ForUser();
    const bool json = s.console().json();
    std::string wantedCamera;
    if (o.device)
        if (const int rc = WantedCamera(s, history, o.device, wantedCamera);
            rc != CliSession::kContinue)
            return rc;
    size_t unreadable = 0;
    // The entry on `line` when it is one of those asked for.
    auto wanted = [&](const History::Line& line, JsonValue& entry) {
        if (!line.whole() || !JsonValue::Parse(line.text, entry) || !entry.isObject()) {
            ++unreadable;
            return false;
        }
        return !o.device ||
               MatchesIdOrSerial(Text(entry, "id"), Text(entry, "serial"), wantedCamera);
    };
    // Rows are printed as they are read and the document keeps entries as text, so that a
    // large history is never held as a tree.
    JsonValue list = JsonValue::Array();
    size_t shown = 0;
    auto keep = [json](const JsonValue& entry) {
        return json ? JsonValue::Written(entry) : JsonValue();
    };
    auto show = [&](const std::string& row, JsonValue written) {
        s.console().Print(row);
        if (json) list.Push(std::move(written));
        ++shown;
    };
    std::string error;
    bool read;
    if (o.count) {
        // From the end, until there are enough.
        const size_t count = static_cast<size_t>(*o.count);
        std::vector<std::pair<std::string, JsonValue>> newest;
        read = history.ForEachLine(
            History::Order::NewestFirst,
            [&](const History::Line& line) {
                JsonValue entry;
                if (wanted(line, entry)) newest.emplace_back(Row(entry), keep(entry));
                return newest.size() < count;
            },
            &error);
        if (read)
            for (auto it = newest.rbegin(); it != newest.rend(); ++it)
                show(it->first, std::move(it->second));
    } else {
        read = history.ForEachLine(
            History::Order::OldestFirst,
            [&](const History::Line& line) {
                JsonValue entry;
                if (wanted(line, entry)) show(Row(entry), keep(entry));
                return true;
            },
            &error);
    }
    if (!read) return s.console().Fail(kExitFailed, "history: " + error);
    if (unreadable)
        s.console().Note("camflash: history: " + std::to_string(unreadable) +
                         " line(s) that are not JSON objects left out");
    if (shown == 0) s.console().Note("no writes recorded");
    s.console().document() = JsonValue::Object().Set("entries", std::move(list));
    return kExitOk;
}

}  // namespace

const CliCommand& HistoryCommand() {
    static const ShowHistory command;
    return command;
}

}  // namespace camflash
