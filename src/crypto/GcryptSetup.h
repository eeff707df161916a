#pragma once

namespace camflash {

// libgcrypt must be initialised once per process before its first use; every entry point of
// this folder calls this first. Thread-safe.
void EnsureGcrypt();

}  // namespace camflash
