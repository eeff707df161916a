#pragma once

#include <string>
#include <vector>

namespace camflash {

// What a command-line program learns about its start, made ready for the rest of the program.
struct ProcessStart {
    std::vector<std::string> args;  // after the program name, as UTF-8
    bool stdinIsTerminal = false;
    bool stderrIsTerminal = false;
};

// Sets up the standard streams (a closed one held by a placeholder; UTF-8 console output and
// byte-exact stdout/stderr on Windows) and takes the arguments in the system's own form (UTF-16
// on Windows, where argv would be in the ANSI code page and lose every other character).
ProcessStart StartProcess(int argc, char** argv);

}  // namespace camflash
