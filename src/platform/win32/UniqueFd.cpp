#include "platform/UniqueFd.h"

#include <io.h>

#include <cerrno>

namespace camflash {

// C runtime descriptors: the CRT's own close.
void UniqueFd::reset(int fd) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd) ::_close(old);
}

int UniqueFd::Close() {
    const int old = release();
    if (old < 0) return 0;
    return ::_close(old) == 0 ? 0 : errno;
}

}  // namespace camflash
