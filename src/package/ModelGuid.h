#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace camflash {

// The GUID the firmware ecosystem derives from an instance id: a name-based UUID (version 5,
// SHA-1) of the id's UTF-8 bytes in the DNS namespace, as lower-case 8-4-4-4-12 text.
std::string GuidOfInstanceId(std::string_view instanceId);

// "USB\VID_046D&PID_0825" for a camera's USB ids (upper-case hex).
std::string UsbInstanceId(uint16_t vendorId, uint16_t productId);
// The GUID a package's manifest names a camera model by.
std::string ModelGuid(uint16_t vendorId, uint16_t productId);

// Whether `text` is a GUID in 8-4-4-4-12 hex form (either case).
bool IsGuidText(std::string_view text);
// `text` with its hex letters in lower case, as GUIDs compare.
std::string LowerCase(std::string_view text);

}  // namespace camflash
