// camflash-mkimage: writes a synthetic, valid FX3 boot image (correct checksum) for trying
// the tool and for tests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BootImageBuilder.h"

namespace {

const char kUsage[] =
    "usage: camflash-mkimage [--size BYTES] [--sections N] [--size-code 0-7] [--seed N] FILE\n"
    "\n"
    "Writes a synthetic FX3 boot image: \"CY\", image type 0xB0, N sections of pseudo-random\n"
    "data loaded from 0x40000000, the entry point record and a correct checksum.\n"
    "  --size BYTES     total file length, a multiple of 4 (default 8192)\n"
    "  --sections N     number of sections (default 2)\n"
    "  --size-code C    EEPROM size code in the control byte (default 7: 128 KiB devices)\n"
    "  --seed N         seed of the data (default 1); equal seeds give equal images\n";

bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno || *end || text[0] == '-' || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long size = 8192, sections = 2, code = 7, seed = 1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--size") {
            ok = ParseNumber(value, 524288, size), ++i;
        } else if (a == "--sections") {
            ok = ParseNumber(value, 4096, sections), ++i;
        } else if (a == "--size-code") {
            ok = ParseNumber(value, 7, code), ++i;
        } else if (a == "--seed") {
            ok = ParseNumber(value, 0xFFFFFFFFul, seed), ++i;
        } else if (!a.empty() && a[0] != '-' && !path) {
            path = argv[i];
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "camflash-mkimage: bad argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (!path) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto image = camflash::BootImageBuilder::Synthetic(
        size, sections, static_cast<uint32_t>(seed), static_cast<uint8_t>(code << 1));
    if (image.empty()) {
        std::fprintf(stderr,
                     "camflash-mkimage: %lu bytes cannot hold %lu sections (need a multiple "
                     "of 4 and at least 16 + 12 per section)\n",
                     size, sections);
        return 2;
    }
    FILE* f = std::fopen(path, "wb");
    bool written = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "camflash-mkimage: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::printf("%s: %zu bytes, %lu sections, size code %lu\n", path, image.size(), sections, code);
    return 0;
}
