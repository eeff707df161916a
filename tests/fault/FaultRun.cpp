#include "FaultRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "PortableTest.h"
#include "fx3/BootImageBuilder.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash::fault {

namespace {

class RecordingSink : public UpgradeSink {
  public:
    void Send(uint32_t message, uint32_t wParam) override {
        messages.emplace_back(message, wParam);
    }
    std::vector<std::pair<uint32_t, uint32_t>> messages;
};

bool IsStatus(const std::pair<uint32_t, uint32_t>& m) {
    return m.first == WM_UPGRADE_STATUS;
}

size_t Count(const WorkerRun& run, uint32_t message) {
    size_t n = 0;
    for (const auto& m : run.messages) n += m.first == message;
    return n;
}

// Messages other than progress: what the window would end up showing.
std::vector<std::pair<uint32_t, uint32_t>> Outcome(const WorkerRun& run) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& m : run.messages)
        if (m.first != WM_UPGRADE_PROGRESS) out.push_back(m);
    return out;
}

bool SameRequest(const Request& a, const Request& b) {
    return a.selector == b.selector && a.direction == b.direction && a.length == b.length;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    return bytes;
}

}  // namespace

WorkerRun RunWorker(CaptureVideo& device, int32_t mode, const std::string& path,
                    const std::function<void(size_t)>& beforeRequest) {
    WorkerRun run;
    auto job = std::make_shared<UpgradeJob>();
    auto sink = std::make_shared<RecordingSink>();
    job->filePath = path;
    job->device = &device;
    job->UpgradeMode = mode;
    job->infoStream = nullptr;
    UpgradeJob* raw = job.get();
    job->sleep = [&run, raw](uint32_t) {
        if (++run.pauses == kPausesBeforeClose) {
            run.stoppedByWindow = true;
            raw->stopRequested = 1;
        }
    };
    job->AttachSink(sink);
    if (beforeRequest) beforeRequest(0);
    device.SetRequestObserver([&run, &beforeRequest](const RequestRecord& r) {
        run.requests.push_back({r.selector, r.direction, r.length, r.result});
        if (beforeRequest) beforeRequest(run.requests.size());
    });
    run.exitCode = RunUpgradeWorker(*job);
    device.SetRequestObserver(nullptr);
    job->Detach();
    run.messages = sink->messages;
    run.openAfter = device.IsOpen();
    return run;
}

