/*
 * Finds the running program through Linux's /proc link.
 */
#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <vector>

namespace camflash {

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts silently and adds no terminator, so a full 4096 bytes counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace camflash
