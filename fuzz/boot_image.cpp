// Feeds arbitrary files to the one boot image parser and every verdict made from it: the EEPROM
// writer's LoadBootImage (through a real file descriptor, as the worker reads it), the full
// inspection of `camflash inspect` and the RAM plan of `recover`. Beyond not crashing, the model
// must stay inside the bytes it was given, and the verdicts must agree with each other.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx3/BootImageReport.h"
#include "fx3/RamImage.h"
#include "upgrade/UpgradeWorkers.h"

using namespace camflash;

namespace {

// The result the header rules give for these bytes (the checks run in this order).
Status ExpectedLoadResult(const uint8_t* data, size_t size) {
    if (size > kMaxBootImageLength) return kImageTooLarge;
    if (size < 2 || data[0] != 'C' || data[1] != 'Y') return kImageNoSignature;
    if (size < 3 || (data[2] & 1)) return kImageBadControl;
    if (size < 4 || data[3] != 0xB0) return kImageBadType;
    return kImageOk;
}

int MemoryFile() {
    static const int fd = memfd_create("fuzz_boot_image", 0);
    return fd;
}

void CheckModel(const BootImage& image, size_t size) {
    if (image.fileLength != size || image.headerLength > size) std::abort();
    if (image.sections.size() > image.sectionCount) std::abort();
    if (image.sections.size() > BootImage::kMaxSections) std::abort();
    uint64_t end = kBootHeaderBytes;
    for (const BootImageSection& s : image.sections) {
        // Records follow each other without gaps, and each lies inside the file.
        if (s.offset != end + kRecordHeaderBytes || s.offset + s.bytes() > size) std::abort();
        end = s.offset + s.bytes();
    }
    if (image.stopOffset > size) std::abort();
    if (image.hasChecksum != (image.records == BootImage::Records::Complete)) std::abort();
    if (image.hasChecksum && image.stopOffset + kChecksumBytes + image.trailingBytes != size)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BootImage image = ParseBootImage(data, size);
    CheckModel(image, size);

    const BootImageReport report = InspectBootImage(image);
    if (report.fileLength != size) std::abort();
    if (report.sections.size() > BootImageReport::kMaxListedSections) std::abort();
    if (report.sections.size() > report.sectionCount) std::abort();
    // A report without problems must at least pass the writer's header checks, and what the ROM
    // can start has an entry point and a section.
    if (report.ok() && ExpectedLoadResult(data, size) != kImageOk) std::abort();
    if (report.ok() && !report.romCanStart) std::abort();
    if (report.romCanStart && (!report.hasEntryPoint || report.sectionCount == 0)) std::abort();

    // The RAM plan loads only what the report passes, and only bytes of the file.
    const RamImage plan = CheckRamImage(data, size);
    if (plan.ok() != (report.ok() && report.sectionCount <= RamImage::kMaxSections)) std::abort();
    if (!plan.ok() && !plan.sections.empty()) std::abort();
    for (const RamSection& s : plan.sections)
        if (uint64_t{s.offset} + s.length > size ||
            FxRegionOf(s.address, uint64_t{s.address} + s.length) == nullptr)
            std::abort();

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
