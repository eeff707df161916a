#pragma once

// Drives a simulated camera the way the host side of each protocol does, with the records
// built here independently of the program's own upload code.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/ExtensionUnit.h"
#include "device/sim/SimCamera.h"

namespace camflash::sim::test {

// A camera on a manual clock, so that nothing happens behind a test's back.
inline std::shared_ptr<SimCamera> Camera(SimCameraConfig config = {}) {
    return std::make_shared<SimCamera>(std::move(config), SimClock::Manual());
}

inline Status Get(SimCamera& c, uint32_t selector, std::vector<uint8_t>& buf) {
    return c.Handle(kMainUnit, selector, kGet, buf.data(), static_cast<uint32_t>(buf.size()));
}
inline Status Set(SimCamera& c, uint32_t selector, std::vector<uint8_t> buf) {
    return c.Handle(kMainUnit, selector, kSet, buf.data(), static_cast<uint32_t>(buf.size()));
}

// A synthetic boot image: header "CY", control byte, 0xB0, then a position-dependent body.
inline std::vector<uint8_t> BootImage(size_t length, uint8_t control) {
    std::vector<uint8_t> img(length);
    for (size_t i = 0; i < length; ++i) img[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    const uint8_t head[] = {'C', 'Y', control, 0xB0};
    for (size_t i = 0; i < 4 && i < length; ++i) img[i] = head[i];
    return img;
}

inline std::vector<uint8_t> UploadCommand(uint8_t code, uint32_t total) {
    std::vector<uint8_t> cmd(16, 0);
    cmd[0] = code;
    for (int i = 0; i < 4; ++i) cmd[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    return cmd;
}

inline std::vector<uint8_t> Frame(uint16_t select, uint16_t address, const uint8_t* data,
                                  uint16_t length) {
    std::vector<uint8_t> f(2056, 0);
    const uint16_t head[] = {select, address, length};
    for (int i = 0; i < 3; ++i) {
        f[2 * i] = static_cast<uint8_t>(head[i]);
        f[2 * i + 1] = static_cast<uint8_t>(head[i] >> 8);
    }
    std::copy(data, data + length, f.begin() + 8);
    return f;
}

struct Span {
    uint16_t select;
    size_t offset;
    size_t length;
};

// The spans of an image padded to `padded` bytes on devices of `device` bytes.
inline std::vector<Span> Spans(size_t padded, size_t device) {
    std::vector<Span> spans;
    for (size_t off = 0, d = 0; off < padded; off += device, ++d) {
        const size_t chunk = std::min(device, padded - off);
        if (chunk <= 65536) {
            spans.push_back({static_cast<uint16_t>(d), off, chunk});
        } else {
            spans.push_back({static_cast<uint16_t>(d), off, 65536});
            spans.push_back({static_cast<uint16_t>(d + 4), off + 65536, chunk - 65536});
        }
    }
    return spans;
}

// The image with zeros up to the next multiple of 64 bytes, as it is announced and written.
inline std::vector<uint8_t> Padded(std::vector<uint8_t> image) {
    image.resize((image.size() + 63) / 64 * 64, 0);
    return image;
}

// Start command, frames, completion read; returns the completion byte or -1 on a refusal.
inline int WriteEeprom(SimCamera& c, std::vector<uint8_t> image) {
    image = Padded(std::move(image));
    const size_t padded = image.size();
    const size_t device = size_t{1024} << ((image[2] >> 1) & 7);
    if (Set(c, 7, UploadCommand(2, static_cast<uint32_t>(padded))) < 0) return -1;
    for (const Span& s : Spans(padded, device)) {
        for (size_t a = 0; a < s.length; a += 2048) {
            const auto n = static_cast<uint16_t>(std::min<size_t>(2048, s.length - a));
            if (Set(c, 14, Frame(s.select, static_cast<uint16_t>(a), &image[s.offset + a], n)) < 0)
                return -1;
        }
    }
    std::vector<uint8_t> reply(2056, 0);
    if (Get(c, 14, reply) < 0) return -1;
    return reply[0];
}

}  // namespace camflash::sim::test

namespace camflash::sim::test {

// Start (kind 2, with the length) or finish (kind 3) packet of the packet upload.
inline std::vector<uint8_t> ControlPacket(uint8_t kind, uint32_t length) {
    std::vector<uint8_t> p(60, 0);
    const uint8_t head[] = {0x1A, 0x01, 0x06, 0x03};
    std::copy(head, head + 4, p.begin());
    std::fill(p.begin() + 4, p.begin() + 18, 0x01);
    p[18] = 0x1B;
    p[19] = 0x04;
    p[20] = kind;
    p[21] = 0xFF;
    if (kind == 2)
        for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<uint8_t>(length >> (8 * i));
    return p;
}

// Data packet `index` of `file`: sequence byte, then up to 59 bytes.
inline std::vector<uint8_t> DataPacket(const std::vector<uint8_t>& file, size_t index) {
    std::vector<uint8_t> p(60, 0);
    p[0] = static_cast<uint8_t>(index);
    const size_t from = index * 59;
    const size_t n = std::min<size_t>(59, file.size() - from);
    std::copy_n(file.begin() + static_cast<ptrdiff_t>(from), n, p.begin() + 1);
    return p;
}

inline size_t PacketCount(size_t length) {
    return (length + 58) / 59;
}

// Status byte of `count` consecutive status reads.
inline std::vector<uint8_t> PollStatus(SimCamera& c, size_t count, size_t length = 60) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> answer(length, 0xEE);
        if (Get(c, 9, answer) < 0) break;
        out.push_back(answer[0]);
    }
    return out;
}

}  // namespace camflash::sim::test
