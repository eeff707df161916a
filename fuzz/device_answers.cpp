// Feeds arbitrary camera answers to the decoders of ReadDeviceInfo and QueryStatus: whatever
// the camera says, the texts must stay valid UTF-8 and nothing may read past the answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/CaptureVideo.h"

using namespace camflash;

namespace {

// Answers each request with the next slice of the fuzz input; the first input byte picks
// which requests fail.
class FuzzChannel : public CameraChannel {
  public:
    FuzzChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    Status Control(const ExtensionUnit&, uint32_t, uint32_t, uint8_t* buf, uint32_t len) override {
        const bool fail = size_ > 0 && ((data_[0] >> (calls_++ & 7)) & 1);
        if (fail) return kStatusInvalidParameter;
        // A short answer: only as many bytes as the input still has.
        const size_t n = std::min<size_t>(len, size_ > pos_ ? size_ - pos_ : 0);
        if (n) std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return 0;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 1;
    unsigned calls_ = 0;
};

class FuzzBackend : public DeviceBackend {
  public:
    FuzzBackend(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    const char* Name() const override { return "fuzz"; }
    Status Enumerate(std::vector<DeviceEntry>&) override { return 0; }
    Status Open(const DeviceIdentity&, std::unique_ptr<CameraChannel>& out) override {
        out = std::make_unique<FuzzChannel>(data_, size_);
        return 0;
    }
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override { return nullptr; }

  private:
    const uint8_t* data_;
    size_t size_;
};

void Check(const DeviceInfo& info) {
    for (const std::string* s : {&info.mcuVersion, &info.afVersion, &info.cameraVersion,
                                 &info.cameraDate, &info.mcuDate, &info.afDate, &info.usbVersion})
        if (!s->empty() && !IsValidUtf8(*s)) std::abort();
    if (info.status < -1 || info.status > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBackend backend(data, size);
    CaptureVideo video(backend);
    const DeviceIdentity id{"fuzz", "fuzz"};
    video.OpenDevice(&id);
    DeviceInfo info;
    video.ReadDeviceInfo(&info);
    Check(info);
    video.QueryStatus(&info);
    Check(info);
    video.QueryStatus(&info);
    Check(info);
    // Text decoding on its own, over the whole input.
    const std::string text = DecodeDeviceText(data, size);
    if (!IsValidUtf8(text) && !text.empty()) std::abort();
    return 0;
}
