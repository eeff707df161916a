#pragma once

namespace camflash {

// The version the build gives the program ("1.3.0"), as camflash --version and `report` show
// it and every history line records it; "unknown" from a build that does not say.
const char* ProgramVersion();

}  // namespace camflash
