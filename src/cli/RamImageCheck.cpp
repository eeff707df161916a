/*
 * Decides whether a boot image can be loaded into the FX3's RAM and turns it into the list of
 * sections that the loader sends. The findings of InspectBootImage come first; the checks here add
 * to the same problem list, so one run can report several faults. Each section is tested against
 * the memory regions, then the sections against each other, and last the entry point. An image
 * with any problem is returned without sections.
 */
#include "cli/RamImageCheck.h"

#include <algorithm>

#include "cli/BootImageInspector.h"

namespace camflash {

namespace {

// Finds the region that holds the whole range, with end exclusive; a range that crosses out of a
// region matches none. The sums are 64-bit so that an address near the top of the 32-bit range
// cannot wrap round and seem to fit. Example: 0x3FF0 plus 0x10 bytes ends at 0x4000, which I-TCM
// still holds.
const FxMemoryRegion* RegionOf(uint64_t first, uint64_t end) {
    for (const FxMemoryRegion& r : kFxMemory)
        if (first >= r.first && end <= uint64_t{r.last} + 1) return &r;
    return nullptr;
}

std::string Span(const RamSection& s) {
    return HexText(s.address) + "-" + HexText(static_cast<uint32_t>(s.address + s.length - 1));
}

}  // namespace

RamImage CheckRamImage(const uint8_t* data, size_t size) {
    RamImage image;
    const BootImageReport report = InspectBootImage(data, size);
    image.problems = report.problems;
    // The RAM load needs every section; the report lists a capped number of them.
    if (report.sectionCount > report.sections.size()) {
        image.problems.push_back("the image has " + std::to_string(report.sectionCount) +
                                 " sections, more than the " +
                                 std::to_string(report.sections.size()) + " a load can take");
        return image;
    }
    for (size_t i = 0; i < report.sections.size(); ++i) {
        const BootImageSection& b = report.sections[i];
        // The record counts 32-bit words, so 0x40 words become 256 bytes.
        const RamSection s{b.address, b.offset, b.words * 4};
        const std::string name = "section " + std::to_string(i + 1) + " (" + Span(s) + ")";
        // The inspector already names a load address that is not a multiple of 4.
        if (RegionOf(s.address, uint64_t{s.address} + s.length) == nullptr)
            image.problems.push_back(name +
                                     " does not lie inside the FX3's RAM (I-TCM 0x00000000-"
                                     "0x00003FFF, D-TCM 0x10000000-0x10001FFF, system RAM "
                                     "0x40000000-0x4007FFFF)");
        image.sections.push_back(s);
        image.totalBytes += s.length;
    }
    // Overlaps: sorted by address, each section must end before the next begins.
    std::vector<size_t> order(image.sections.size());
    // Indexes are sorted and not the sections, which must stay in file order because the messages
    // number them that way.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return image.sections[a].address < image.sections[b].address;
    });
    // Comparing neighbours is enough to detect an overlap: a section that reaches past its
    // neighbour into a later one also overlaps that neighbour. Sections that merely touch pass,
    // since the end is exclusive.
    for (size_t k = 1; k < order.size(); ++k) {
        const RamSection& a = image.sections[order[k - 1]];
        const RamSection& b = image.sections[order[k]];
        if (uint64_t{a.address} + a.length > b.address)
            image.problems.push_back("sections " + std::to_string(order[k - 1] + 1) + " (" +
                                     Span(a) + ") and " + std::to_string(order[k] + 1) + " (" +
                                     Span(b) + ") overlap");
    }
    // Without an entry record the inspector has already named the cut-off record list.
    if (report.hasEntryPoint) {
        image.entry = report.entryPoint;
        // The full four-byte word must fit: 0x3FFC passes, as it ends at 0x4000. An address in
        // D-TCM finds a region but fails because that region is not executable.
        const FxMemoryRegion* r = RegionOf(image.entry, uint64_t{image.entry} + 4);
        if (!r || !r->executable || image.entry % 4 != 0)
            image.problems.push_back("the entry point " + HexText(image.entry) +
                                     " is not a word in I-TCM (0x00000000-0x00003FFF) or "
                                     "system RAM (0x40000000-0x4007FFFF)");
    }
    if (!image.ok()) image.sections.clear();
    return image;
}

}  // namespace camflash
