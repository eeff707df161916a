// The device object's own upload: WM_CAPTURE_UPLOAD messages handled on a thread of the object,
// sending 60-byte packets on selector 9 and polling the camera's status afterwards.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/ExtensionUnitProtocol.h"

namespace camflash {

// The message queue and the thread that drains it. `mutex` guards queue, quit and busy. It is
// separate from uploadThreadMutex_, which guards the pointer to this object; where both are
// needed, uploadThreadMutex_ is taken first.
struct CaptureVideo::UploadThread {
    struct Message {
        uint32_t type;
        uint32_t argument;
        std::unique_ptr<UploadPacket> packet;
    };

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Message> queue;
    bool quit = false;
    bool busy = false;

    void Run(CaptureVideo& owner) {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return quit || !queue.empty(); });
            // Tested before the queue, so messages still waiting at shutdown are dropped and not
            // handled.
            if (quit) break;
            Message m = std::move(queue.front());
            queue.pop_front();
            // Set before the unlock: otherwise a waiter could see an empty queue while this
            // message is still being handled.
            busy = true;
            // Handling may take minutes because of the status poll; posts can still be queued
            // meanwhile.
            lock.unlock();
            owner.OnCaptureUpload(m.type, m.argument, std::move(m.packet));
            lock.lock();
            busy = false;
            if (queue.empty()) idle.notify_all();
        }
        busy = false;
        idle.notify_all();
    }
};

void CaptureVideo::DestroyUploadThread(UploadThread* thread) {
    if (!thread) return;
    if (thread->thread.joinable()) {
        {
            // Setting quit under the mutex keeps the wake-up from being lost between the loop's
            // test and its wait.
            std::lock_guard lock(thread->mutex);
            thread->quit = true;
        }
        thread->wake.notify_all();
        // The thread must end before the struct it uses is deleted. A thread cannot join itself,
        // so this must not run on the upload thread.
        thread->thread.join();
    }
    delete thread;
}

Status CaptureVideo::SetWithTries(uint32_t selector, const uint8_t* data, size_t length,
                                  int tries) {
    // A fresh copy for every try: the channel's buffer is writable, the caller's data is not.
    std::vector<uint8_t> copy(length);
    // Negative, so that the loop starts, and also the result when `tries` is 0.
    Status result = kStatusNoDevice;
    for (int i = 0; i < tries && result < 0; ++i) {
        std::memcpy(copy.data(), data, length);
        result = ExtensionControl(selector, kSet, copy.data(), static_cast<uint32_t>(length));
    }
    return result;
}

CaptureVideo::UploadState CaptureVideo::uploadState() const {
    UploadState s;
    s.sent = uploadSent_;
    s.total = uploadTotal_;
    s.sequence = uploadSequence_;
    s.finished = uploadFinished_;
    s.active = uploadActive_;
    s.status = uploadStatus_;
    s.percent = uploadPercent_;
    s.pollStopped = pollStopped_;
    return s;
}

void CaptureVideo::SetUploadSleep(std::function<void(uint32_t milliseconds)> sleep) {
    uploadSleep_ = std::move(sleep);
}

void CaptureVideo::OnCaptureUpload(uint32_t type, uint32_t argument,
                                   std::unique_ptr<UploadPacket> packet) {
    switch (type) {
        case kUploadTypeStart:
            if (argument != 0) StartUpload(argument);
            break;
        case kUploadTypeFinish:
            FinishUpload();
            break;
        case kUploadTypeData:
            if (packet) SendUploadData(packet->data());
            break;
        default:
            break;
    }
}

// Clears the previous upload's progress before sending, so a failed start does not show old
// counts. For 100 image bytes, (100 + 58) / 59 gives 2 packets and a total of 120.
Status CaptureVideo::StartUpload(uint32_t length) {
    if (length == 0) return kStatusNoDevice;
    uploadSent_ = 0;
    uploadPercent_ = 0;
    uploadSequence_ = 0;
    uploadFinished_ = false;
    uploadStatus_ = -1;
    // Whole packets of 59 image bytes, counted at 60 bytes each.
    const uint64_t packets = (static_cast<uint64_t>(length) + kPacketPayload - 1) / kPacketPayload;
    uploadTotal_ = static_cast<uint32_t>(packets * kControlPacketSize);

    const Status result = SetWithTries(kSelectorPacket, MakeStartPacket(length).data(),
                                       kControlPacketSize, kStartFinishTries);
    if (result >= 0) {
        uploadActive_ = true;
        uploadStatus_ = 0;
    } else {
        uploadStatus_ = kUploadStartFailed;
        uploadActive_ = false;
    }
    return result;
}

