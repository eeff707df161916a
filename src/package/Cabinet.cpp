/*
 * Unpacks a cabinet archive from memory through libarchive, and writes one by hand, uncompressed.
 * Reading checks the magic, then walks the entries one after another and stops with a refusal at
 * the first broken limit, bad name or damage. Writing checks its input, lays all contents end to
 * end in one folder, and works out the total size before it fills in the header, folder, file
 * entries and data blocks at their offsets. Input it cannot store gives an empty result.
 */
#include "package/Cabinet.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace camflash {

bool HasCabinetMagic(const uint8_t* data, size_t size) {
    return data && size >= sizeof kCabinetMagic &&
           std::memcmp(data, kCabinetMagic, sizeof kCabinetMagic) == 0;
}

namespace {

// Frees the reader on each way out of ReadCabinet, early returns included.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string ArchiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

}  // namespace

PackageResult ReadCabinet(const uint8_t* data, size_t size, const CabinetLimits& limits,
                          std::vector<CabinetFile>& files) {
    // The list is filled as entries are read, so after a refusal it may hold the files before the
    // bad one; only an Ok result means it is complete.
    files.clear();
    if (!HasCabinetMagic(data, size)) {
        return PackageResult::Refused(kPackageNotCabinet, "not a cabinet archive (no MSCF)");
    }
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a) return PackageResult::Refused(kPackageNotCabinet, "the archive reader failed");
    // Only the cabinet format is switched on, so libarchive will not take the data for another
    // kind.
    archive_read_support_format_cab(a.get());
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) {
        return PackageResult::Refused(kPackageNotCabinet,
                                      "not a readable cabinet: " + ArchiveError(a.get()));
    }
    uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            return PackageResult::Refused(kPackageNotCabinet,
                                          "the cabinet is damaged: " + ArchiveError(a.get()));
        }
        // Checked once another entry has turned up, so exactly maxFiles files pass and one more is
        // refused before its data is read.
        if (files.size() == limits.maxFiles) {
            return PackageResult::Refused(
                kPackageTooManyFiles,
                "the cabinet holds more than " + std::to_string(limits.maxFiles) + " files");
        }
        const char* name = archive_entry_pathname(entry);
        if (!name || !*name) {
            return PackageResult::Refused(kPackageBadName,
                                          "the cabinet holds a file without a name");
        }
        if (archive_entry_filetype(entry) != AE_IFREG) {
            return PackageResult::Refused(kPackageBadName,
                                          std::string("not a plain file in the cabinet: ") + name);
        }
        CabinetFile file;
        file.name = name;
        uint8_t buffer[16384];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                return PackageResult::Refused(
                    kPackageNotCabinet,
                    "the cabinet is damaged at " + file.name + ": " + ArchiveError(a.get()));
            }
            // Counts the bytes that really come out, over all files together, before they are
            // stored, so the contents held stay within maxUnpacked whatever sizes the cabinet
            // declares.
            total += static_cast<uint64_t>(n);
            if (total > limits.maxUnpacked) {
                return PackageResult::Refused(kPackageTooLarge,
                                              "the cabinet unpacks to more than " +
                                                  std::to_string(limits.maxUnpacked) + " bytes");
            }
            file.bytes.insert(file.bytes.end(), buffer, buffer + n);
        }
        files.push_back(std::move(file));
    }
    return PackageResult::Ok();
}

namespace {

constexpr size_t kHeaderBytes = 36;
constexpr size_t kFolderBytes = 8;
constexpr size_t kFileFixedBytes = 16;
constexpr size_t kDataHeaderBytes = 8;
constexpr size_t kBlockBytes = 32768;  // the most one data block may hold
constexpr uint16_t kAttributeArchive = 0x20;
constexpr uint16_t kAttributeNameIsUtf8 = 0x80;

// Writes the low 16 bits, low byte first; the vector must already reach past at + 1. Put32 builds
// on it: 0x12345678 is stored as 78 56 34 12.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v & 0xffff);
    Put16(out, at + 2, v >> 16);
}

// The block checksum: the XOR of the little-endian 32-bit words, a short tail taken with its
// first byte highest; first over the data, then over the two length fields.
uint32_t BlockChecksum(const uint8_t* p, size_t n, uint32_t seed) {
    uint32_t sum = seed;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        sum ^= uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 |
               uint32_t{p[i + 3]} << 24;
    }
    uint32_t tail = 0;
    // Two leftover bytes 0A 0B give 0x0A0B, where the word order above would give 0x0B0A.
    for (; i < n; ++i) tail = (tail << 8) | p[i];
    return sum ^ tail;
}

}  // namespace

