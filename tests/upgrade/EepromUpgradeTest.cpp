#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "SimRig.h"
#include "UpgradeTestSupport.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash::test {
namespace {

// A run of bytes sent under one select value. Addresses start over at 0 in each span, and the
// frame's address field has 16 bits, so a span holds at most 65536 bytes.
struct Span {
    uint16_t select;
    uint32_t length;
};

struct WorkedExample {
    uint32_t fileLength;
    uint8_t control;
    uint32_t padded;
    std::vector<Span> spans;
};

// Joins the bytes by hand, so the result does not depend on the host's byte order. The index is
// not checked: at + 1 must lie inside b.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// The top byte is made unsigned before the shift, because 0x80 or more moved up 24 places does not
// fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The file is padded to a multiple of 64 and cut into spans by the size code, bits 1 to 3 of the
// control byte. Code 0 means 1024 bytes per select, so 3000 bytes pad to 3008 and go out as 1024 +
// 1024 + 960. Code 6 means 65536 bytes and selects 0, 1. Code 7 means 131072 bytes, sent as two
// halves of 65536, the upper one under the select plus 4, hence the order 0, 4, 1, 5.
TEST(EepromUpgradeWorker, WorkedExamplesSendTheExactFramesAndFillTheEeprom) {
    const std::vector<WorkedExample> examples = {
        {1000, 0x00, 1024, {{0, 1024}}},
        {3000, 0x00, 3008, {{0, 1024}, {1, 1024}, {2, 960}}},
        {70000, 0x0E, 70016, {{0, 65536}, {4, 4480}}},
        {100000, 0x0C, 100032, {{0, 65536}, {1, 34496}}},
        {200000, 0x0E, 200000, {{0, 65536}, {4, 65536}, {1, 65536}, {5, 3392}}},
        {524288,
         0x0E,
         524288,
         {{0, 65536},
          {4, 65536},
          {1, 65536},
          {5, 65536},
          {2, 65536},
          {6, 65536},
          {3, 65536},
          {7, 65536}}},
    };
    TempDir dir;
    for (const WorkedExample& ex : examples) {
        SCOPED_TRACE("file length " + std::to_string(ex.fileLength));
        // A fresh rig for each row keeps one run's requests and stored bytes out of the next; the
        // log indexes and the erased-tail check below depend on it.
        SimRig rig;
        const std::vector<uint8_t> image = MakeBootImage(ex.fileLength, ex.control);
        JobRig job(rig.video, dir.Write("image.img", image), kUpgradeModeEeprom);

        EXPECT_EQ(EepromUpgradeWorker(*job.job), kEepromExitOk);
        EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 1}}));
        EXPECT_EQ(job.InfoText(), "Info: Writing firmware image to I2C EEPROM\n");
        EXPECT_TRUE(job.pauses.empty());

        const auto log = rig.camera.log();
        ASSERT_GE(log.size(), 2u);
        // One start command with the padded length, reserved bytes zero.
        EXPECT_EQ(log[0].selector, 7u);
        EXPECT_EQ(log[0].direction, kSet);
        ASSERT_EQ(log[0].length, 16u);
        // All 16 bytes are compared with the builder's output, and the length is then decoded by
        // hand at offset 4, so a mistake shared by worker and builder would still show there.
        const UploadCommand start = MakeUploadCommand(2, ex.padded);
        EXPECT_EQ(log[0].bytes, std::vector<uint8_t>(start.begin(), start.end()));
        EXPECT_EQ(Le32(log[0].bytes, 4), ex.padded);

        // The frames: spans in order, 2048-byte frames with rising addresses.
        size_t i = 1;
        for (const Span& span : ex.spans) {
            for (uint32_t address = 0; address < span.length; address += 2048, ++i) {
                ASSERT_LT(i, log.size());
                const sim::SimRequest& r = log[i];
                EXPECT_EQ(r.selector, 14u);
                EXPECT_EQ(r.direction, kSet);
                // A frame has an 8-byte header and 2048 bytes of payload and goes out at full size
                // even when partly used. The field at offset 4 says how many bytes count, for
                // example 960 in the last frame of the 3000-byte file.
                ASSERT_EQ(r.length, 2056u);
                EXPECT_EQ(Le16(r.bytes, 0), span.select) << "frame " << i;
                EXPECT_EQ(Le16(r.bytes, 2), address) << "frame " << i;
                EXPECT_EQ(Le16(r.bytes, 4), std::min<uint32_t>(2048, span.length - address));
                EXPECT_EQ(Le16(r.bytes, 6), 0);
            }
        }
        // Then exactly one completion read, and nothing more.
        ASSERT_EQ(i + 1, log.size());
        EXPECT_EQ(log[i].selector, 14u);
        EXPECT_EQ(log[i].direction, kGet);
        EXPECT_EQ(log[i].length, 2056u);

        // The camera stored the padded image and nothing beyond it (an erased byte is 0xFF).
        std::vector<uint8_t> padded = image;
        // Zero padding differs from an erased cell, so written padding can be told from bytes that
        // were not sent. For 1000 bytes, offsets 1000 to 1023 must read 0 and those from 1024 on
        // 0xFF.
        padded.resize(ex.padded, 0);
        const std::vector<uint8_t> eeprom = rig.camera.eeprom();
        ASSERT_GE(eeprom.size(), padded.size());
        EXPECT_TRUE(std::equal(padded.begin(), padded.end(), eeprom.begin()));
        EXPECT_TRUE(std::all_of(eeprom.begin() + ex.padded, eeprom.end(),
                                [](uint8_t b) { return b == 0xFF; }));
        // Adds up the length fields of accepted frames. A frame sent twice could leave the EEPROM
        // correct but would push this sum above the padded length.
        uint32_t frameBytes = 0;
        for (const sim::SimRequest& r : log)
            if (r.selector == 14 && r.direction == kSet && r.result >= 0)
                frameBytes += Le16(r.bytes, 4);
        EXPECT_EQ(frameBytes, ex.padded);
    }
}

