#include "fx3/BootImageBuilder.h"

namespace camflash {

namespace {
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

uint32_t BootImageBuilder::Checksum() const {
    uint32_t sum = 0;
    for (const Section& s : sections)
        for (uint32_t w : s.words) sum += w;
    return sum;
}

std::vector<uint8_t> BootImageBuilder::Build() const {
    std::vector<uint8_t> out{kBootSignature[0], kBootSignature[1], controlByte, imageType};
    for (const Section& s : sections) {
        PutLe32(out, static_cast<uint32_t>(s.words.size()));
        PutLe32(out, s.address);
        for (uint32_t w : s.words) PutLe32(out, w);
    }
    PutLe32(out, 0);
    PutLe32(out, entryPoint);
    PutLe32(out, Checksum());
    return out;
}

std::vector<uint8_t> BootImageBuilder::Synthetic(size_t totalBytes, size_t sectionCount,
                                                 uint32_t seed, uint8_t controlByte) {
    constexpr size_t kFixed = kBootHeaderBytes + kRecordHeaderBytes + kChecksumBytes;
    if (sectionCount == 0 || totalBytes % 4 != 0 ||
        totalBytes < kFixed + (kRecordHeaderBytes + 4) * sectionCount)
        return {};
    const size_t words = (totalBytes - kFixed - 8 * sectionCount) / 4;
    BootImageBuilder b;
    b.controlByte = controlByte;
    uint32_t state = seed ? seed : 1;
    uint32_t address = 0x40000000;
    for (size_t i = 0; i < sectionCount; ++i) {
        // Spread the words evenly; the first sections take the remainder.
        const size_t n = words / sectionCount + (i < words % sectionCount ? 1 : 0);
        Section s{address, {}};
        s.words.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            state ^= state << 13;  // xorshift32: cheap, reproducible filler
            state ^= state >> 17;
            state ^= state << 5;
            s.words.push_back(state);
        }
        address += static_cast<uint32_t>(n * 4);
        b.sections.push_back(std::move(s));
    }
    b.entryPoint = b.sections.front().address;
    return b.Build();
}

}  // namespace camflash
