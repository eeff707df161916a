#pragma once

#include <windows.h>

namespace camflash {

// The errno that callers (and their messages) expect for a Win32 error.
int ErrnoFromWin32(DWORD error);

// The same of GetLastError().
inline int LastErrno() {
    return ErrnoFromWin32(::GetLastError());
}

}  // namespace camflash
