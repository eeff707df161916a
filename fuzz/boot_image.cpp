// Feeds arbitrary files to both boot image checks: the EEPROM writer's LoadBootImage (through a
// real file descriptor, as the worker reads it) and the full inspection of `camflash inspect`.
// Beyond not crashing, the two must agree with the header rules on what they accept.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/BootImageInspector.h"
#include "upgrade/UpgradeWorkers.h"

using namespace camflash;

namespace {

// The result the header rules give for these bytes (the checks run in this order).
Status ExpectedLoadResult(const uint8_t* data, size_t size) {
    if (size > kImageBufferSize) return kImageTooLarge;
    if (size < 2 || data[0] != 'C' || data[1] != 'Y') return kImageNoSignature;
    if (size < 3 || (data[2] & 1)) return kImageBadControl;
    if (size < 4 || data[3] != 0xB0) return kImageBadType;
    return kImageOk;
}

int MemoryFile() {
    static const int fd = memfd_create("fuzz_boot_image", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BootImageReport report = InspectBootImage(data, size);
    if (report.fileLength != size) std::abort();
    if (report.sections.size() > BootImageReport::kMaxListedSections) std::abort();
    if (report.sections.size() > report.sectionCount) std::abort();
    for (const BootImageSection& s : report.sections)
        if (s.offset > size) std::abort();
    // A report without problems must at least pass the writer's header checks.
    if (report.ok() && ExpectedLoadResult(data, size) != kImageOk) std::abort();

    const int fd = MemoryFile();
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static std::vector<uint8_t> buffer(kImageBufferSize);
    std::memset(buffer.data(), 0xA5, buffer.size());
    uint32_t eepromSize = 0;
    uint32_t fileLength = 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const Status result = LoadBootImage(path, buffer.data(), &eepromSize, &fileLength);
    if (result != ExpectedLoadResult(data, size)) std::abort();
    if (result == kImageOk) {
        if (fileLength != size || std::memcmp(buffer.data(), data, size) != 0) std::abort();
        if (eepromSize != EepromDeviceSize(data[2])) std::abort();
    }
    return 0;
}
