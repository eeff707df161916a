#pragma once

#include <cstdint>

namespace camflash {

// How the image reaches the camera: the EEPROM write, the packet upload or the block upload.
enum class UploadProtocol { Eeprom, Packet, Block };

// As the history and camflash's output name it: "eeprom", "packet" or "block".
const char* UploadProtocolName(UploadProtocol protocol);

// The progress window and its worker choose the upload by an upgrade mode number; these two are
// the only translation between that number and the protocol. Any mode other than the EEPROM's
// and the block upload's runs the packet upload.
int32_t UpgradeModeOf(UploadProtocol protocol);
UploadProtocol UploadProtocolOfMode(int32_t upgradeMode);

}  // namespace camflash