// 70016 padded bytes give 65536 / 2048 = 32 frames on select 0 and 4480 bytes on select 4, split
// 2048 + 2048 + 384. The tail therefore starts at log index 33, after the start command and the 32
// frames.
TEST(EepromUpgradeWorker, SeventyThousandBytesEndWithThreeFramesOnSelectFour) {
    TempDir dir;
    SimRig rig;
    JobRig job(rig.video, dir.Write("a.img", MakeBootImage(70000, 0x0E)), kUpgradeModeEeprom);
    ASSERT_EQ(EepromUpgradeWorker(*job.job), kEepromExitOk);
    const auto log = rig.camera.log();
    ASSERT_EQ(log.size(), 1u + 32 + 3 + 1);
    const std::vector<std::pair<uint16_t, uint16_t>> tail = {{0, 2048}, {2048, 2048}, {4096, 384}};
    for (size_t k = 0; k < 3; ++k) {
        const auto& frame = log[33 + k].bytes;
        EXPECT_EQ(Le16(frame, 0), 4);
        EXPECT_EQ(Le16(frame, 2), tail[k].first);
        EXPECT_EQ(Le16(frame, 4), tail[k].second);
    }
}

TEST(EepromUpgradeWorker, ProgressObserverSeesEveryFrameAndChangesNothingSent) {
    TempDir dir;
    const std::string path = dir.Write("a.img", MakeBootImage(3000));
    SimRig plain;
    JobRig plainJob(plain.video, path, kUpgradeModeEeprom);
    ASSERT_EQ(EepromUpgradeWorker(*plainJob.job), 0);

    SimRig observed;
    JobRig observedJob(observed.video, path, kUpgradeModeEeprom);
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    // Called once per frame with the running sum and the padded total, so the last call reports
    // 3008 of 3008 and not the file's own 3000.
    observedJob.job->progressObserver = [&](uint64_t sent, uint64_t total) {
        seen.emplace_back(sent, total);
    };
    ASSERT_EQ(EepromUpgradeWorker(*observedJob.job), 0);

    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{
                        {1024, 3008}, {2048, 3008}, {3008, 3008}}));
    const auto a = plain.camera.log();
    const auto b = observed.camera.log();
    // The sizes must agree first, because the loop indexes both logs up to the size of one.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bytes, b[i].bytes);
    // Still no progress message to the window in this mode.
    EXPECT_EQ(observedJob.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 1}}));
}

