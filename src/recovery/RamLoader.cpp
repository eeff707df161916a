#include "recovery/RamLoader.h"

#include <algorithm>
#include <cstring>

namespace camflash {

namespace {

constexpr uint8_t kHostToDeviceVendor = 0x40;
constexpr uint8_t kDeviceToHostVendor = 0xC0;

UsbSetup SetupFor(uint8_t type, uint32_t address, uint32_t length) {
    UsbSetup s;
    s.requestType = type;
    s.request = RamLoader::kRequest;
    s.value = static_cast<uint16_t>(address & 0xFFFFu);
    s.index = static_cast<uint16_t>(address >> 16);
    s.length = static_cast<uint16_t>(length);
    return s;
}

}  // namespace

RamLoader::RamLoader(RecoveryChannel& channel, const std::vector<uint8_t>& bytes,
                     const RamImage& image)
    : channel_(channel), bytes_(bytes), image_(image) {}

RamLoadResult::Outcome RamLoader::TryChunk(uint32_t address, const uint8_t* data, uint32_t length,
                                           Status& status) {
    using Outcome = RamLoadResult::Outcome;
    std::vector<uint8_t> out(data, data + length);
    status =
        channel_.Control(SetupFor(kHostToDeviceVendor, address, length), out.data(), kTimeoutMs);
    if (IsDeviceGone(status)) return Outcome::Gone;
    if (status < 0) return Outcome::Refused;
    if (static_cast<uint32_t>(status) != length) {
        status = kStatusInvalidParameter;  // a short write: the rest never arrived
        return Outcome::Refused;
    }
    std::vector<uint8_t> back(length, 0);
    status =
        channel_.Control(SetupFor(kDeviceToHostVendor, address, length), back.data(), kTimeoutMs);
    if (IsDeviceGone(status)) return Outcome::Gone;
    if (status < 0) return Outcome::Refused;
    if (static_cast<uint32_t>(status) != length || std::memcmp(back.data(), data, length) != 0)
        return Outcome::Differs;
    return Outcome::Loaded;
}

RamLoadResult RamLoader::Load(const std::function<void(uint64_t, uint64_t)>& progress,
                              const std::function<bool()>& stop) {
    using Outcome = RamLoadResult::Outcome;
    RamLoadResult result;
    if (progress) progress(0, image_.totalBytes);
    for (const RamSection& section : image_.sections) {
        for (uint32_t done = 0; done < section.length;) {
            if (stop && stop()) {
                result.outcome = Outcome::Stopped;
                return result;
            }
            const uint32_t length = std::min(kChunkBytes, section.length - done);
            const uint32_t address = section.address + done;
            const uint8_t* data = bytes_.data() + section.offset + done;
            Status status = kStatusOk;
            Outcome outcome = TryChunk(address, data, length, status);
            if (outcome == Outcome::Refused || outcome == Outcome::Differs) {
                ++result.retries;
                outcome = TryChunk(address, data, length, status);
            }
            if (outcome != Outcome::Loaded) {
                result.outcome = outcome;
                result.address = address;
                result.status = status;
                return result;
            }
            done += length;
            result.bytes += length;
            if (progress) progress(result.bytes, image_.totalBytes);
        }
    }
    return result;
}

Status RamLoader::Jump() {
    return channel_.Control(SetupFor(kHostToDeviceVendor, image_.entry, 0), nullptr, kTimeoutMs);
}

}  // namespace camflash
