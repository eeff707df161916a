#include "cli/Camflash.h"

#include <cstring>

#include "cli/CliCommand.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "cli/CommandLine.h"
#include "platform/ProgramVersion.h"
#include "platform/SignalDeferral.h"
#include "res/LanguageSetting.h"

namespace camflash {

namespace {

int RunCommand(const ParsedCommandLine& parsed, CliConsole& console, const CliStreams& streams,
               const CliSeams& seams) {
    if (parsed.version) {
        console.document() = JsonValue::Object().Set("version", ProgramVersion());
        console.Print(std::string("camflash ") + ProgramVersion());
        return kExitOk;
    }
    CliSession session(parsed.globals, console,
                       ChooseInterfaceLanguage(ConfigPathsForThisProcess()),
                       streams.stdinIsTerminal);
    if (seams.createBackend) session.SetBackendFactory(seams.createBackend);
    if (seams.readLine) session.SetLineReader(seams.readLine);
    return parsed.chosen->Run(session, *parsed.values);
}

}  // namespace

int RunCamflash(const std::vector<std::string>& args, const CliStreams& streams,
                const CliSeams& seams) {
    // Interrupts wait for a started camera write to finish; a closed output pipe ends nothing.
    SignalDeferral::Install("camflash", SignalDeferral::AfterWrite::Report);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    // --json is honoured even for usage errors, so a script always gets its document.
    bool json = parsed.globals.json;
    for (const std::string& a : args)
        if (a == "--json") json = true;
    CliConsole console(json, streams.out, streams.err, streams.stderrIsTerminal);
    int code = kExitOk;
    if (!parsed.ok) {
        code = console.Fail(kExitUsage, parsed.error);
        console.Note(parsed.command.empty() || parsed.command == "help"
                         ? "run 'camflash --help' for the commands and options"
                         : "run 'camflash " + parsed.command +
                               " --help' for its usage and options");
    } else {
        code = RunCommand(parsed, console, streams, seams);
    }
    console.Finish();

    // Output that never arrived is a failure: a script must not take a cut-off list or a
    // missing document for a result. Flash is the exception, as what counts there is the state
    // of the camera, which its exit code reports.
    if (const int error = console.CloseOutput(streams.closeOut); error != 0) {
        console.Note(std::string("camflash: cannot write the output: ") + std::strerror(error));
        if (code == kExitOk &&
            !(parsed.ok && parsed.chosen && parsed.chosen->declaration().exitIsTheCamerasState))
            code = kExitFailed;
    }
    // A signal held back during a write ends the run as the signal would have, now that the
    // outcome has been reported.
    if (const int signal = SignalDeferral::TakePending(); signal != 0)
        return SignalDeferral::ExitCodeFor(signal);
    return code;
}

}  // namespace camflash
