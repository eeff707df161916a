/*
 * Asks the system for the computer's name and description.
 */
#include "platform/HostInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace camflash {

std::string HostName() {
    char name[256] = {};
    // The zeroed last byte stays out of reach, so a cut-off name still ends.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string SystemDescription() {
    struct utsname u {};
    if (::uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace camflash
