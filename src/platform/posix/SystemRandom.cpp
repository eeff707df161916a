#include "platform/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace camflash {

bool FillSystemRandom(uint8_t* out, size_t length) {
    while (length > 0) {
        // Blocks only until the kernel's pool was first filled, which a booted system has done.
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace camflash
