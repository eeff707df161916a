#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace camflash {

// Where a run reads and writes, and what it may assume about the terminal.
struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool stdinIsTerminal = false;   // confirmations can be asked
    bool stderrIsTerminal = false;  // progress is drawn as a bar
};

// Runs camflash with the arguments after the program name; returns the exit code.
int RunCamflash(const std::vector<std::string>& args, const CliStreams& streams);

}  // namespace camflash
