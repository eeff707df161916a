/*
 * Repeats an ioctl until it ends in something other than EINTR and returns errno as a plain int,
 * which StatusFromLinuxErrno then turns into a Status.
 */
#include "device/linux/LinuxIoctl.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace camflash {

int LinuxIoctl(int fd, unsigned long request, void* arg, int* result) {
    for (;;) {
        const int r = ::ioctl(fd, request, arg);
        if (r != -1) {
            // Written on success only; after an error `*result` keeps its old value.
            if (result) *result = r;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

Status StatusFromLinuxErrno(int err) {
    switch (err) {
        case ENODEV:
        case ESHUTDOWN:
            return kStatusDeviceNotConnected;
        case EPROTO:
        case ETIMEDOUT:
            return kStatusDeviceNotFunctioning;
        default:
            return StatusFromErrno(err);
    }
}

}  // namespace camflash
