#include "cli/CommandLine.h"

#include <cstring>

namespace camflash {

namespace {

struct CommandSpec {
    const char* name;
    CliCommand command;
    // Which options the command takes.
    bool device, protocol, yes, force, wait, names;
    bool several;  // -d may repeat and take comma lists; --all
    int files;     // positional FILE arguments it needs
};

constexpr CommandSpec kCommands[] = {
    {"list", CliCommand::List, false, false, false, false, false, false, false, 0},
    {"info", CliCommand::Info, true, false, false, false, false, false, false, 0},
    {"flash", CliCommand::Flash, true, true, true, true, true, false, true, 1},
    {"inspect", CliCommand::Inspect, false, false, false, false, false, false, false, 1},
    {"names", CliCommand::Names, true, false, true, false, false, true, false, 0},
    {"reboot", CliCommand::Reboot, true, false, true, false, false, false, false, 0},
    {"factory-reset", CliCommand::FactoryReset, true, false, true, false, false, false, false, 0},
    {"recover", CliCommand::Recover, true, false, true, false, true, false, false, 1},
};

bool ParseSeconds(const std::string& text, int& out) {
    if (text.empty() || text.size() > 6) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxWaitSeconds) return false;
    out = v;
    return true;
}

}  // namespace

const char* ProtocolName(UploadProtocol protocol) {
    switch (protocol) {
        case UploadProtocol::Eeprom:
            return "eeprom";
        case UploadProtocol::Packet:
            return "packet";
        case UploadProtocol::Block:
            return "block";
    }
    return "eeprom";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    CommandLine& line = result.line;
    const CommandSpec* spec = nullptr;
    std::vector<std::string> positional;
    bool help = false, version = false, optionsEnded = false;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        return result;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!spec && !optionsEnded) {
                for (const CommandSpec& c : kCommands)
                    if (arg == c.name) spec = &c;
                if (!spec) return fail("unknown command '" + arg + "'");
            } else {
                if (!spec) return fail("a command is needed before '" + arg + "'");
                positional.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" or "--name value"; short options take the next argument.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto flagOnly = [&]() { return !inlineValue; };
        std::string v;

        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else if (name == "--json" && flagOnly()) {
            line.json = true;
        } else if ((name == "-v" || name == "--verbose") && flagOnly()) {
            line.verbose = true;
        } else if (name == "--backend") {
            if (!value(v)) return fail("--backend needs a value: linux, windows or sim");
            if (v != "linux" && v != "windows" && v != "sim")
                return fail("unknown backend '" + v + "' (use linux, windows or sim)");
            line.backend = v;
        } else if (name == "-d" || name == "--device") {
            if (!(spec && spec->device))
                return fail(name + " is not an option of " + (spec ? spec->name : "camflash"));
            if (!value(v) || v.empty()) return fail(name + " needs a device: index or node");
            if (!spec->several) {
                line.device = v;
            } else {
                // "-d 0 -d 2" and "-d 0,2" alike; a node never contains a comma.
                std::string item;
                for (size_t start = 0, end; start <= v.size(); start = end + 1) {
                    end = v.find(',', start);
                    if (end == std::string::npos) end = v.size();
                    item = v.substr(start, end - start);
                    if (item.empty()) return fail(name + " " + v + ": an empty device in the list");
                    line.devices.push_back(item);
                }
                line.device = line.devices.front();
            }
        } else if (name == "--all") {
            if (!(spec && spec->several) || !flagOnly()) return fail("--all belongs to flash");
            line.all = true;
        } else if (name == "--protocol") {
            if (!(spec && spec->protocol)) return fail("--protocol belongs to flash");
            if (!value(v)) return fail("--protocol needs a value: eeprom, packet or block");
            if (v == "eeprom")
                line.protocol = UploadProtocol::Eeprom;
            else if (v == "packet")
                line.protocol = UploadProtocol::Packet;
            else if (v == "block")
                line.protocol = UploadProtocol::Block;
            else
                return fail("unknown protocol '" + v + "' (use eeprom, packet or block)");
        } else if (name == "--yes" || name == "-y") {
            if (!(spec && spec->yes) || !flagOnly())
                return fail(arg + " is not an option of " + (spec ? spec->name : "camflash"));
            line.yes = true;
        } else if (name == "--force") {
            if (!(spec && spec->force) || !flagOnly()) return fail("--force belongs to flash");
            line.force = true;
        } else if (name == "--wait") {
            if (!(spec && spec->wait)) return fail("--wait belongs to flash");
            int seconds = kDefaultWaitSeconds;
            if (inlineValue && !ParseSeconds(*inlineValue, seconds))
                return fail("--wait=SECONDS needs a whole number from 1 to " +
                            std::to_string(kMaxWaitSeconds));
            line.waitSeconds = seconds;
        } else if (name == "--ram-only") {
            if (!(spec && spec->command == CliCommand::Recover) || !flagOnly())
                return fail("--ram-only belongs to recover");
            line.ramOnly = true;
        } else if (name == "--uvc" || name == "--uac") {
            if (!(spec && spec->names)) return fail(name + " belongs to names");
            if (!value(v)) return fail(name + " needs a name");
            (name == "--uvc" ? line.uvcName : line.uacName) = v;
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }

    if (help) {
        line.command = CliCommand::Help;
        result.ok = true;
        return result;
    }
    if (version) {
        line.command = CliCommand::Version;
        result.ok = true;
        return result;
    }
    if (!spec) return fail("no command given");
    line.command = spec->command;
    if (positional.size() < static_cast<size_t>(spec->files))
        return fail(std::string(spec->name) + " needs a FILE");
    if (positional.size() > static_cast<size_t>(spec->files))
        return fail("unexpected argument '" + positional[spec->files] + "'");
    if (spec->files) line.file = positional[0];
    // recover always waits for the camera: first after the jump, then after the write.
    if (spec->command == CliCommand::Recover && !line.waitSeconds)
        line.waitSeconds = kDefaultWaitSeconds;
    if (line.all && !line.devices.empty()) return fail("--all and -d exclude each other");
    result.ok = true;
    return result;
}

