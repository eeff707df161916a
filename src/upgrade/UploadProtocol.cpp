#include "upgrade/UploadProtocol.h"

#include "upgrade/UpgradeProtocol.h"

namespace camflash {

const char* UploadProtocolName(UploadProtocol protocol) {
    switch (protocol) {
        case UploadProtocol::Eeprom:
            return "eeprom";
        case UploadProtocol::Packet:
            return "packet";
        case UploadProtocol::Block:
            return "block";
    }
    return "eeprom";
}

int32_t UpgradeModeOf(UploadProtocol protocol) {
    switch (protocol) {
        case UploadProtocol::Eeprom:
            return kUpgradeModeEeprom;
        case UploadProtocol::Packet:
            return kUpgradeModePacket;
        case UploadProtocol::Block:
            return kUpgradeModeBlock;
    }
    return kUpgradeModeEeprom;
}

UploadProtocol UploadProtocolOfMode(int32_t upgradeMode) {
    switch (upgradeMode) {
        case kUpgradeModeEeprom:
            return UploadProtocol::Eeprom;
        case kUpgradeModeBlock:
            return UploadProtocol::Block;
        default:
            return UploadProtocol::Packet;
    }
}

}  // namespace camflash
