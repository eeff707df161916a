// camflash-mkimage: writes a synthetic, valid FX3 boot image (correct checksum) for trying
// the tool and for tests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "fx3/BootImageBuilder.h"

namespace {

// Turns the command line into four range-checked numbers and one path, has the builder make the
// whole image in memory, then writes it out in a single call. The option table and the array of
// values in main share one index, so their order must match. Nothing is opened until every
// argument has been accepted and the image built. The exit status is 0 for success or help, 2 for
// refused arguments and 1 for a failed write.
const char kUsage[] =
    "usage: camflash-mkimage [--size BYTES] [--sections N] [--size-code C] [--seed N] FILE\n"
    "\n"
    "Writes a synthetic FX3 boot image: \"CY\", image type 0xB0, N sections of pseudo-random\n"
    "data loaded from 0x40000000, the entry point record and a correct checksum.\n"
    "  --size BYTES     total file length, a multiple of 4, at most 524288 (default 8192)\n"
    "  --sections N     number of sections, 1 to 4096 (default 2); the ROM cannot start an\n"
    "                   image without one\n"
    "  --size-code C    EEPROM size code in the control byte, 0 to 7 (default 7: 128 KiB\n"
    "                   devices)\n"
    "  --seed N         seed of the data (default 1); equal seeds give equal images\n";

// Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. On failure out keeps its
// old value.
bool ParseNumber(const char* text, unsigned long min, unsigned long max, unsigned long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it, so a stale error would refuse a good
    // number.
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    // *end catches trailing text such as "8k". strtoul accepts a minus sign and wraps: with a
    // 32-bit unsigned long, "-1" would become 4294967295 and pass as a seed.
    if (errno || *end || text[0] == '-' || v < min || v > max) return false;
    out = v;
    return true;
}

struct NumberOption {
    const char* name;
    unsigned long min;
    unsigned long max;
    const char* allowed;  // for the message that refuses a value
};

// A row's position selects its slot in main's values, so a new row needs a default at the same
// position.
const NumberOption kOptions[] = {
    {"--size", 0, 524288, "a number of bytes up to 524288, a multiple of 4"},
    {"--sections", 1, 4096, "a number of sections from 1 to 4096"},
    {"--size-code", 0, 7, "a size code from 0 to 7"},
    {"--seed", 0, 0xFFFFFFFFul, "a number from 0 to 4294967295"},
};

int Refuse(const std::string& why) {
    std::fprintf(stderr, "camflash-mkimage: %s\nrun 'camflash-mkimage --help' for the options\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long values[] = {8192, 2, 7, 1};  // in the order of kOptions
    const char* path = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" is taken as a file name, as is anything after "--".
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (path) return Refuse("one FILE only: '" + a + "' follows '" + path + "'");
            path = argv[i];
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // "--size 4096" and "--size=4096" alike.
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        size_t which = 0;
        while (which < std::size(kOptions) && name != kOptions[which].name) ++which;
        if (which == std::size(kOptions))
            return Refuse("unknown option '" + name +
                          "'; the options are --size, --sections, --size-code and --seed");
        const NumberOption& option = kOptions[which];
        // The separate form consumes the next argument even if it starts with a dash: "--size
        // --seed" fails as a bad number. "--size=" yields an empty string, which ParseNumber
        // refuses.
        const char* value = eq != std::string::npos ? argv[i] + eq + 1
                            : i + 1 < argc          ? argv[++i]
                                                    : nullptr;
        if (!value) return Refuse(name + " needs a value: " + option.allowed);
        if (!ParseNumber(value, option.min, option.max, values[which]))
            return Refuse(name + ": '" + value + "' is not " + option.allowed);
    }
    if (!path) return Refuse("the FILE to write is missing");
    const unsigned long size = values[0], sections = values[1], code = values[2], seed = values[3];
    if (size % 4 != 0) return Refuse("--size: " + std::to_string(size) + " is not a multiple of 4");
    // The shift puts the size code in bits 1 to 3: 7 becomes 0x0E.
    const auto image = camflash::BootImageBuilder::Synthetic(
        size, sections, static_cast<uint32_t>(seed), static_cast<uint8_t>(code << 1));
    // Size and section count are each in range by now but may not fit together: 4096 sections need
    // 49168 bytes, more than the default 8192.
    if (image.empty()) {
        std::fprintf(stderr,
                     "camflash-mkimage: %lu bytes cannot hold %lu sections (need a multiple "
                     "of 4 and at least 16 + 12 per section)\n",
                     size, sections);
        return 2;
    }
    FILE* f = std::fopen(path, "wb");
    bool written = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "camflash-mkimage: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::printf("%s: %zu bytes, %lu sections, size code %lu\n", path, image.size(), sections, code);
    return 0;
}
