#pragma once

// One upload run with one failing request, and what every such run must show, for any backend
// that puts a camera behind CaptureVideo.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/CaptureVideo.h"

namespace camflash::fault {

enum class FaultKind { Refuse, Gone };

inline const char* KindName(FaultKind kind) {
    return kind == FaultKind::Refuse ? "refuse" : "gone";
}

// A request that reached the camera, as the device object's observer saw it.
struct Request {
    uint32_t selector;
    uint32_t direction;
    uint32_t length;
    Status result;
};

struct WorkerRun {
    int32_t exitCode = 0;
    std::vector<std::pair<uint32_t, uint32_t>> messages;  // (message, wParam) in order
    std::vector<Request> requests;
    bool openAfter = false;
    int pauses = 0;
    bool stoppedByWindow = false;  // the run ended only because stopRequested was set
};

// Pauses a run may take before the test acts as a closing window and sets stopRequested.
inline constexpr int kPausesBeforeClose = 40;

// Runs the worker of `mode` on `path` with `device` already open, on the calling thread.
// `beforeRequest(n)` is called before the n-th request (from 0) leaves the host, so that a
// backend can arm a fault for exactly that request; it may be empty.
WorkerRun RunWorker(CaptureVideo& device, int32_t mode, const std::string& path,
                    const std::function<void(size_t)>& beforeRequest = {});

// Checks a run whose request `index` failed against the fault-free `baseline` of the same
// upload; reports through GoogleTest with `where` naming the case.
void ExpectFaultOutcome(int32_t mode, const WorkerRun& baseline, size_t index, FaultKind kind,
                        const WorkerRun& run, const std::string& where);

// Makes one run on a fresh camera: fault-free without an index, else request `index` fails as
// `kind`.
using FaultRunner = std::function<WorkerRun(std::optional<size_t> index, FaultKind kind)>;

// The fault-free run, then one run per request of it and per kind of fault, each checked with
// ExpectFaultOutcome. Returns the number of faulty runs made.
size_t RunFaultMatrix(int32_t mode, const FaultRunner& run);

// Files the matrix uploads: a 200000-byte boot image with size code 7 for the EEPROM write,
// smaller plain files for the packet and block uploads (every packet and block still differs).
std::string WriteEepromImage(const std::string& folder);
std::string WritePacketFile(const std::string& folder);
std::string WriteBlockFile(const std::string& folder);

// A fresh private folder under $TMPDIR; removed with everything in it by RemoveTree.
std::string MakeTempFolder();
void RemoveTree(const std::string& folder);

}  // namespace camflash::fault