std::vector<uint8_t> WriteCabinet(const std::vector<CabinetFile>& files, int64_t unixTime) {
    if (files.empty() || files.size() > 0xffff) return {};
    size_t namesBytes = 0;
    uint64_t contentBytes = 0;
    for (const CabinetFile& f : files) {
        // Names are stored with a closing NUL, so a NUL inside would cut the name short.
        if (f.name.empty() || f.name.size() > 255 || f.name.find('\0') != std::string::npos) {
            return {};
        }
        namesBytes += f.name.size() + 1;
        contentBytes += f.bytes.size();
    }
    if (contentBytes > (uint64_t{1} << 31)) return {};
    std::vector<uint8_t> folder;
    folder.reserve(static_cast<size_t>(contentBytes));
    for (const CabinetFile& f : files) folder.insert(folder.end(), f.bytes.begin(), f.bytes.end());
    // Rounds up: 40000 bytes need 2 blocks, of 32768 and 7232. An empty folder still gets one
    // block, of length 0. The count must fit 16 bits, so the most that passes is 65535 * 32768
    // bytes, just under the bound above.
    const size_t blocks = folder.empty() ? 1 : (folder.size() + kBlockBytes - 1) / kBlockBytes;
    if (blocks > 0xffff) return {};

    const size_t filesAt = kHeaderBytes + kFolderBytes;
    // For one 40000-byte file named a.bin, entries start at 44, data at 44 + 16 + 6 = 66, and the
    // total is 66 + 2 * 8 + 40000 = 40082.
    const size_t dataAt = filesAt + files.size() * kFileFixedBytes + namesBytes;
    const size_t total = dataAt + blocks * kDataHeaderBytes + folder.size();
    // The zero fill supplies the NUL after each name and the header fields not set below.
    std::vector<uint8_t> out(total, 0);
    std::memcpy(out.data(), kCabinetMagic, sizeof kCabinetMagic);
    Put32(out, 8, static_cast<uint32_t>(total));
    Put32(out, 16, static_cast<uint32_t>(filesAt));
    out[24] = 3;  // format version 1.3
    out[25] = 1;
    Put16(out, 26, 1);  // one folder
    Put16(out, 28, static_cast<uint32_t>(files.size()));
    Put32(out, kHeaderBytes, static_cast<uint32_t>(dataAt));
    Put16(out, kHeaderBytes + 4, static_cast<uint32_t>(blocks));
    Put16(out, kHeaderBytes + 6, 0);  // stored

    // MS-DOS date and time, in UTC so the same input makes the same bytes everywhere.
    const std::time_t t = static_cast<std::time_t>(unixTime < 315532800 ? 315532800 : unixTime);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    // The year counts from 1980 and tm_year from 1900, hence the 80; raising earlier times to
    // 315532800 keeps the difference from going negative. tm_mon starts at 0. 2026-12-16 gives (46
    // << 9) | (12 << 5) | 16 = 0x5D90. Seconds are halved to fit five bits, so odd ones round
    // down.
    const uint32_t date =
        static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    size_t at = filesAt;
    uint32_t offset = 0;
    for (const CabinetFile& f : files) {
        bool ascii = true;
        for (unsigned char c : f.name) ascii = ascii && c < 0x80;
        Put32(out, at, static_cast<uint32_t>(f.bytes.size()));
        // Where the file's bytes begin in the folder. This loop must keep the order in which the
        // folder was filled: files of 10 and 20 bytes get 0 and 10.
        Put32(out, at + 4, offset);
        Put16(out, at + 8, 0);  // folder 0
        Put16(out, at + 10, date);
        Put16(out, at + 12, time);
        Put16(out, at + 14, kAttributeArchive | (ascii ? 0 : kAttributeNameIsUtf8));
        std::memcpy(out.data() + at + kFileFixedBytes, f.name.data(), f.name.size());
        at += kFileFixedBytes + f.name.size() + 1;
        offset += static_cast<uint32_t>(f.bytes.size());
    }
    at = dataAt;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t first = b * kBlockBytes;
        const size_t n = std::min(kBlockBytes, folder.size() - first);
        // Both lengths are the same, as the data is stored uncompressed. They must be written
        // before the checksum, which covers them.
        Put16(out, at + 4, static_cast<uint32_t>(n));
        Put16(out, at + 6, static_cast<uint32_t>(n));
        // An empty folder's data() may be null, which memcpy does not allow even for 0 bytes.
        if (n) std::memcpy(out.data() + at + kDataHeaderBytes, folder.data() + first, n);
        const uint32_t dataSum = BlockChecksum(out.data() + at + kDataHeaderBytes, n, 0);
        Put32(out, at, BlockChecksum(out.data() + at + 4, 4, dataSum));
        at += kDataHeaderBytes + n;
    }
    return out;
}

}  // namespace camflash
