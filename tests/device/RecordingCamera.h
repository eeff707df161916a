#pragma once

// A recording camera for the device object's own upload: it logs every request, answers the
// upload selectors, rebuilds the EEPROM from the frames it receives, and fails chosen requests.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/DeviceBackend.h"

namespace camflash::test {

struct LoggedRequest {
    uint32_t selector;
    uint32_t direction;
    uint32_t length;
    std::vector<uint8_t> bytes;  // SET: what was sent; GET: what was answered
    Status result;
};

// Refuses occurrences [from, from + count) of one (selector, direction) with `code`;
// count < 0 means every occurrence from `from` on.
struct Refusal {
    uint32_t selector;
    uint32_t direction;
    int from;
    int count;
    Status code = kStatusInvalidParameter;
};

class RecordingCamera {
  public:
    std::vector<Refusal> refusals;
    // From this request index on (counting every request) the camera is gone.
    std::optional<size_t> goneFrom;
    uint8_t completionByte = 1;
    // Status byte of successive selector 9 GETs (60 or 3 bytes); nullopt answers with a failure.
    // When the queue is empty, `idleStatus` answers.
    std::deque<std::optional<uint8_t>> statusAnswers;
    std::optional<uint8_t> idleStatus = 0;
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(524288, 0);
    uint32_t eepromBytesWritten = 0;

    Status Handle(uint32_t selector, uint32_t direction, uint8_t* data, uint32_t length) {
        std::lock_guard lock(mutex_);
        const size_t index = log_.size();
        Status result = 0;
        if (goneFrom && index >= *goneFrom) {
            result = kStatusDeviceNotConnected;
        } else {
            result = Refused(selector, direction);
        }
        if (result >= 0) result = Answer(selector, direction, data, length);
        log_.push_back(LoggedRequest{selector, direction, length,
                                     std::vector<uint8_t>(data, data + length), result});
        return result;
    }

    std::vector<LoggedRequest> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return log_.size();
    }

  private:
    Status Refused(uint32_t selector, uint32_t direction) {
        int& seen = seen_[Key(selector, direction)];
        const int occurrence = seen++;
        for (const Refusal& r : refusals) {
            if (r.selector != selector || r.direction != direction) continue;
            if (occurrence >= r.from && (r.count < 0 || occurrence < r.from + r.count))
                return r.code;
        }
        return 0;
    }

    static size_t Key(uint32_t selector, uint32_t direction) {
        return (selector & 0xFF) * 4 + (direction & 3);
    }

    Status Answer(uint32_t selector, uint32_t direction, uint8_t* data, uint32_t length) {
        if (selector == 14 && direction == kSet && length == 2056) {
            StoreFrame(data);
        } else if (selector == 14 && direction == kGet) {
            std::memset(data, 0, length);
            data[0] = completionByte;
        } else if (selector == 9 && direction == kGet) {
            std::optional<uint8_t> status = idleStatus;
            if (!statusAnswers.empty()) {
                status = statusAnswers.front();
                statusAnswers.pop_front();
            }
            if (!status) return kStatusInvalidParameter;
            std::memset(data, 0, length);
            data[0] = *status;
        } else if (selector == 4 && direction == kGet) {
            std::memset(data, 0, length);
            if (length > 12) data[9] = 1, data[10] = 2, data[11] = 3, data[12] = 4;
        }
        return 0;
    }

    // Device size comes from the image header in the first frame, as the camera reads it.
    void StoreFrame(const uint8_t* frame) {
        const uint32_t select = frame[0] | frame[1] << 8;
        const uint32_t address = frame[2] | frame[3] << 8;
        const uint32_t length = frame[4] | frame[5] << 8;
        if (select == 0 && address == 0) deviceSize_ = 1024u << ((frame[8 + 2] >> 1) & 7);
        uint64_t offset = uint64_t{select} * deviceSize_ + address;
        if (deviceSize_ == 131072 && select >= 4)
            offset = uint64_t{select - 4} * deviceSize_ + 65536 + address;
        if (offset + length <= eeprom.size() && length <= 2048) {
            std::memcpy(eeprom.data() + offset, frame + 8, length);
            eepromBytesWritten += length;
        }
    }

    mutable std::mutex mutex_;
    std::vector<LoggedRequest> log_;
    std::vector<int> seen_ = std::vector<int>(1024, 0);
    uint32_t deviceSize_ = 1024;
};

class RecordingBackend : public DeviceBackend {
  public:
    std::shared_ptr<RecordingCamera> camera = std::make_shared<RecordingCamera>();

    const char* Name() const override { return "recording"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override {
        out = {DeviceEntry{DeviceIdentity{"rec:0", "rec:0"}, "Recording Camera"}};
        return 0;
    }
    Status Open(const DeviceIdentity&, std::unique_ptr<CameraChannel>& out) override {
        out = std::make_unique<Channel>(camera);
        return 0;
    }
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override { return nullptr; }

  private:
    class Channel : public CameraChannel {
      public:
        explicit Channel(std::shared_ptr<RecordingCamera> c) : camera_(std::move(c)) {}
        Status Control(const ExtensionUnit&, uint32_t selector, uint32_t direction, uint8_t* data,
                       uint32_t length) override {
            return camera_->Handle(selector, direction, data, length);
        }

      private:
        std::shared_ptr<RecordingCamera> camera_;
    };
};

// A CaptureVideo opened on a RecordingCamera.
struct CameraRig {
    RecordingBackend backend;
    CaptureVideo video{backend};
    RecordingCamera& camera = *backend.camera;

    CameraRig() {
        const DeviceIdentity id{"rec:0", "rec:0"};
        video.OpenDevice(&id);
    }
};

}  // namespace camflash::test
