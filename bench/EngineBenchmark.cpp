// What the upgrade engine itself costs per control request, against a transport that does
// nothing. A USB control transfer takes about 1 ms; the engine's share must be far below that.
#include <benchmark/benchmark.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "device/CaptureVideo.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeRun.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {
namespace {

// Answers every GET with byte 0 = 1 (completion / final status) and accepts every SET.
class NullChannel : public CameraChannel {
  public:
    Status Control(const ExtensionUnit&, uint32_t, uint32_t direction, uint8_t* data,
                   uint32_t length) override {
        if (direction == kGet && length > 0) data[0] = 1;
        benchmark::DoNotOptimize(data);
        return 0;
    }
};

// The same answers, each request taking 1 ms as a USB control transfer does.
class PacedChannel : public NullChannel {
  public:
    Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                   uint32_t length) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return NullChannel::Control(unit, selector, direction, data, length);
    }
};

class NullBackend : public DeviceBackend {
  public:
    explicit NullBackend(bool paced = false) : paced_(paced) {}
    const char* Name() const override { return "null"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override {
        out = {DeviceEntry{DeviceIdentity{"null", "null"}, "null"}};
        return 0;
    }
    Status Open(const DeviceIdentity&, std::unique_ptr<CameraChannel>& out) override {
        if (paced_)
            out = std::make_unique<PacedChannel>();
        else
            out = std::make_unique<NullChannel>();
        return 0;
    }
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override { return nullptr; }

  private:
    bool paced_;
};

// Keeps the last status the worker sent, so that a benchmark can tell a finished write from one
// that gave up early (and would look fast).
class NullSink : public UpgradeSink {
  public:
    void Send(uint32_t message, uint32_t wParam) override {
        benchmark::DoNotOptimize(message + wParam);
        if (message == WM_UPGRADE_STATUS)
            lastStatus = static_cast<int64_t>(wParam);
        else if (message == WM_UPGRADE_SEND_FAILED || message == WM_UPGRADE_OPEN_FAILED)
            lastStatus = -static_cast<int64_t>(message);
    }
    int64_t lastStatus = 0;
};

struct OpenCamera {
    NullBackend backend;
    CaptureVideo video{backend};
    explicit OpenCamera(bool paced = false) : backend(paced) {
        const DeviceIdentity id{"null", "null"};
        video.OpenDevice(&id);
    }
};

std::string WriteImage(size_t length, uint8_t control) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("camflash-bench-" + std::to_string(::getpid()) + "-" + std::to_string(length) + ".img"))
            .string();
    std::vector<char> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 13);
    bytes[0] = 'C';
    bytes[1] = 'Y';
    bytes[2] = static_cast<char>(control);
    bytes[3] = static_cast<char>(0xB0);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(length));
    return path;
}

