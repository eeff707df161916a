#pragma once

#include <cstddef>
#include <cstdint>

#include "fx3/BootImage.h"

namespace camflash {

// Results of the EEPROM writer's image check, in the order the checks are made. The numbers are
// fixed: the writer hands them on as they are.
using ImageCheck = int32_t;
inline constexpr ImageCheck kImageOk = 0;
inline constexpr ImageCheck kImageMissingInput = -1;  // empty path, no buffer or no output
inline constexpr ImageCheck kImageCannotOpen = -2;    // not openable, not a regular file, read
                                                      // error, or changed length while being read
inline constexpr ImageCheck kImageTooLarge = -3;      // longer than kMaxBootImageLength
inline constexpr ImageCheck kImageNoSignature = -4;   // first two bytes not "CY"
inline constexpr ImageCheck kImageBadControl = -5;    // bit 0 of the control byte set
inline constexpr ImageCheck kImageBadType = -6;       // image type not 0xB0

// The writer's verdict on a parsed header: only the length, the signature, bit 0 of the control
// byte and the type count, in that order; a header byte that is missing fails its own check.
// On kImageOk `eepromSize` (when given) is the capacity of one EEPROM device for the size code.
ImageCheck CheckBootHeader(const BootImage& image, uint32_t* eepromSize);

// The same on `length` bytes in memory: kImageOk, kImageMissingInput for null data with a
// length, or -3 to -6.
ImageCheck CheckBootImage(const uint8_t* data, size_t length, uint32_t* eepromSize);

}  // namespace camflash
