#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace camflash {

class DeviceBackend;

// Where a run reads and writes, and what it may assume about the terminal.
struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool stdinIsTerminal = false;   // confirmations can be asked
    bool stderrIsTerminal = false;  // progress is drawn as a bar
};

// Where the devices come from (by backend name) and how a confirmation is read; empty means the
// real ones (CreateBackend, a line of standard input). Tests set them to act at exact points of
// a run.
struct CliSeams {
    std::function<std::unique_ptr<DeviceBackend>(const std::string& name, std::string* error)>
        createBackend;
    std::function<bool(std::string& line)> readLine;
};

// Runs camflash with the arguments after the program name; returns the exit code.
int RunCamflash(const std::vector<std::string>& args, const CliStreams& streams,
                const CliSeams& seams = {});

}  // namespace camflash
