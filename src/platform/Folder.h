#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace camflash {

// What a folder is and holds, read without following a link at the folder's own path.
struct FolderListing {
    int error = 0;  // 0, or the errno: ENOENT when missing, ENOTDIR, ELOOP for a link, ...
    FileInfo info;  // the folder's own owner and permission bits
    std::vector<std::string> names;  // its entries' names, sorted, without "." and ".."
};
FolderListing ListFolder(const std::string& folder);

// Creates the file at `path` holding `data`, flushed to disk, with `permissions` (0600 for a
// secret) from the start, so it is never readable by others on the way. Refused with EEXIST
// when anything is at the path (a link included, never followed). 0 or the errno.
int CreateNewFile(const std::string& path, std::string_view data, uint32_t permissions);

// The machine-wide folder of the public keys whose firmware packages this computer accepts,
// with a separator at the end.
std::string SystemTrustedKeysFolder();

}  // namespace camflash
