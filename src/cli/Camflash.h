#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceBackend.h"

namespace camflash {

// Where a run reads and writes, and what it may assume about the terminal.
struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool stdinIsTerminal = false;   // confirmations can be asked
    bool stderrIsTerminal = false;  // progress is drawn as a bar
    bool closeOut = false;          // close `out` at the end, so that a late write error counts
};

// Where the devices come from (by backend name) and how a confirmation is read; empty means the
// real ones (CreateBackend, a line of standard input). Tests set them to run the commands on
// cameras configured in-process and to act at exact points of a run.
struct CliSeams {
    std::function<std::unique_ptr<DeviceBackend>(const std::string& name, std::string* error)>
        createBackend;
    std::function<bool(std::string& line)> readLine;
};

// Runs camflash with the arguments after the program name; returns the exit code. Output that
// does not reach `out` makes a successful run exit 1 (flash keeps the camera's outcome). A signal
// held back during a camera write makes it 128 + the signal, once the outcome is reported.
int RunCamflash(const std::vector<std::string>& args, const CliStreams& streams,
                const CliSeams& seams = {});

}  // namespace camflash
