#include "Camflash.h"

#include "CliConsole.h"
#include "CliSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "LanguageSetting.h"
#include "platform/SignalDeferral.h"

#ifndef CAMFLASH_VERSION
#define CAMFLASH_VERSION "unknown"
#endif

namespace camflash {

int RunCamflash(const std::vector<std::string>& args, const CliStreams& streams,
                const CliSeams& seams) {
    // Interrupts wait for a started camera write to finish; a closed output pipe ends nothing.
    SignalDeferral::Install("camflash", SignalDeferral::AfterWrite::Report);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    // --json is honoured even for usage errors, so a script always gets its document.
    bool json = parsed.line.json;
    for (const std::string& a : args)
        if (a == "--json") json = true;
    CliConsole console(json, streams.out, streams.err, streams.stderrIsTerminal);
    if (!parsed.ok) {
        const int code = console.Fail(kExitUsage, parsed.error);
        console.Note("run 'camflash --help' for the commands and options");
        console.Finish();
        return code;
    }
    const CommandLine& line = parsed.line;
    if (line.command == CliCommand::Help) {
        std::fputs(UsageText(), streams.out);
        return kExitOk;
    }
    if (line.command == CliCommand::Version) {
        std::fprintf(streams.out, "camflash %s\n", CAMFLASH_VERSION);
        return kExitOk;
    }

    CliSession session(line, console, ChooseInterfaceLanguage(ConfigPathsForThisProcess()),
                       streams.stdinIsTerminal);
    if (seams.createBackend) session.SetBackendFactory(seams.createBackend);
    if (seams.readLine) session.SetLineReader(seams.readLine);
    int code = kExitOk;
    switch (line.command) {
        case CliCommand::List: code = RunList(session); break;
        case CliCommand::Info: code = RunInfo(session); break;
        case CliCommand::Flash: code = RunFlash(session); break;
        case CliCommand::Inspect: code = RunInspect(session); break;
        case CliCommand::Names: code = RunNames(session); break;
        case CliCommand::Reboot: code = RunReboot(session); break;
        case CliCommand::FactoryReset: code = RunFactoryReset(session); break;
        case CliCommand::Help:
        case CliCommand::Version: break;
    }
    console.Finish();
    // A signal held back during a write ends the run as the signal would have, now that the
    // outcome has been reported.
    if (const int signal = SignalDeferral::TakePending(); signal != 0)
        return SignalDeferral::ExitCodeFor(signal);
    return code;
}

}  // namespace camflash
