#include "fx3/RomRules.h"

#include <algorithm>
#include <numeric>

namespace camflash {

namespace {

std::string Span(const BootImageSection& s) {
    return HexText(s.address) + "-" + HexText(static_cast<uint32_t>(s.address + s.bytes() - 1));
}

}  // namespace

const FxMemoryRegion* FxRegionOf(uint64_t first, uint64_t end) {
    for (const FxMemoryRegion& r : kFxMemory)
        if (first >= r.first && end <= uint64_t{r.last} + 1) return &r;
    return nullptr;
}

std::vector<std::string> RomStartFaults(const BootImage& image) {
    std::vector<std::string> faults;
    const std::vector<BootImageSection>& sections = image.sections;
    for (size_t i = 0; i < sections.size(); ++i) {
        const BootImageSection& s = sections[i];
        // A load address that is not a multiple of 4 is the parser's fault, named already.
        if (FxRegionOf(s.address, s.address + s.bytes()) == nullptr)
            faults.push_back("section " + std::to_string(i + 1) + " (" + Span(s) +
                             ") does not lie inside the FX3's RAM (I-TCM 0x00000000-"
                             "0x00003FFF, D-TCM 0x10000000-0x10001FFF, system RAM "
                             "0x40000000-0x4007FFFF)");
    }
    // Overlaps: sorted by address, each section must end before the next begins.
    std::vector<size_t> order(sections.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sections[a].address < sections[b].address; });
    for (size_t k = 1; k < order.size(); ++k) {
        const BootImageSection& a = sections[order[k - 1]];
        const BootImageSection& b = sections[order[k]];
        if (a.address + a.bytes() > b.address)
            faults.push_back("sections " + std::to_string(order[k - 1] + 1) + " (" + Span(a) +
                             ") and " + std::to_string(order[k] + 1) + " (" + Span(b) +
                             ") overlap");
    }
    // Without an entry record the parser has already named the cut-off record list.
    if (image.hasEntryPoint) {
        const uint32_t entry = image.entryPoint;
        const FxMemoryRegion* r = FxRegionOf(entry, uint64_t{entry} + 4);
        if (!r || !r->executable || entry % 4 != 0)
            faults.push_back("the entry point " + HexText(entry) +
                             " is not a word in I-TCM (0x00000000-0x00003FFF) or "
                             "system RAM (0x40000000-0x4007FFFF)");
        if (image.sectionCount == 0)
            faults.push_back("the image has no sections: the jump to the entry point " +
                             HexText(entry) + " would start memory that nothing was loaded into");
    }
    return faults;
}

}  // namespace camflash
