/*
 * Answers the ioctls of a simulated camera's video nodes the way a kernel driver would, returning
 * 0 or a positive errno value. An extension unit query is logged, checked against the chain and
 * the control's length and directions, and only then handed to the firmware model. One mutex
 * guards the logs, the unplugged and streaming flags and the armed one-shot faults, since tests
 * set and read them while ioctls are being answered. Faults have to be armed before the transfer
 * they should hit.
 */
#include "FakeUvcCamera.h"

#include <linux/usb/video.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace camflash::test {

namespace {

constexpr uint8_t kInfoGet = 0x01;
constexpr uint8_t kInfoSet = 0x02;

}  // namespace

FakeUvcCamera::FakeUvcCamera(std::string card, std::vector<ChainUnit> chain)
    : card_(std::move(card)),
      chain_(std::move(chain)),
      firmware_(std::make_shared<sim::SimCamera>()) {}

// A control's length comes from the firmware model; which directions it allows (bmControls and
// GET_INFO in a real camera) from this table. Callers use other lengths than the control's on
// some selectors (4: 60 and 2056; 9: 60 and 3; names: GET 60, SET 64), which the backend must
// adapt.
std::optional<FakeUvcCamera::Control> FakeUvcCamera::FindControl(const ExtensionUnit& unit,
                                                                 uint8_t selector) const {
    // A selector missing here is answered with ENOENT even if the firmware model knows a length
    // for it, so a new control needs an entry.
    static const std::map<uint8_t, uint8_t> kMainInfo = {
        {4, kInfoGet},  {7, kInfoSet},
        {8, kInfoSet},  {9, kInfoGet | kInfoSet},
        {10, kInfoSet}, {14, kInfoGet | kInfoSet},
        {24, kInfoSet},
    };
    static const std::map<uint8_t, uint8_t> kNamingInfo = {
        {1, kInfoGet | kInfoSet},
        {2, kInfoGet | kInfoSet},
    };
    // Compared by address: a copy of kMainUnit would get the naming table.
    const auto& info = &unit == &kMainUnit ? kMainInfo : kNamingInfo;
    const auto found = info.find(selector);
    const uint32_t length = firmware_->ControlLength(unit.node, selector);
    // Lengths above 0xFFFF are refused because the cast below would cut them to 16 bits.
    if (found == info.end() || length == 0 || length > 0xFFFF) return std::nullopt;
    return Control{static_cast<uint16_t>(length), found->second};
}

