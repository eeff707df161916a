#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace camflash {

ProcessStart StartProcess(int argc, char** argv) {
    // A standard descriptor the caller closed would be handed to the next file opened, the
    // camera's node for one, and the output written into it. Hold its place with /dev/null,
    // read-only, so that writes to a closed stdout or stderr still fail.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    ProcessStart start;
    if (argc > 1) start.args.assign(argv + 1, argv + argc);
    start.stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
    start.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return start;
}

}  // namespace camflash
