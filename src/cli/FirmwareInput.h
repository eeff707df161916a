#pragma once

#include <string>

#include "cli/CliSession.h"
#include "cli/JsonValue.h"
#include "package/TrustPolicy.h"
#include "upgrade/FirmwareFile.h"

namespace camflash {

// The file a command writes or checks, read once under this computer's trusted keys.
struct FirmwareInput {
    TrustedKeys keys;
    FirmwareFile file;
};

// Loads the trusted keys of TrustedKeysFolder() (exit 2 with the reason, naming the folder or
// key file, when they are refused) and reads `path` once under them. kContinue once the keys
// were loaded, whatever the file turned out to be: what a refusal of the file means is each
// command's own.
int LoadFirmwareInput(CliSession& session, const std::string& path, FirmwareInput& out);

// Every reason the file may not be written, joined into one message ("" when it may).
std::string FirmwareRefusalText(const FirmwareInput& input);

// Exit 3 with "image rejected: FILE: " and every reason when the file was read but may not be
// written (a package refused, or a raw image under the policy); else kContinue. A file that
// could not be read is the caller's: its texts are those of the raw image checks.
int RefuseFirmware(CliSession& session, const std::string& path, const FirmwareInput& input);

// {"file","manifestId","release","signedBy"?} of a package that opened; null otherwise.
JsonValue PackageSummaryJson(const std::string& path, const FirmwareFile& file);

}  // namespace camflash
