#include "platform/ConfigLocation.h"

namespace camflash {

bool HasUserConfigFolder() {
    return true;
}

}  // namespace camflash