// A refusal gives a selector, the zero-based number of the first request on that selector to
// refuse, and a count. goneFrom counts requests on all selectors instead. So {14, 2, 1} hits the
// third frame, while goneFrom 2 hits the second, the start command being request 0.
struct FaultCase {
    const char* name;
    std::vector<Refusal> refusals;
    std::optional<uint64_t> goneFrom;
    std::optional<uint8_t> completion;  // forced answer; otherwise the camera's own verdict
    // Separates a refused start from a later failure, which the status message does not do.
    int32_t exitCode;
    uint64_t requests;  // requests that reached the camera
};

// A refusal ends with status 2; a camera that went away ends with "device lost" (the window
// then says the device was disconnected rather than blaming the package).
TEST(EepromUpgradeWorker, EveryFailureEndsWithOneReportAndNothingAfterIt) {
    // 3000 bytes, size code 0: start, frames 1..3, completion = 5 requests when all goes well.
    // The completion read is the fourth request on selector 14 (after the three frames).
    const std::vector<FaultCase> cases = {
        {"start refused", {{7, 0, -1}}, {}, {}, kEepromExitStartRefused, 1},
        {"first frame refused", {{14, 0, 1}}, {}, {}, kEepromExitWriteFailed, 2},
        {"last frame refused", {{14, 2, 1}}, {}, {}, kEepromExitWriteFailed, 4},
        {"completion read refused", {{14, 3, 1}}, {}, {}, kEepromExitWriteFailed, 5},
        {"completion byte 0", {}, {}, 0, kEepromExitWriteFailed, 5},
        {"completion byte 2", {}, {}, 2, kEepromExitWriteFailed, 5},
        {"completion byte 0xFF", {}, {}, 0xFF, kEepromExitWriteFailed, 5},
        {"device gone at the second frame", {}, 2, {}, kEepromExitWriteFailed, 3},
        {"device gone at the start", {}, 0, {}, kEepromExitStartRefused, 1},
    };
    TempDir dir;
    const std::string path = dir.Write("a.img", MakeBootImage(3000));
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimCameraConfig config;
        config.faults = Faults(c.refusals, c.goneFrom);
        config.completion = c.completion;
        SimRig rig(config);
        JobRig job(rig.video, path, kUpgradeModeEeprom);
        EXPECT_EQ(EepromUpgradeWorker(*job.job), c.exitCode);
        const Message report =
            c.goneFrom ? Message{WM_UPGRADE_DEVICE_LOST, 0} : Message{WM_UPGRADE_STATUS, 2};
        EXPECT_EQ(job.messages(), (std::vector<Message>{report}));
        // The failing request is counted too: a refused last frame gives the start plus three
        // frames, 4 in all, and no completion read may follow.
        EXPECT_EQ(rig.camera.requestCount(), c.requests);
        // Losing the camera leaves the device closed, while a plain refusal leaves it open.
        EXPECT_EQ(rig.video.IsOpen(), !c.goneFrom.has_value());
    }
}

TEST(EepromUpgradeWorker, RejectedImageSendsStatusTwoBeforeAnyRequest) {
    TempDir dir;
    SimRig rig;
    std::vector<uint8_t> image = MakeBootImage(3000);
    // Offset 3 is the type byte, which has to be 0xB0. The rest of the header stays as built, so
    // only the type check can reject the image.
    image[3] = 0xB1;
    JobRig job(rig.video, dir.Write("bad.img", image), kUpgradeModeEeprom);
    EXPECT_EQ(EepromUpgradeWorker(*job.job), kEepromExitImageRejected);
    EXPECT_EQ(job.messages(), (std::vector<Message>{{WM_UPGRADE_STATUS, 2}}));
    EXPECT_EQ(rig.camera.requestCount(), 0u);
    EXPECT_EQ(job.InfoText(), "");
}