void ExpectFaultOutcome(int32_t mode, const WorkerRun& baseline, size_t index, FaultKind kind,
                        const WorkerRun& run, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_LT(index, baseline.requests.size());
    ASSERT_LT(index, run.requests.size()) << "the failing request never reached the camera";
    const Request& failed = baseline.requests[index];
    // Up to the failing request the run is the fault-free run, and that request failed.
    for (size_t k = 0; k <= index; ++k)
        ASSERT_TRUE(SameRequest(run.requests[k], baseline.requests[k])) << "request " << k;
    EXPECT_LT(run.requests[index].result, 0);
    // The device object is closed exactly when the camera said it is gone.
    EXPECT_EQ(run.openAfter, kind == FaultKind::Refuse);
    EXPECT_FALSE(run.stoppedByWindow && kind == FaultKind::Refuse)
        << "a single refusal kept the run going until the window closed";

    if (kind == FaultKind::Gone) {
        // Nothing at all reaches a camera after it has gone.
        EXPECT_EQ(run.requests.size(), index + 1);
    }

    if (mode == kUpgradeModeEeprom) {
        // No request of the EEPROM write is repeated: the first refusal ends the run.
        EXPECT_EQ(run.requests.size(), index + 1);
        EXPECT_EQ(run.exitCode, index == 0 ? kEepromExitStartRefused : kEepromExitWriteFailed);
        // A refusal is a failed upgrade; a camera that went away is reported as lost.
        const std::vector<std::pair<uint32_t, uint32_t>> failure{
            kind == FaultKind::Gone ? std::make_pair(WM_UPGRADE_DEVICE_LOST, 0u)
                                    : std::make_pair(WM_UPGRADE_STATUS, kUpgradeStatusFailure)};
        EXPECT_EQ(run.messages, failure);
        return;
    }

    EXPECT_EQ(run.exitCode, 0);
    const bool isSet = failed.direction == kSet;
    // The block upload's status read after the short last block is never repeated and its
    // answer is not used; it is the one GET before the finish command.
    size_t finishIndex = 0;
    for (size_t k = 0; k < baseline.requests.size(); ++k)
        if (baseline.requests[k].direction == kSet) finishIndex = k;
    const bool beforeFinish = index <= finishIndex;

    if (kind == FaultKind::Refuse) {
        // One refusal is absorbed by the retries (SETs) or by the next poll (GETs): the window
        // sees exactly what it sees without the fault.
        EXPECT_EQ(Outcome(run), Outcome(baseline));
        if (isSet) {
            ASSERT_GT(run.requests.size(), index + 1);
            EXPECT_TRUE(SameRequest(run.requests[index + 1], failed)) << "not retried";
            EXPECT_GE(run.requests[index + 1].result, 0);
            EXPECT_EQ(run.requests.size(), baseline.requests.size() + 1);
        } else if (mode == kUpgradeModeBlock && beforeFinish) {
            EXPECT_EQ(run.requests.size(), baseline.requests.size());
        } else if (mode == kUpgradeModeBlock) {
            // The poll's second attempt reads again.
            EXPECT_EQ(run.requests.size(), baseline.requests.size() + 1);
        } else {
            // The query falls back to the version read, and the next query asks again.
            ASSERT_GT(run.requests.size(), index + 1);
            EXPECT_EQ(run.requests[index + 1].selector, 4u);
            EXPECT_EQ(run.requests.size(), baseline.requests.size() + 2);
        }
        return;
    }

    // The camera is gone.
    if (beforeFinish) {
        // Not everything arrived: the window learns that the camera was lost, and no status
        // claims anything.
        ASSERT_FALSE(run.messages.empty());
        EXPECT_EQ(run.messages.back().first, WM_UPGRADE_DEVICE_LOST);
        EXPECT_EQ(Count(run, WM_UPGRADE_DEVICE_LOST), 1u);
        EXPECT_EQ(Count(run, WM_UPGRADE_SEND_FAILED), 0u);
        EXPECT_EQ(Count(run, WM_UPGRADE_STATUS), 0u);
        return;
    }
    EXPECT_EQ(Count(run, WM_UPGRADE_SEND_FAILED), 0u);
    // Statuses the camera gave before it went stay as they were.
    std::vector<std::pair<uint32_t, uint32_t>> before;
    size_t statusReads = 0;
    for (size_t k = finishIndex + 1; k < index; ++k)
        statusReads += baseline.requests[k].selector == kSelectorPacket;
    for (const auto& m : baseline.messages)
        if (IsStatus(m) && before.size() < statusReads) before.push_back(m);
    std::vector<std::pair<uint32_t, uint32_t>> statuses;
    for (const auto& m : run.messages)
        if (IsStatus(m)) statuses.push_back(m);
    if (mode == kUpgradeModeBlock) {
        // The finish was accepted: the camera may be restarting, so the closing status follows.
        before.emplace_back(WM_UPGRADE_STATUS, kUpgradeStatusSuccess);
        EXPECT_EQ(statuses, before);
    } else {
        // The packet poll has no final answer from a gone camera: it reports the loss at once.
        EXPECT_EQ(statuses, before);
        EXPECT_FALSE(run.stoppedByWindow);
        EXPECT_EQ(run.messages.back().first, WM_UPGRADE_DEVICE_LOST);
    }
}

size_t RunFaultMatrix(int32_t mode, const FaultRunner& run) {
    const WorkerRun baseline = run(std::nullopt, FaultKind::Refuse);
    EXPECT_FALSE(baseline.stoppedByWindow);
    if (baseline.messages.empty() || baseline.requests.empty()) {
        ADD_FAILURE() << "the fault-free run did nothing";
        return 0;
    }
    EXPECT_EQ(baseline.messages.back(), std::make_pair(WM_UPGRADE_STATUS, kUpgradeStatusSuccess));
    size_t runs = 0;
    for (size_t i = 0; i < baseline.requests.size(); ++i) {
        for (const FaultKind kind : {FaultKind::Refuse, FaultKind::Gone}) {
            ExpectFaultOutcome(mode, baseline, i, kind, run(i, kind),
                               std::string(KindName(kind)) + " at request " + std::to_string(i));
            ++runs;
        }
        if (::testing::Test::HasFatalFailure()) break;
    }
    return runs;
}

std::string WriteEepromImage(const std::string& folder) {
    const std::string path = folder + "/eeprom.img";
    const std::vector<uint8_t> image = BootImageBuilder::Synthetic(200000, 3, 7, 0x0E);
    EXPECT_EQ(image.size(), 200000u);
    WriteFile(path, image);
    return path;
}

std::string WritePacketFile(const std::string& folder) {
    const std::string path = folder + "/packet.bin";
    WriteFile(path, Pattern(1000));  // 17 data packets, the last one short
    return path;
}

std::string WriteBlockFile(const std::string& folder) {
    const std::string path = folder + "/block.bin";
    WriteFile(path, Pattern(3000));  // 6 blocks, the last one short
    return path;
}

std::string MakeTempFolder() {
    return camflash::test::MakeTempFolder("camflash-fault");
}

void RemoveTree(const std::string& folder) {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

}  // namespace camflash::fault
