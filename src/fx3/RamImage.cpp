#include "fx3/RamImage.h"

#include "fx3/BootImageReport.h"

namespace camflash {

RamImage CheckRamImage(const uint8_t* data, size_t size) {
    RamImage plan;
    const BootImage image = ParseBootImage(data, size);
    plan.problems = InspectBootImage(image).problems;
    if (image.sectionCount > RamImage::kMaxSections) {
        plan.problems.push_back("the image has " + std::to_string(image.sectionCount) +
                                " sections, more than the " +
                                std::to_string(RamImage::kMaxSections) + " a load can take");
        return plan;
    }
    if (!plan.ok()) return plan;
    for (const BootImageSection& s : image.sections) {
        plan.sections.push_back({s.address, s.offset, s.words * 4});
        plan.totalBytes += s.bytes();
    }
    plan.entry = image.entryPoint;
    return plan;
}

}  // namespace camflash