// One SET of an EepromFrame through the device object (lock, request, observer check).
void BM_ExtensionControl(benchmark::State& state) {
    OpenCamera camera;
    EepromFrame frame{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            camera.video.ExtensionControl(kSelectorEeprom, kSet, frame.data(), frame.size()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtensionControl);

// Frame building plus the request, for a whole 512 KiB image already in memory: 256 frames.
void BM_WriteEepromSpans(benchmark::State& state) {
    OpenCamera camera;
    std::vector<uint8_t> image(kImageBufferSize, 0x5A);
    for (auto _ : state) {
        for (uint16_t d = 0; d < 8; ++d) {
            benchmark::DoNotOptimize(
                WriteEepromSpan(&camera.video, image.data(), d, d * 65536, 65536));
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
    state.SetBytesProcessed(state.iterations() * int64_t{kImageBufferSize});
}
BENCHMARK(BM_WriteEepromSpans);

// A full EEPROM write of the largest image: open, check and read the file, 258 requests, the
// status message. Size code 0 (1 KiB devices) gives the most requests: 514.
// Where the worker's two image-sized buffers (the file's bytes, the zero-padded copy) get their
// memory. Left to itself glibc moves its mmap threshold after a large free and trims the heap
// when its top is free, so whether each write faults in fresh pages depended on what ran
// before: the same case measured 34 us in one run and 430 us in the next. Each mode fixes it.
// `fresh` maps new pages for every write, as camflash's process does for its one write per
// camera; `reused` keeps them in the heap, which leaves the engine's own work.
class BufferMemory {
  public:
    explicit BufferMemory(bool fresh) {
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, fresh ? kDefaultThreshold : 64 << 20);
        mallopt(M_TRIM_THRESHOLD, fresh ? kDefaultThreshold : 128 << 20);
#else
        (void)fresh;
#endif
    }
    ~BufferMemory() {
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
        mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
#endif
    }
    BufferMemory(const BufferMemory&) = delete;
    BufferMemory& operator=(const BufferMemory&) = delete;

  private:
    static constexpr int kDefaultThreshold = 128 * 1024;  // glibc's initial value of both
};

void BM_EepromUpgradeWorker(benchmark::State& state) {
    const auto control = static_cast<uint8_t>(state.range(0));
    const BufferMemory memory(state.range(1) != 0);
    const std::string path = WriteImage(kImageBufferSize, control);
    OpenCamera camera;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    const int64_t requests = control == 0 ? 514 : 258;
    for (auto _ : state) {
        UpgradeJob job;
        job.device = &camera.video;
        job.filePath = path;
        job.infoStream = devnull;
        job.AttachSink(std::make_shared<NullSink>());
        if (EepromUpgradeWorker(job) != 0) state.SkipWithError("the write failed");
    }
    state.SetItemsProcessed(state.iterations() * requests);
    state.SetBytesProcessed(state.iterations() * int64_t{kImageBufferSize});
    if (devnull) std::fclose(devnull);
    std::remove(path.c_str());
}
BENCHMARK(BM_EepromUpgradeWorker)
    ->ArgNames({"control", "fresh"})
    ->Args({0x0E, 0})
    ->Args({0x0E, 1})
    ->Args({0x00, 0})
    ->Args({0x00, 1})
    ->Unit(benchmark::kMicrosecond);

// The packet upload of a 64 KiB file: 1112 data packets, one status query.
void BM_PacketUploadWorker(benchmark::State& state) {
    const std::string path = WriteImage(65536, 0);
    OpenCamera camera;
    for (auto _ : state) {
        UpgradeJob job;
        job.device = &camera.video;
        job.filePath = path;
        job.sleep = [](uint32_t) {};
        const auto sink = std::make_shared<NullSink>();
        job.AttachSink(sink);
        PacketUploadWorker(job);
        if (sink->lastStatus != 1) state.SkipWithError("the upload did not end with status 1");
    }
    state.SetItemsProcessed(state.iterations() * (1112 + 3));
    std::remove(path.c_str());
}
BENCHMARK(BM_PacketUploadWorker)->Unit(benchmark::kMicrosecond);

// The floor of a full EEPROM write at 1 ms per request: the start command, the 256 frames of
// a 524288-byte image and the completion read, sent one after another from this thread.
void BM_PacedBareLoop(benchmark::State& state) {
    OpenCamera camera(true);
    std::vector<uint8_t> image(kImageBufferSize, 0x5A);
    for (auto _ : state) {
        UploadCommand command = MakeUploadCommand(kUploadCommandStart, kImageBufferSize);
        camera.video.ExtensionControl(kSelectorUploadCommand, kSet, command.data(), command.size());
        for (uint16_t d = 0; d < 8; ++d)
            WriteEepromSpan(&camera.video, image.data(), d, d * 65536, 65536);
        EepromFrame reply{};
        camera.video.ExtensionControl(kSelectorEeprom, kGet, reply.data(), reply.size());
    }
    state.SetItemsProcessed(state.iterations() * 258);
}
BENCHMARK(BM_PacedBareLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// The same 258 requests as camflash sends them: a typed run with its worker thread, file
// read and check, progress events, and supervision every 10 ms.
void BM_PacedUpgradeRun(benchmark::State& state) {
    const std::string path = WriteImage(kImageBufferSize, 0x0E);
    OpenCamera camera(true);
    for (auto _ : state) {
        UpgradeRunSettings settings;
        settings.filePath = path;
        settings.device = &camera.video;
        settings.infoStream = nullptr;
        UpgradeRun run(std::move(settings), std::make_shared<UpgradeEvents>());
        run.Start();
        while (!run.Supervise(std::chrono::milliseconds(10))) {
        }
        if (run.Finish().result != UpgradeResult::Success) state.SkipWithError("the write failed");
    }
    state.SetItemsProcessed(state.iterations() * 258);
    std::remove(path.c_str());
}
BENCHMARK(BM_PacedUpgradeRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace
}  // namespace camflash

BENCHMARK_MAIN();
