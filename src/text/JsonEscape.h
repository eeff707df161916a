#pragma once

#include <string>
#include <string_view>

namespace camflash {

// Appends `raw` to `out` as a quoted JSON string. Bytes that are not valid UTF-8 become U+FFFD,
// so that every document parses, and every control character (C0, DEL and C1) is escaped, not
// only those JSON requires, so that a document shown on a terminal cannot steer it either.
void AppendJsonString(std::string& out, std::string_view raw);

}  // namespace camflash
