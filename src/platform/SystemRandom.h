#pragma once

#include <cstddef>
#include <cstdint>

namespace camflash {

// Fills `out` from the operating system's random generator (getrandom; BCryptGenRandom), the
// source a new secret key is made from. False when the system could not give all the bytes.
bool FillSystemRandom(uint8_t* out, size_t length);

}  // namespace camflash
