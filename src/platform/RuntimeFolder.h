#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace camflash {

// The folder for the user's runtime files (the single-instance guard's lock file and socket).
// Only a folder that belongs to the user alone will do: in a shared one, other users' files
// would decide whether this user's copy of the program starts.
struct RuntimeFolderChoice {
    std::string folder;                   // empty when no folder is fit
    std::vector<std::string> passedOver;  // why each refused candidate was refused, one line each
};

// The folder `xdgRuntimeDir` names when it is an absolute path of a folder (not a symbolic
// link) owned by `uid`, with read, write and search rights for its owner and no write right for
// anyone else. Otherwise "<tempFolder>/CamFlashAgent-<uid>", created with mode 0700 when it is
// missing; one that was already there is used only when it is a folder (not a symbolic link)
// owned by `uid` with mode 0700, and is never changed. An unset or empty `xdgRuntimeDir` goes
// straight to the second choice without a note.
RuntimeFolderChoice ChooseRuntimeFolder(const char* xdgRuntimeDir, const std::string& tempFolder,
                                        uid_t uid);

}  // namespace camflash
