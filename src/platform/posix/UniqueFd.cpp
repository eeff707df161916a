#include "platform/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

namespace camflash {

void UniqueFd::reset(int fd) {
    const int old = std::exchange(fd_, fd);
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    if (old >= 0 && old != fd) ::close(old);
}

int UniqueFd::Close() {
    const int old = release();
    if (old < 0) return 0;
    return ::close(old) == 0 ? 0 : errno;
}

}  // namespace camflash
