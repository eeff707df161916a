// flash: write a boot image into one camera or into several at once.
#include "cli/CliCommand.h"
#include "cli/Commands.h"

namespace camflash {

namespace {

// More cameras than one host can have on its buses: a count beyond it is a typing mistake.
constexpr int kMaxJobs = 1000;

class Flash final : public CliCommand {
  public:
    Flash()
        : CliCommand(
              CommandDeclaration("flash")
                  .Usage("[-d DEV] [--protocol P] [--yes] [--force] [--wait[=SECONDS]] FILE\n"
                         "--all | -d DEV -d DEV... | -d DEV,DEV... [--jobs N] [options] FILE")
                  .Summary("write the boot image FILE to the camera (or to several at once)")
                  .Details("Checks FILE as inspect does, asks for confirmation, writes it and\n"
                           "reports the camera's answer. With --all or several cameras they are\n"
                           "written together; with --all every listed camera that has the main\n"
                           "extension unit. With --expect-version a camera that reports V\n"
                           "already is left alone (result current), and every written camera\n"
                           "must come back with V. A camera another program streams from\n"
                           "(in a call) is not written (result in-use) unless --wait-idle\n"
                           "sees it become free or --ignore-in-use is given.")
                  .Example("camflash flash -d 0 --wait fw.img\n"
                           "camflash flash --all --yes --wait 120 fw.img\n"
                           "camflash flash --all --yes --expect-version 2.0.16 fw.img\n"
                           "camflash flash --all --yes --jobs 4 --wait fw.img")
                  .Positional("FILE", 1, 1, &CommandLine::file)
                  .Options({
                      DeviceOption(true,
                                   "the camera: its index as `list` prints it (from 0), its node\n"
                                   "(e.g. /dev/video2), its id (where it is plugged in, as `list`\n"
                                   "prints it) or serial:TEXT; needed when more than one device\n"
                                   "is listed; several: -d 0 -d 2, or -d 0,2"),
                      FlagOption("--all", 0, &CommandLine::all,
                                 "every listed camera with the main extension unit"),
                      {"--protocol", 0, ValueKind::Required, "P",
                       "eeprom (default): write the image into the EEPROM;\n"
                       "packet: 60-byte packets with a status poll; block: 512-byte blocks",
                       [](const std::string& v, CommandLine& line) {
                           if (v == "eeprom")
                               line.protocol = UploadProtocol::Eeprom;
                           else if (v == "packet")
                               line.protocol = UploadProtocol::Packet;
                           else if (v == "block")
                               line.protocol = UploadProtocol::Block;
                           else
                               return "--protocol: unknown protocol '" + v +
                                      "'; use eeprom, packet or block";
                           return std::string();
                       }},
                      FlagOption("--yes", 'y', &CommandLine::yes,
                                 "do not ask for confirmation (needed without a terminal)"),
                      FlagOption(
                          "--force", 0, &CommandLine::force,
                          "flash even when inspect finds problems the camera's ROM can get past"),
                      WaitOption("after flashing, wait for the camera to restart (default 60 s)\n"
                                 "and print its new USB version; \"--wait 90\" or \"--wait=90\""),
                      ExpectVersionOption(
                          "a camera that reports USB version V (A.B.C[.D]) already is\n"
                          "not written (result current); every written camera is waited for\n"
                          "and must come back with V (else result wrong-version)"),
                      FlagOption("--reinstall", 0, &CommandLine::reinstall,
                                 "write also a camera that reports the expected version"),
                      WholeNumberOption("--jobs", 'j', "N", &CommandLine::jobs, 1, kMaxJobs,
                                        "--jobs", "a count of cameras",
                                        "with several cameras: at most N (1 to 1000) written at a\n"
                                        "time (default: all at once); with --wait a camera's turn\n"
                                        "ends when it is back"),
                      WholeNumberOption("--wait-idle", 0, "S", &CommandLine::waitIdle, 1,
                                        kMaxWaitSeconds, "--wait-idle", "a number of seconds",
                                        "a camera another program streams from (in a call) is\n"
                                        "asked again every few seconds, up to S s, and written\n"
                                        "once it is free (else result in-use)"),
                      FlagOption("--ignore-in-use", 0, &CommandLine::ignoreInUse,
                                 "write also a camera another program streams from; it\n"
                                 "restarts, which ends that program's video"),
                  })
                  .ExitIsTheCamerasState()) {}

    std::string Finish(CommandLine& line) const override {
        if (line.all && !line.devices.empty()) return "--all and -d exclude each other";
        // A written camera is verified only once it has come back.
        if (line.expectVersion && !line.waitSeconds) line.waitSeconds = kDefaultWaitSeconds;
        return "";
    }
    int Run(CliSession& session) const override { return RunFlash(session); }
};

}  // namespace

const CliCommand& FlashCommand() {
    static const Flash command;
    return command;
}

}  // namespace camflash