// The packet goes out as the caller built it; uploadSequence_ only counts and is not written into
// it. A failed packet advances the sequence but not the sent bytes.
Status CaptureVideo::SendUploadData(const uint8_t* packet) {
    if (!packet) return kStatusNoDevice;
    const Status result = SetWithTries(kSelectorPacket, packet, kControlPacketSize, kDataTries);
    if (result < 0) {
        uploadStatus_ = kUploadDataFailed;
        uploadActive_ = false;
    }
    const int32_t next = uploadSequence_ + 1;
    uploadSequence_ = next >= 256 ? 0 : next;
    if (result >= 0) uploadSent_ += kControlPacketSize;

    const uint32_t total = uploadTotal_;
    const uint32_t sent = uploadSent_;
    if (total != 0) {
        // Percent of sent over total in steps of total / 100. Below 100 bytes (a single packet,
        // total 60) that step is 0, so the exact percentage sent * 100 / total is used instead.
        const uint32_t step = total / 100;
        // With a total of 6000 the step is 60, so 3000 bytes sent give 50.
        const auto percent = static_cast<int32_t>(
            step != 0 ? sent / step : static_cast<uint32_t>(uint64_t{sent} * 100 / total));
        if (percent != uploadPercent_) {
            // The truncated step can reach 100 early: with a total of 6060 the step is 60, and
            // 6000 bytes sent already give 100 with one packet left, stored as 99.
            uploadPercent_ = (percent == 100 && sent != total) ? 99 : percent;
        }
    }
    // The last packet's call therefore also runs the whole status poll before it returns, and
    // still returns the data packet's own result.
    if (sent == total) FinishUpload();
    return result;
}

// Two flags are needed because FinishUpload clears pollStopped_ when its poll begins. A StopThread
// just before that moment would go unnoticed without uploadThreadStopping_.
bool CaptureVideo::UploadPollShouldEnd() const {
    return pollStopped_ || uploadThreadStopping_;
}

void CaptureVideo::UploadPause(uint32_t milliseconds) {
    if (uploadSleep_) {
        uploadSleep_(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void CaptureVideo::FinishUpload() {
    if (uploadFinished_) return;
    // Set before sending, so a finish message that follows the automatic finish does nothing, even
    // if the finish packet failed.
    uploadFinished_ = true;

    if (SetWithTries(kSelectorPacket, MakeFinishPacket().data(), kControlPacketSize,
                     kStartFinishTries) < 0) {
        uploadStatus_ = kUploadFinishFailed;
        uploadActive_ = false;
        return;
    }

    pollStopped_ = false;
    for (uint32_t count = 0;; ++count) {
        UploadPause(kUploadPollPauseMs);
        DeviceInfo info;
        QueryStatus(&info);
        // Still -1 when the query failed or only the fallback answered; the poll then simply goes
        // on.
        if (info.status != -1) {
            uploadStatus_ = info.status;
            if (info.status == kPacketStatusDone || info.status == kPacketStatusFailed) {
                pollStopped_ = true;
                uploadActive_ = false;
                return;
            }
        }
        // Tested after the query with count starting at 0, hence 3601 queries and about six
        // minutes of pauses.
        if (count >= kUploadPollLimit) {
            uploadStatus_ = kUploadPollTimeout;
            pollStopped_ = true;
            uploadActive_ = false;
            return;
        }
        // Also ends the poll when a query finds the device gone, since closing sets pollStopped_.
        if (UploadPollShouldEnd()) return;
    }
}

bool CaptureVideo::StartThread() {
    std::lock_guard lock(uploadThreadMutex_);
    if (uploadThread_) return true;
    uploadThreadStopping_ = false;
    uploadThread_.reset(new UploadThread);
    UploadThread* t = uploadThread_.get();
    // The thread works through `t` and never reads uploadThread_, so it needs no
    // uploadThreadMutex_ and cannot block a StopThread that holds it while joining.
    t->thread = std::thread([this, t] { t->Run(*this); });
    return true;
}

bool CaptureVideo::PostThreadMessage(uint32_t message, uint32_t type, uint32_t argument,
                                     std::unique_ptr<UploadPacket> packet) {
    if (message != kCaptureUploadMessage) return false;
    std::lock_guard lock(uploadThreadMutex_);
    if (!uploadThread_) return false;
    UploadThread& t = *uploadThread_;
    {
        std::lock_guard queueLock(t.mutex);
        if (t.quit) return false;
        t.queue.push_back(UploadThread::Message{type, argument, std::move(packet)});
    }
    t.wake.notify_one();
    return true;
}

// Holds uploadThreadMutex_ throughout, so the thread object cannot be deleted during the wait.
// Called from the upload thread it would wait for itself.
void CaptureVideo::WaitUploadIdle() {
    std::lock_guard lock(uploadThreadMutex_);
    if (!uploadThread_) return;
    UploadThread& t = *uploadThread_;
    std::unique_lock queueLock(t.mutex);
    t.idle.wait(queueLock, [&] { return t.quit || (t.queue.empty() && !t.busy); });
}

void CaptureVideo::StopThread() {
    // Flags first, without the lock: a WaitUploadIdle in progress holds it until the running
    // poll has seen them.
    uploadThreadStopping_ = true;
    pollStopped_ = true;
    std::lock_guard lock(uploadThreadMutex_);
    if (uploadThread_) {
        {
            std::lock_guard queueLock(uploadThread_->mutex);
            uploadThread_->queue.clear();
        }
        uploadThread_.reset();  // the deleter ends the loop and joins
    }
    // Lowered only after the join, so the old thread's poll cannot miss it.
    uploadThreadStopping_ = false;
}

}  // namespace camflash
