#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/ExtensionUnit.h"
#include "device/sim/SimCamera.h"

namespace camflash::test {

// What the uvcvideo driver does with the ioctls of one camera's nodes, with the simulated
// camera's firmware behind the extension units. Its methods run on umockdev's handler thread
// while the test thread inspects it, hence the lock.
class FakeUvcCamera {
  public:
    struct ChainUnit {
        uint8_t id;                 // bUnitID as the descriptors give it
        const ExtensionUnit* unit;  // which firmware unit answers behind it
    };
    struct Query {
        uint8_t unit;
        uint8_t selector;
        uint8_t query;  // UVC_GET_CUR, UVC_SET_CUR, UVC_GET_LEN, ...
        uint16_t size;
        std::vector<uint8_t> sent;  // SET_CUR: the bytes the device received
    };

    FakeUvcCamera(std::string card, std::vector<ChainUnit> chain);

    // VIDIOC_QUERYCAP; the metadata node reports only metadata capture.
    int QueryCap(v4l2_capability* cap, bool metadataNode);
    // UVCIOC_CTRL_QUERY. Returns 0 or the errno uvcvideo would give; `returned` gets what the
    // ioctl itself returns on success (a byte count after a short answer, else 0).
    int XuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size,
                int* returned = nullptr);

    // VIDIOC_REQBUFS on the capture node: EBUSY while another program streams (as the driver
    // refuses every handle but the queue's owner), else 0.
    int RequestBuffers(const v4l2_requestbuffers& request);
    // Another program starts or stops streaming from the camera.
    void StreamElsewhere(bool streaming);
    // The buffer counts of every VIDIOC_REQBUFS so far.
    std::vector<uint32_t> bufferRequests() const;

    // From now on every ioctl fails with ENODEV, as after the camera left the bus.
    void Unplug();
    // Answers again, as the same camera plugged back in.
    void Replug();
    // The next GET_CUR or SET_CUR fails with `err` without reaching the firmware.
    void FailNextTransfer(int err);
    // The next SET_CUR fails with `err` (the reads before it are answered).
    void FailNextSet(int err);
    // The camera answers the next GET_CUR with only its first `bytes` bytes. uvcvideo (6.1)
    // then returns that count and copies its whole buffer out, whose rest is not the device's.
    void AnswerNextGetShort(uint16_t bytes);

    const std::string& card() const { return card_; }
    std::vector<Query> queries() const;
    size_t CountQueries(uint8_t query) const;
    // VIDIOC_QUERYCAP calls on the capture node, or on the metadata node.
    size_t CountCapabilityQueries(bool metadataNode) const;
    sim::SimCamera& firmware() { return *firmware_; }

  private:
    struct Control {
        uint16_t length;
        uint8_t info;  // bit 0: GET allowed, bit 1: SET allowed
    };
    std::optional<Control> FindControl(const ExtensionUnit& unit, uint8_t selector) const;

    const std::string card_;
    const std::vector<ChainUnit> chain_;
    std::shared_ptr<sim::SimCamera> firmware_;
    mutable std::mutex mutex_;
    bool unplugged_ = false;
    int failNext_ = 0;
    int failNextSet_ = 0;
    uint16_t shortNextGet_ = 0;
    bool streamingElsewhere_ = false;
    std::vector<uint32_t> bufferRequests_;
    std::vector<Query> queries_;
    size_t capabilityQueries_[2] = {0, 0};  // capture node, metadata node
};

}  // namespace camflash::test
