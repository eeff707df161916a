// camflash: the command-line front end for technicians, scripts and fleets of cameras.
#include <unistd.h>

#include <string>
#include <vector>

#include "Camflash.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    camflash::CliStreams streams;
    streams.stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
    streams.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return camflash::RunCamflash(args, streams);
}