// An empty path or a null device ends the worker with 0 and no message, unlike a rejected image or
// a failed request, which are both reported.
TEST(EepromUpgradeWorker, NothingToDoEndsSilently) {
    TempDir dir;
    SimRig rig;
    JobRig noPath(rig.video, "", kUpgradeModeEeprom);
    EXPECT_EQ(EepromUpgradeWorker(*noPath.job), 0);
    JobRig noDevice(rig.video, dir.Write("a.img", MakeBootImage(100)), kUpgradeModeEeprom);
    noDevice.job->device = nullptr;
    EXPECT_EQ(EepromUpgradeWorker(*noDevice.job), 0);
    EXPECT_TRUE(noPath.messages().empty());
    EXPECT_TRUE(noDevice.messages().empty());
    EXPECT_EQ(rig.camera.requestCount(), 0u);
}

// A zero or negative length succeeds without any request. A null device or null data with a real
// length gives kStatusNoDevice.
TEST(WriteEepromSpan, EdgeResults) {
    SimRig rig;
    std::vector<uint8_t> image(8192, 0x5A);
    EXPECT_EQ(WriteEepromSpan(&rig.video, image.data(), 0, 0, 0), 0);
    EXPECT_EQ(WriteEepromSpan(&rig.video, image.data(), 0, 0, -5), 0);
    EXPECT_EQ(rig.camera.requestCount(), 0u);
    EXPECT_EQ(WriteEepromSpan(nullptr, image.data(), 0, 0, 64), kStatusNoDevice);
    EXPECT_EQ(WriteEepromSpan(&rig.video, nullptr, 0, 0, 64), kStatusNoDevice);

    // The failing request's own code comes back and nothing follows it. The camera takes frames
    // only in a write session, so one is started first, as the worker does.
    sim::SimCameraConfig config;
    config.faults = Faults({{14, 1, 1, static_cast<Status>(0x80070015u)}});
    rig.camera.SetConfig(config);
    UploadCommand start = MakeUploadCommand(kUploadCommandStart, 8192);
    ASSERT_EQ(rig.video.ExtensionControl(kSelectorUploadCommand, kSet, start.data(), start.size()),
              kStatusOk);
    // 8192 bytes need four frames. The second is refused, so the camera sees the start command and
    // two frames, and the remaining two are not sent.
    EXPECT_EQ(WriteEepromSpan(&rig.video, image.data(), 3, 0, 8192),
              static_cast<Status>(0x80070015u));
    EXPECT_EQ(rig.camera.requestCount(), 1u + 2);
}

// ---- LoadBootImage ----

struct LoadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    Status result;
    uint32_t eepromSize;  // checked when result is 0
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The checks run in order: length, signature, control bit 0, type. A missing byte fails the check
// that needs it. In {C, Y, 0xB0} the third byte is taken as the control byte, its bit 0 is clear,
// and the type is then found missing.
TEST(LoadBootImage, HeaderChecksInOrder) {
    std::vector<uint8_t> tooLargeBadHeader(524289, 0);  // -3 proves no byte was examined
    std::vector<uint8_t> largest = MakeBootImage(524288, 0x0E);
    // The expected size is 1024 shifted left by the size code: control 0x06 is code 3, which gives
    // 8192. 0xF0 has all three code bits clear and gives 1024.
    const std::vector<LoadCase> cases = {
        {"empty file", {}, kImageNoSignature, 0},
        {"one byte", Bytes({'C'}), kImageNoSignature, 0},
        {"two bytes", Bytes({'C', 'Y'}), kImageBadControl, 0},
        {"three bytes, type missing", Bytes({'C', 'Y', 0x00}), kImageBadType, 0},
        {"three bytes that could pass as a type", Bytes({'C', 'Y', 0xB0}), kImageBadType, 0},
        {"wrong signature", Bytes({'C', 'X', 0x00, 0xB0}), kImageNoSignature, 0},
        {"lower-case signature", Bytes({'c', 'y', 0x00, 0xB0}), kImageNoSignature, 0},
        {"control bit 0 with a good type", Bytes({'C', 'Y', 0x01, 0xB0}), kImageBadControl, 0},
        {"wrong type", Bytes({'C', 'Y', 0x00, 0xB1}), kImageBadType, 0},
        {"upper control bits ignored", Bytes({'C', 'Y', 0xF0, 0xB0}), kImageOk, 1024},
        {"size code 6", Bytes({'C', 'Y', 0x0C, 0xB0}), kImageOk, 65536},
        {"size code 7", Bytes({'C', 'Y', 0x0E, 0xB0}), kImageOk, 131072},
        {"size code 3", Bytes({'C', 'Y', 0x06, 0xB0, 1, 2, 3}), kImageOk, 8192},
        {"largest accepted", largest, kImageOk, 131072},
        {"one byte too large", tooLargeBadHeader, kImageTooLarge, 0},
    };
    TempDir dir;
    std::vector<uint8_t> buffer(kImageBufferSize);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("img", c.bytes);
        // The filler exposes a write past the end of the image, since the byte right after it must
        // still be 0xEE.
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        uint32_t size = 0, length = 0;
        ASSERT_EQ(LoadBootImage(path, buffer.data(), &size, &length), c.result);
        if (c.result != kImageOk) continue;
        EXPECT_EQ(size, c.eepromSize);
        EXPECT_EQ(length, c.bytes.size());
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), buffer.begin()));
        // An image that fills the whole buffer has no byte after it to inspect.
        if (c.bytes.size() < buffer.size()) {
            EXPECT_EQ(buffer[c.bytes.size()], 0xEE);
        }
    }
}

