#include "platform/SystemRandom.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <climits>

namespace camflash {

bool FillSystemRandom(uint8_t* out, size_t length) {
    while (length > 0) {
        const ULONG piece = length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(
                BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        out += piece;
        length -= piece;
    }
    return true;
}

}  // namespace camflash
