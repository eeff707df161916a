#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/RecoveryDevice.h"

namespace camflash {

// The one reading of what a -d names, for every command: a list index ("2"), a node
// ("/dev/video2", "sim:2"), a camera's id (where it is plugged in,
// "pci-0000:00:14.0-usb-0:3.2") or "serial:TEXT" (its USB serial number). Returns the
// positions in the list that it matches, in list order; a number matches only the index, and
// a node is looked for before an id.
std::vector<size_t> MatchDevices(const std::vector<DeviceIdentity>& ids, const std::string& dev);
std::vector<size_t> MatchDevices(const std::vector<DeviceEntry>& entries, const std::string& dev);
// Over the devices in recovery, whose id is their port as a camera's is.
std::vector<size_t> MatchDevices(const std::vector<RecoveryDevice>& list, const std::string& dev);

// Whether `dev` is a list index, which names nothing outside the current listing.
bool NamesAnIndex(const std::string& dev);

// Whether a camera known by its id and serial number (the fields of a history line) is the one
// `dev` names by a lasting name: its id or "serial:TEXT". An index or a node names nothing here.
bool MatchesIdOrSerial(const std::string& id, const std::string& serial, const std::string& dev);

inline constexpr char kSerialPrefix[] = "serial:";

}  // namespace camflash
