// The floor for `camflash flash`: the fewest ioctls that carry a 524288-byte EEPROM write to a
// uvcvideo camera, with nothing else around them. It opens the node, asks each control's length
// once, sends the start command and the frames, and reads the completion byte.
//
//   flash_floor NODE UNIT_ID IMAGE
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

int fd = -1;
uint8_t unitId = 0;

// True only when the ioctl succeeds. A SET reads size bytes from data and a GET may fill as many,
// so the buffer must be that large.
bool Query(uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) {
    uvc_xu_control_query q{};
    q.unit = unitId;
    q.selector = selector;
    q.query = query;
    q.size = size;
    q.data = data;
    return ioctl(fd, UVCIOC_CTRL_QUERY, &q) == 0;
}

// Stores the low 16 bits of v, low byte first: 2048 becomes 00 08.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: flash_floor NODE UNIT_ID IMAGE\n");
        return 2;
    }
    fd = open(argv[1], O_RDWR);
    unitId = static_cast<uint8_t>(std::atoi(argv[2]));
    std::ifstream in(argv[3], std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (fd < 0 || image.size() < 4) return 1;
    // Zeros fill the image up to a multiple of 64 bytes: 100 bytes become 128, while 128 stay 128.
    image.resize((image.size() + 63) / 64 * 64, 0);
    // Bits 1 to 3 of the third byte choose the device size: 0x0E gives 7, so 1024 << 7 = 131072
    // bytes.
    const uint32_t device = 1024u << ((image[2] >> 1) & 7);

    uint8_t len[2];
    if (!Query(7, UVC_GET_LEN, len, 2) || !Query(14, UVC_GET_LEN, len, 2)) return 1;
    uint8_t command[16] = {2};
    // The padded length goes in low byte first: 524288 gives 00 00 08 00.
    for (int i = 0; i < 4; ++i) command[4 + i] = static_cast<uint8_t>(image.size() >> (8 * i));
    if (!Query(7, UVC_SET_CUR, command, sizeof command)) return 1;

    uint8_t frame[2056];
    const uint32_t total = static_cast<uint32_t>(image.size());
    for (uint32_t offset = 0, d = 0; offset < total; offset += device, ++d) {
        const uint32_t chunk = std::min(device, total - offset);
        // The offset field of a frame has 16 bits, so a 131072-byte device takes two passes of
        // 65536, the second addressed as d + 4: device 1 is written as 1, then 5.
        for (uint32_t half = 0; half < chunk; half += 65536) {
            const uint32_t span = std::min<uint32_t>(65536, chunk - half);
            for (uint32_t a = 0; a < span; a += 2048) {
                const uint32_t n = std::min<uint32_t>(2048, span - a);
                // Clearing keeps the previous frame's bytes out of a final chunk shorter than
                // 2048.
                std::memset(frame, 0, sizeof frame);
                Put16(frame, d + (half ? 4 : 0));
                Put16(frame + 2, a);
                Put16(frame + 4, n);
                std::memcpy(frame + 8, image.data() + offset + half + a, n);
                if (!Query(14, UVC_SET_CUR, frame, sizeof frame)) return 1;
            }
        }
    }
    uint8_t reply[2056] = {};
    if (!Query(14, UVC_GET_CUR, reply, sizeof reply) || reply[0] != 1) return 1;
    close(fd);
    return 0;
}
