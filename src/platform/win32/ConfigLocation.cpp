#include "platform/ConfigLocation.h"

namespace camflash {

bool HasUserConfigFolder() {
    return false;
}

}  // namespace camflash
