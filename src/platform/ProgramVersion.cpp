#include "platform/ProgramVersion.h"

#ifndef CAMFLASH_VERSION
#define CAMFLASH_VERSION "unknown"
#endif

namespace camflash {

const char* ProgramVersion() {
    return CAMFLASH_VERSION;
}

}  // namespace camflash
