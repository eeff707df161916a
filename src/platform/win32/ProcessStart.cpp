#include "platform/ProcessStart.h"

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/WideText.h"

namespace camflash {
namespace {

// A console, not a file, pipe or the NUL device (which _isatty counts as a terminal).
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

ProcessStart StartProcess(int argc, char** argv) {
    ProcessStart start;
    int count = 0;
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) start.args.push_back(Utf8FromWide(wide[i]));
        ::LocalFree(wide);
    } else if (argc > 1) {
        start.args.assign(argv + 1, argv + argc);
    }
    // The program writes UTF-8; the console shows it as such. Output files and pipes get the
    // same bytes as on Linux: no "\r\n" for "\n".
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
    start.stdinIsTerminal = IsConsole(STD_INPUT_HANDLE);
    start.stderrIsTerminal = IsConsole(STD_ERROR_HANDLE);
    return start;
}

}  // namespace camflash
