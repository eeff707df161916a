#pragma once

#include <string>

#include "device/Status.h"

namespace camflash {

// The write lock of a USB port: held by whatever writes to the camera plugged in there, from
// a flash's first request to its end and from a recovery's RAM load to its EEPROM write. A
// camera in its ROM bootloader and the camera it becomes have different nodes but the same
// port, so this is what keeps two runs from interleaving on one bootloader. It is a lock file
// in the user's state folder (other users' runs are kept apart by the node's own lock only)
// and goes with the process. Within one process a port taken again is the same hold, so a
// recovery's follow-on flash does not find its own lock in the way.
class PortLock {
  public:
    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(PortLock&& other) noexcept : port_(std::move(other.port_)) { other.port_.clear(); }
    PortLock& operator=(PortLock&& other) noexcept;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock named `name` (DeviceBackend::PortLockName) without waiting: kStatusOk, or
    // kStatusBusy while another process holds it. An empty name (nothing to keep apart, or a
    // port the backend cannot tell) or no state folder leaves nothing to take and gives
    // kStatusOk; so does a lock file that cannot be made, as the node's own lock still stands.
    Status Take(const std::string& name);
    void Release();
    bool held() const { return !port_.empty(); }

  private:
    std::string port_;  // the name held, empty when none
};

// The lock file's name for the lock `name`: characters other than letters, digits, '.', '-'
// and '_' are written as %XX, so that no name reaches outside the folder; a name too long for
// a file name is replaced by its hash.
std::string PortLockFileName(const std::string& name);

}  // namespace camflash
