// Feeds arbitrary raw USB descriptors to the walk that finds an extension unit. The first 18
// input bytes form the query (GUID, configuration, interface); the rest are the descriptors,
// copied to a buffer of their exact size so that any read past the end is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/linux/UvcDescriptors.h"

using namespace camflash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 18) return 0;
    ExtensionUnitQuery query;
    std::memcpy(query.guid.data(), data, 16);
    query.configurationValue = data[16] == 0xFF ? -1 : data[16];
    query.interfaceNumber = data[17] == 0xFF ? -1 : data[17];
    const std::vector<uint8_t> descriptors(data + 18, data + size);
    const int id = FindExtensionUnitId(descriptors, query);
    // A unit id is one byte, and 0 names no unit.
    if (id != -1 && (id < 1 || id > 255)) std::abort();
    return 0;
}