// The four required inputs are left out one at a time with the others valid, so each check has to
// work by itself.
TEST(LoadBootImage, MissingInputsAndUnopenablePaths) {
    TempDir dir;
    const std::string good = dir.Write("good.img", MakeBootImage(100));
    std::vector<uint8_t> buffer(kImageBufferSize);
    uint32_t size = 0, length = 0;
    EXPECT_EQ(LoadBootImage("", buffer.data(), &size, &length), kImageMissingInput);
    EXPECT_EQ(LoadBootImage(good, nullptr, &size, &length), kImageMissingInput);
    EXPECT_EQ(LoadBootImage(good, buffer.data(), nullptr, &length), kImageMissingInput);
    EXPECT_EQ(LoadBootImage(good, buffer.data(), &size, nullptr), kImageMissingInput);

    EXPECT_EQ(LoadBootImage(dir.Path("absent.img"), buffer.data(), &size, &length),
              kImageCannotOpen);
    EXPECT_EQ(LoadBootImage(dir.Path(""), buffer.data(), &size, &length), kImageCannotOpen);
#ifdef _WIN32
    // A device is not a file (FIFOs and POSIX permission bits have no Windows counterpart).
    EXPECT_EQ(LoadBootImage("NUL", buffer.data(), &size, &length), kImageCannotOpen);
#else
    // A FIFO without a writer must neither hang the open nor be read.
    const std::string fifo = dir.Path("fifo.img");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadBootImage(fifo, buffer.data(), &size, &length), kImageCannotOpen);
    // /dev/null can be opened and reads as empty, so the expected code cannot come from a failed
    // open or a missing signature; the path is refused for what it is.
    EXPECT_EQ(LoadBootImage("/dev/null", buffer.data(), &size, &length), kImageCannotOpen);
    if (::geteuid() != 0) {  // root reads anything
        const std::string locked = dir.Write("locked.img", MakeBootImage(100));
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(LoadBootImage(locked, buffer.data(), &size, &length), kImageCannotOpen);
    }
#endif
    // UTF-8 names reach the file system unchanged.
    const std::string named = dir.Write("固件 image.img", MakeBootImage(100));
    EXPECT_EQ(LoadBootImage(named, buffer.data(), &size, &length), kImageOk);
}

TEST(LoadBootImage, FileWhoseLengthDiffersFromWhatItHoldsIsRefused) {
    // A /proc file reports length 0 yet delivers bytes, like a file that grew while being read.
    std::vector<uint8_t> buffer(kImageBufferSize);
    uint32_t size = 0, length = 0;
    EXPECT_LT(LoadBootImage("/proc/self/status", buffer.data(), &size, &length), 0);
}

}  // namespace
}  // namespace camflash::test
