// camflash: the command-line front end for technicians, scripts and fleets of cameras.
#include "cli/Camflash.h"
#include "platform/ProcessStart.h"

int main(int argc, char** argv) {
    const camflash::ProcessStart start = camflash::StartProcess(argc, argv);
    camflash::CliStreams streams;
    streams.stdinIsTerminal = start.stdinIsTerminal;
    streams.stderrIsTerminal = start.stderrIsTerminal;
    streams.closeOut = true;
    return camflash::RunCamflash(start.args, streams);
}
