#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"

namespace camflash {

// What a -d names: a list index ("2"), a node ("/dev/video2", "sim:2"), a camera's id (where
// it is plugged in, "pci-0000:00:14.0-usb-0:3.2") or "serial:TEXT" (its USB serial number).
// Returns the positions in `entries` that it matches, in list order; a number matches only
// the index.
std::vector<size_t> MatchDevices(const std::vector<DeviceEntry>& entries, const std::string& dev);

// Whether a camera known by its id and serial number (the fields of a history line) is the one
// `dev` names; an index or a node is no lasting name and matches nothing here.
bool MatchesIdOrSerial(const std::string& id, const std::string& serial, const std::string& dev);

inline constexpr char kSerialPrefix[] = "serial:";

}  // namespace camflash