int FakeUvcCamera::QueryCap(v4l2_capability* cap, bool metadataNode) {
    std::lock_guard lock(mutex_);
    // Counted before the unplugged check, so failed calls count too.
    ++capabilityQueries_[metadataNode ? 1 : 0];
    if (unplugged_) return ENODEV;
    std::memset(cap, 0, sizeof *cap);
    std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "uvcvideo");
    // snprintf cuts a long name to the field and still ends it with a NUL: the 32-byte card field
    // holds 31 characters at most.
    std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", card_.c_str());
    std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "usb-1");
    cap->device_caps = metadataNode ? V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                                    : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // The whole driver can capture video on either node; only device_caps tells them apart.
    cap->capabilities =
        V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int FakeUvcCamera::XuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data,
                           uint16_t size, int* returned) {
    // Cleared first, so that every error path reports 0 bytes.
    if (returned) *returned = 0;
    std::unique_lock lock(mutex_);
    Query seen{unit, selector, query, size, {}};
    // Logged ahead of all checks, so a SET that is refused below keeps its bytes in the log as
    // well.
    if (query == UVC_SET_CUR && data) seen.sent.assign(data, data + size);
    queries_.push_back(seen);
    if (unplugged_) return ENODEV;

    const auto inChain = std::find_if(chain_.begin(), chain_.end(),
                                      [&](const ChainUnit& c) { return c.id == unit; });
    if (inChain == chain_.end()) return ENOENT;
    const std::optional<Control> control = FindControl(*inChain->unit, selector);
    if (!control) return ENOENT;

    switch (query) {
        case UVC_GET_LEN:
            if (size != 2) return ENOBUFS;
            // Low byte first, as UVC sends it: a length of 300 (0x012C) gives 0x2C, then 0x01.
            data[0] = static_cast<uint8_t>(control->length & 0xFF);
            data[1] = static_cast<uint8_t>(control->length >> 8);
            return 0;
        case UVC_GET_INFO:
            if (size != 1) return ENOBUFS;
            data[0] = control->info;
            return 0;
        case UVC_GET_CUR:
        case UVC_SET_CUR: {
            const bool get = query == UVC_GET_CUR;
            if (!(control->info & (get ? kInfoGet : kInfoSet))) return EBADRQC;
            if (size != control->length) return ENOBUFS;
            // Faults are used up only by a transfer that passed the direction and size checks; a
            // refused one leaves them armed. With both armed, a SET takes this one and the next
            // SET takes failNextSet_.
            if (failNext_ != 0) {
                const int err = failNext_;
                failNext_ = 0;
                return err;
            }
            if (!get && failNextSet_ != 0) {
                const int err = failNextSet_;
                failNextSet_ = 0;
                return err;
            }
            const uint16_t shortAnswer = get ? shortNextGet_ : 0;
            // Used up by this GET even if the firmware then fails or the count is not below the
            // size.
            if (get) shortNextGet_ = 0;
            // Nothing guarded by the mutex is used after this: chain_ is const, and control and
            // shortAnswer are locals.
            lock.unlock();  // the firmware has its own lock
            const Status status =
                firmware_->Handle(*inChain->unit, selector, get ? kGet : kSet, data, size);
            // A control request the device stalls on.
            if (status < 0) return EPIPE;
            // With size 8 and a short answer of 3, bytes 0 to 2 stay the firmware's, bytes 3 to 7
            // become 0xEE and `returned` gets 3.
            if (shortAnswer > 0 && shortAnswer < size) {
                std::fill(data + shortAnswer, data + size, 0xEE);  // the driver's own bytes
                if (returned) *returned = shortAnswer;
            }
            return 0;
        }
        default:
            return EINVAL;
    }
}

int FakeUvcCamera::RequestBuffers(const v4l2_requestbuffers& request) {
    std::lock_guard lock(mutex_);
    // Refused requests are recorded too.
    bufferRequests_.push_back(request.count);
    if (unplugged_) return ENODEV;
    if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    return streamingElsewhere_ ? EBUSY : 0;
}

void FakeUvcCamera::StreamElsewhere(bool streaming) {
    std::lock_guard lock(mutex_);
    streamingElsewhere_ = streaming;
}

std::vector<uint32_t> FakeUvcCamera::bufferRequests() const {
    std::lock_guard lock(mutex_);
    return bufferRequests_;
}

void FakeUvcCamera::Unplug() {
    std::lock_guard lock(mutex_);
    // Armed faults and logs survive an unplug, as ENODEV is returned before any fault is looked
    // at.
    unplugged_ = true;
}

void FakeUvcCamera::Replug() {
    std::lock_guard lock(mutex_);
    unplugged_ = false;
}

void FakeUvcCamera::AnswerNextGetShort(uint16_t bytes) {
    std::lock_guard lock(mutex_);
    // 0 means no short answer, so an empty one cannot be armed.
    shortNextGet_ = bytes;
}

void FakeUvcCamera::FailNextTransfer(int err) {
    std::lock_guard lock(mutex_);
    failNext_ = err;
}

void FakeUvcCamera::FailNextSet(int err) {
    std::lock_guard lock(mutex_);
    failNextSet_ = err;
}

std::vector<FakeUvcCamera::Query> FakeUvcCamera::queries() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can walk it while further queries are logged.
    return queries_;
}

size_t FakeUvcCamera::CountQueries(uint8_t query) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(queries_.begin(), queries_.end(),
                                             [&](const Query& q) { return q.query == query; }));
}

size_t FakeUvcCamera::CountCapabilityQueries(bool metadataNode) const {
    std::lock_guard lock(mutex_);
    return capabilityQueries_[metadataNode ? 1 : 0];
}

}  // namespace camflash::test
