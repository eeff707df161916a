#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/BootImageReport.h"

namespace camflash {

// The largest image the EEPROM writer accepts.
inline constexpr size_t kMaxBootImageLength = 524288;

// EEPROM device capacity for a size code (bits 3..1 of the image control byte).
uint32_t EepromSizeForCode(int code);

// "0x" and `digits` upper-case hex digits, as the reports write numbers of the image.
std::string HexText(uint32_t value, int digits = 8);

// Checks an FX3 boot image held in memory: header, the section records up to the zero-length
// record that carries the entry point, the checksum over all section data words, and that
// nothing follows the checksum. Length fields are never trusted: every read is bounded by
// `size`, and the only allocation is the capped section list.
BootImageReport InspectBootImage(const uint8_t* data, size_t size);

}  // namespace camflash