const char* UsageText() {
    return R"(usage: camflash [--backend linux|sim] [--json] [-v|--verbose] COMMAND [options]

Updates the firmware of USB conference cameras and reads or changes their settings.

Commands:
  list                     list the video capture devices: index, node, name
  info   [-d DEV]          show versions and names (of every listed device without -d)
  flash  [-d DEV] [--protocol eeprom|packet|block] [--yes] [--force] [--wait[=SECONDS]] FILE
                           write the boot image FILE to the camera
  flash  --all | -d DEV -d DEV... | -d DEV,DEV... [options] FILE
                           write it to several cameras at once (every listed camera that
                           has the main extension unit with --all)
  inspect FILE             check a boot image without a camera
  names  [-d DEV] [--uvc NAME] [--uac NAME] [--yes]
                           read the video (UVC) and audio (UAC) device names; with
                           --uvc/--uac, set them (1 to 32 characters, at most 64 bytes in
                           UTF-8; the camera uses a new name after it restarts)
  recover [-d DEV] [--yes] [--ram-only] [--wait=SECONDS] FILE
                           bring back a camera whose EEPROM write was cut and that now
                           waits in its ROM bootloader (USB 04B4:00F3): load FILE into
                           its RAM, start it, then write FILE into its EEPROM (not with
                           --ram-only); -d is an index or node of the recovery list, or
                           its id; --wait bounds each wait for the camera (default 60 s)
  reboot [-d DEV] [--yes]  restart the camera
  factory-reset [-d DEV] [--yes]
                           restore the camera's factory default settings

Options:
  --backend linux|sim  device backend (default: $CAMFLASH_BACKEND, else linux)
  --json               print one JSON document on stdout and nothing else there
  -v, --verbose        print every extension-unit request on stderr
  -d, --device DEV     the camera: its index as `list` prints it (from 0) or its node,
                       e.g. /dev/video2; needed when more than one device is listed
                       for flash, reboot, factory-reset and setting names
  --all                flash: every listed camera with the main extension unit
  --protocol P         eeprom (default): write the image into the EEPROM;
                       packet: 60-byte packets with a status poll; block: 512-byte blocks
  --yes, -y            do not ask for confirmation (needed without a terminal)
  --force              flash even when inspect finds problems in the image
  --wait[=SECONDS]     after flashing, wait for the camera to restart (default 60 s)
                       and print its new USB version
  -h, --help           this text
  --version            the program version

Exit codes:
  0  success
  1  the camera refused or the operation failed (with several cameras: any one of
     them; also: a camera that did not come back after --wait, a confirmation
     answered no, a camera that answered none of the requests of info or names,
     output that could not be written)
  2  usage error, or a device selection that is missing or ambiguous (also: a bad
     $CAMFLASH_BACKEND or $CAMFLASH_SIM)
  3  image rejected (by the boot image check or by inspect)
  4  device not found or cannot be opened (for example no permission for the node)
  5  recover: the camera did not start after the load into its RAM, or did not come
     back after the write
)";
}

}  // namespace camflash
