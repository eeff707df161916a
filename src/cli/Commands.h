#pragma once

#include "cli/CliSession.h"

namespace camflash {

// One function per command; each returns the process exit code and leaves its JSON document
// in the session's console.
int RunList(CliSession& session);
int RunInfo(CliSession& session);
int RunNames(CliSession& session);
int RunReboot(CliSession& session);
int RunFactoryReset(CliSession& session);
int RunInspect(CliSession& session);
int RunFlash(CliSession& session);

}  // namespace camflash
