/*
 * Opening a device creates a FakeChannel that refers back to its FakeBackend, so the script and
 * the record stay in one place and outlast the channel. Tests fill in the results and answers
 * first, run the code, then read calls, opens and closes.
 */
#pragma once

// A scripted backend for device-layer tests: records every platform call and answers with
// queued results and bytes.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/DeviceBackend.h"

namespace camflash::test {

struct FakeCall {
    uint32_t node;
    uint32_t selector;
    uint32_t direction;
    uint32_t length;
};

struct FakeAnswer {
    Status result = 0;
    std::vector<uint8_t> bytes;  // GET: copied into the caller's buffer (at most its length)
};

class FakeBackend : public DeviceBackend {
  public:
    std::vector<DeviceEntry> devices;
    Status enumerateResult = 0;
    Status openResult = 0;
    std::deque<FakeAnswer> answers;  // consumed one per request; empty queue answers 0
    std::vector<FakeCall> calls;
    int opens = 0;
    int closes = 0;

    const char* Name() const override { return "fake"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override {
        // A negative result hands back an empty list even if devices is filled.
        out = enumerateResult < 0 ? std::vector<DeviceEntry>{} : devices;
        return enumerateResult;
    }
    Status Open(const DeviceIdentity&, std::unique_ptr<CameraChannel>& out) override;
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override { return nullptr; }
};

class FakeChannel : public CameraChannel {
  public:
    explicit FakeChannel(FakeBackend& b) : backend_(b) {}
    // The destructor writes to the backend, so the backend must outlive its channels.
    ~FakeChannel() override { ++backend_.closes; }
    Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                   uint32_t length) override {
        // Recorded before the answer is chosen, so failed requests are counted too.
        backend_.calls.push_back({unit.node, selector, direction, length});
        if (backend_.answers.empty()) return 0;
        FakeAnswer a = backend_.answers.front();
        backend_.answers.pop_front();
        // A short answer leaves the rest of the caller's buffer as it was; for other directions
        // the bytes are ignored.
        if (direction == kGet)
            for (size_t i = 0; i < a.bytes.size() && i < length; ++i) data[i] = a.bytes[i];
        return a.result;
    }

  private:
    FakeBackend& backend_;
};

// Defined after FakeChannel because make_unique needs the complete type. A failed open is not
// counted and leaves out untouched.
inline Status FakeBackend::Open(const DeviceIdentity&, std::unique_ptr<CameraChannel>& out) {
    if (openResult < 0) return openResult;
    ++opens;
    out = std::make_unique<FakeChannel>(*this);
    return openResult;
}

inline DeviceEntry Entry(const std::string& key, const std::string& name) {
    return DeviceEntry{DeviceIdentity{key, "/dev/" + key}, name};
}

// A device object with one fake camera open.
struct Opened {
    // Declared before video, so it is destroyed after it and any channel still open can count its
    // close.
    FakeBackend backend;
    CaptureVideo video{backend};
    DeviceIdentity id{"video0", "/dev/video0"};
    Opened() { EXPECT_GE(video.OpenDevice(&id), 0); }
};

}  // namespace camflash::test
