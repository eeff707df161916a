// names: read both names of the camera; with --uvc/--uac, set them.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/CliTextIds.h"
#include "device/CameraName.h"
#include "text/TerminalText.h"

namespace camflash {

namespace {

// One requested rename. The key names its member in the JSON result, the selector picks which of
// the two names the camera request addresses, and the value is the text exactly as it was given on
// the command line.
struct NameChange {
    const char* key;  // "uvcName" / "uacName"
    uint32_t selector;
    std::string value;
};

constexpr const char* kNameRule = "1 to 32 characters, at most 64 bytes in UTF-8";

// Turns a failed check into the text shown after the option name. The counts are taken again from
// the name itself, so it must be the same string the check ran on. Ok gives an empty string.
std::string WhyRefused(NameCheck check, const std::string& name) {
    switch (check) {
        case NameCheck::Empty:
            return "the name is empty; " + std::string(kNameRule);
        case NameCheck::TooManyCharacters:
            return "the name has " + std::to_string(CountCharacters(name)) + " characters; " +
                   kNameRule;
        case NameCheck::TooManyBytes:
            return "the name takes " + std::to_string(name.size()) + " bytes in UTF-8; " +
                   kNameRule;
        case NameCheck::InvalidUtf8:
            return "the name is not valid UTF-8 text";
        case NameCheck::ControlCharacter: {
            const size_t at = FindControlCharacter(name);
            const size_t length = static_cast<unsigned char>(name[at]) < 0x80 ? 1 : 2;
            // The position counts characters, not bytes, and starts at 1: in "ab" followed by a
            // tab, at is 2, two characters come before it, and the message says character 3.
            return "the name contains the control character " +
                   TerminalText(std::string_view(name).substr(at, length)) + " (character " +
                   std::to_string(CountCharacters(name.substr(0, at)) + 1) +
                   "); a name is text without line breaks, tabs or "
                   "escape codes";
        }
        case NameCheck::Ok:
            break;
    }
    return "";
}

class Names final : public CliCommandOf<NamesOptions> {
  public:
    Names()
        : CliCommandOf<NamesOptions>(
              CommandDeclaration("names")
                  .Usage("[-d DEV] [--uvc NAME] [--uac NAME] [--yes]")
                  .Summary("read the video (UVC) and audio (UAC) device names;\n"
                           "set them with --uvc and --uac")
                  .Details("A name has 1 to 32 characters, at most 64 bytes in UTF-8; the camera\n"
                           "uses a new name after it restarts.")
                  .Example("camflash names -d 0\ncamflash names -d 0 --uvc \"Room 4 Camera\" --yes")
                  .Options({
                      DeviceOption("the camera: its index as `list` prints it (from 0), its node\n"
                                   "(e.g. /dev/video2), its id or serial:TEXT; needed to set\n"
                                   "names when more than one device is listed"),
                      TextOption("--uvc", 0, "NAME", &NamesOptions::uvcName,
                                 "set the video device name"),
                      TextOption("--uac", 0, "NAME", &NamesOptions::uacName,
                                 "set the audio device name"),
                      FlagOption("--yes", 'y', &NamesOptions::yes,
                                 "set the names without asking (needed without a terminal)"),
                  })) {}
    int Execute(CliSession& s, const NamesOptions& o) const override;
};

int Names::Execute(CliSession& s, const NamesOptions& o) const {
    std::vector<NameChange> changes;
    if (o.uvcName) changes.push_back({"uvcName", kSelectorUvcName, *o.uvcName});
    if (o.uacName) changes.push_back({"uacName", kSelectorUacName, *o.uacName});
    // Both names are checked before anything is sent, so a bad second name cannot leave the
    // camera with only the first one changed.
    for (const NameChange& c : changes) {
        const NameCheck check = CheckCameraName(c.value);
        if (check != NameCheck::Ok)
            return s.console().Fail(
                kExitUsage, std::string(c.selector == kSelectorUvcName ? "--uvc" : "--uac") + ": " +
                                WhyRefused(check, c.value));
    }

    int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    std::vector<size_t> positions;
    if ((rc = s.SelectDevices(o.device, !changes.empty(), positions)) != CliSession::kContinue)
        return rc;

    if (changes.empty()) {
        return s.ReadEachDevice(positions, o.device.has_value(), [&s](JsonValue& entry) {
            bool answered = false;
            for (uint32_t selector : {kSelectorUvcName, kSelectorUacName}) {
                Status status = 0;
                const auto name = ReadCameraName(s.device(), selector, &status);
                const char* key = selector == kSelectorUvcName ? "uvcName" : "uacName";
                char line[256];
                std::snprintf(
                    line, sizeof line, "    %-16s %s",
                    s.Text(selector == kSelectorUvcName ? kStringUvcName : kStringUacName).c_str(),
                    name ? ("\"" + *name + "\"").c_str()
                         : ("- (" + RequestResultText(status) + ")").c_str());
                s.console().Print(line);
                entry.Set(key, name ? JsonValue(*name) : JsonValue());
                answered = answered || name.has_value();
            }
            return answered;
        });
    }

    const size_t position = positions.front();
    if ((rc = s.OpenDevice(position)) != CliSession::kContinue) return rc;
    std::string question = "Set";
    for (const NameChange& c : changes)
        question +=
            std::string(c.selector == kSelectorUvcName ? " the UVC name" : " the UAC name") +
            " to \"" + c.value + "\"" + (&c != &changes.back() ? " and" : "");
    if ((rc = s.Confirm(question + " on " + s.Describe(position) + "?", o.yes)) !=
        CliSession::kContinue)
        return rc;

    JsonValue doc = s.DeviceJson(position);
    int result = kExitOk;
    for (const NameChange& c : changes) {
        auto buffer = EncodeCameraName(c.value);
        const Status status = s.device().NameControl(c.selector, kSet, buffer.data(),
                                                     static_cast<uint32_t>(buffer.size()));
        const bool ok = status >= 0;
        const std::string message = s.Text(ok ? kStringNameSet : kStringNameSetFailed);
        const char* label = c.selector == kSelectorUvcName ? "UVC name" : "UAC name";
        if (ok) {
            s.console().Print(std::string(label) + ": " + message);
        } else {
            s.console().Note(std::string("camflash: ") + label + ": " + message + " (" +
                             RequestResultText(status) + ")");
            result = kExitFailed;
        }
        doc.Set(c.key, JsonValue::Object()
                           .Set("value", c.value)
                           .Set("result", ok ? "success" : "failure")
                           .Set("status", static_cast<int64_t>(status))
                           .Set("message", message));
    }
    s.console().document() = std::move(doc);
    return result;
}

}  // namespace

const CliCommand& NamesCommand() {
    static const Names command;
    return command;
}

}  // namespace camflash
