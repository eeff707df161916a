#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceBackend.h"

namespace camflash {

// Where a run reads and writes, and what it may assume about the terminal.
struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool stdinIsTerminal = false;   // confirmations can be asked
    bool stderrIsTerminal = false;  // progress is drawn as a bar
    bool closeOut = false;          // close `out` at the end, so that a late write error counts
};

// Makes the device backend in place of --backend and $CAMFLASH_BACKEND (tests use it to run
// the commands on cameras configured in-process).
using BackendMaker = std::function<std::unique_ptr<DeviceBackend>()>;

// Runs camflash with the arguments after the program name; returns the exit code. Output that
// does not reach `out` makes a successful run exit 1 (flash keeps the camera's outcome).
int RunCamflash(const std::vector<std::string>& args, const CliStreams& streams,
                const BackendMaker& makeBackend = {});

}  // namespace camflash
