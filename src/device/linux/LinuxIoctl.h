#pragma once

#include "device/Status.h"

namespace camflash {

// The one place this backend calls ioctl(). Returns 0 on success, else the errno of the failed
// call. A call interrupted by a signal is repeated: that is the transport, not a retry of the
// request, which the device never saw. `result`, when given, receives what a successful call
// returned (usbfs transfers return the bytes moved).
int LinuxIoctl(int fd, unsigned long request, void* arg, int* result = nullptr);

// Status for an errno from the V4L2/uvcvideo layer. A vanished device (ENODEV, ESHUTDOWN) and a
// device that stopped answering (EPROTO, ETIMEDOUT) become the two device-gone codes, so that
// CaptureVideo closes the camera; anything else keeps its errno.
Status StatusFromLinuxErrno(int err);

}  // namespace camflash
