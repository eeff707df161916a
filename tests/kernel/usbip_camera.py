"""A USB 2.0 conference camera served over USB/IP to the kernel's vhci-hcd, for the kernel bed.

The kernel sees a UVC device (an interface association of VideoControl and VideoStreaming with a
camera terminal, a processing unit, the main and the naming extension unit, an output terminal,
one YUYV format and a bulk endpoint that delivers frames) and drives it with its own uvcvideo.
The extension units answer the camera's protocol as the simulated camera of src/device/sim/ does:
versions, names, EEPROM frames and their completion, factory default and reboot, where a reboot
leaves the bus and comes back at the same port.

Only the standard library: it runs inside the bed's guest on the host's Python.
"""

import collections
import os
import socket
import struct
import threading
import time

VHCI = "/sys/devices/platform/vhci_hcd.0"

# USB/IP commands (the kernel's usbip_protocol documentation); all fields big-endian.
CMD_SUBMIT, CMD_UNLINK, RET_SUBMIT, RET_UNLINK = 1, 2, 3, 4
HEADER = struct.Struct(">IIIII")  # command, seqnum, devid, direction, ep
SUBMIT = struct.Struct(">IiiiI8s")  # flags, length, start frame, packets, interval, setup
SPEED_HIGH = 3
EPIPE, ECONNRESET, ESHUTDOWN = 32, 104, 108

# UVC requests and the camera's units: ids, selectors and lengths as
# src/device/ExtensionUnitProtocol.h and the simulated camera have them.
SET_CUR, GET_CUR, GET_MIN, GET_MAX, GET_RES, GET_LEN, GET_INFO, GET_DEF = (
    0x01, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87)
CAMERA_TERMINAL, MAIN_UNIT, NAMING_UNIT, PROCESSING_UNIT, OUTPUT_TERMINAL = 1, 2, 3, 4, 5
MAIN_GUID = bytes([0x41, 0x76, 0x9E, 0xA2, 0x04, 0xDE, 0xE3, 0x47,
                   0x8B, 0x2B, 0xF4, 0x34, 0x1A, 0xFF, 0x00, 0x3B])
NAMING_GUID = bytes([0x21, 0x2D, 0xE5, 0xFF, 0x30, 0x80, 0x2C, 0x4E,
                     0x82, 0xD9, 0xF5, 0x87, 0xD0, 0x05, 0x40, 0xBD])
SEL_DEVICE_INFO, SEL_UPLOAD, SEL_BLOCK, SEL_PACKET = 4, 7, 8, 9
SEL_FACTORY_DEFAULT, SEL_EEPROM, SEL_REBOOT = 10, 14, 24
SEL_UVC_NAME, SEL_UAC_NAME = 1, 2
EEPROM_FRAME = 2056
CONTROL_LENGTHS = {
    (MAIN_UNIT, SEL_DEVICE_INFO): EEPROM_FRAME, (MAIN_UNIT, SEL_UPLOAD): 16,
    (MAIN_UNIT, SEL_BLOCK): 512, (MAIN_UNIT, SEL_PACKET): 60,
    (MAIN_UNIT, SEL_FACTORY_DEFAULT): 1, (MAIN_UNIT, SEL_EEPROM): EEPROM_FRAME,
    (MAIN_UNIT, SEL_REBOOT): 1,
    (NAMING_UNIT, SEL_UVC_NAME): 64, (NAMING_UNIT, SEL_UAC_NAME): 64,
}
EEPROM_CAPACITY = 512 * 1024
# The request-error code the camera reports after a stall: "invalid control".
ERROR_INVALID_CONTROL = 6

WIDTH, HEIGHT = 160, 120
FRAME_BYTES = WIDTH * HEIGHT * 2
FRAME_INTERVAL = 333333  # 100 ns units: 30 frames a second


def _bitmap(selectors, size):
    bits = 0
    for s in selectors:
        bits |= 1 << (s - 1)
    return bits.to_bytes(size, "little")


def _string_descriptor(text):
    data = text.encode("utf-16-le")[:252]
    return bytes([2 + len(data), 3]) + data


class Faults:
    """What the camera does wrong on purpose, set by a scenario."""

    def __init__(self):
        self.refuse = set()  # (unit, selector) answered with a stall
        self.short = {}  # (unit, selector) -> bytes of a GET_CUR answer
        self.slow = 0.0  # seconds before each extension-unit answer
        self.unplug_at = None  # leave the bus for good at this extension-unit request (0 first)
        self.drop_on_reboot = False  # leave the bus before the reboot request is answered


class Camera:
    def __init__(self, port, name="Kernel Bed Camera", uac_name="Kernel Bed Microphone",
                 serial="", usb_version=(2, 0, 15, 0), next_usb=None, away=1.5,
                 function_name=False, recovery=False, plain=False, microphone=False):
        self.port = port
        self.default_name = name
        self.default_uac = uac_name
        self.uvc_name = name.encode()
        self.uac_name = uac_name.encode()
        self.serial = serial
        self.usb_version = bytes(usb_version)
        self.next_usb = bytes(next_usb) if next_usb else None
        self.away = away
        # Whether the interface association and the VideoControl interface carry the name as
        # their own string too (uvcvideo then adds it to the card after ": ").
        self.function_name = function_name
        self.plain = plain  # a webcam of another make: no extension units
        # A composite camera: a USB audio microphone as interfaces 0 and 1, before the video
        # function's VideoControl and VideoStreaming interfaces.
        self.microphone = microphone
        self.vc_interface = 2 if microphone else 0
        self.faults = Faults()
        # In the FX3 ROM bootloader (no valid image in the EEPROM) until a jump starts a
        # program loaded into its RAM, which then enumerates as the camera.
        self.recovery = recovery
        self.ram = {}  # address -> byte, of what the bootloader was given
        self.jumps = []
        self.status_groups = bytes([1, 4, 2, 0x07, 0xEA, 3, 9, 1, 1, 0, 0x07, 0xE9, 11, 20,
                                    3, 2, 1, 0x07, 0xEA, 1, 5])
        self.lock = threading.RLock()
        self.eeprom = bytearray(b"\xff" * EEPROM_CAPACITY)
        self.eeprom_active = False
        self.eeprom_announced = 0
        self.eeprom_written = set()
        self.upgraded = False
        # The packet and block uploads: what came, and the status bytes still to report.
        self.upload_started = False
        self.blocks = bytearray()
        self.blocks_broken = False
        self.block_data = b""
        self.packet_started = False
        self.packet_length = 0
        self.packet_sequence = 0
        self.packet_broken = False
        self.packets = bytearray()
        self.packet_data = b""
        self.poll = []  # status bytes of the running upload's result, one per status read
        self.poll_kind = "packet"
        self.reboots = 0
        self.xu_requests = []  # (unit, selector, request, length) of every extension-unit request
        self.attached = False
        self.unplugged = False
        self._sock = None
        self._send_lock = threading.Lock()
        self._bulk = collections.deque()
        self._bulk_ready = threading.Condition()
        # The bulk request being answered, and those unlinked meanwhile: once vhci has heard
        # that an unlink found its request, an answer to it would end the connection.
        self._inflight = None
        self._cancelled = set()
        self._probe = self._default_probe()
        self._frame = 0
        self._fid = 0
        self._offset = 0
        self._brightness = 128
        self._generation = 0

    # ---- Presence on the bus ----
    def attach(self):
        """Plugs the camera into its vhci port."""
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        devid = (1 << 16) | (self.port + 2)
        with open(os.path.join(VHCI, "attach"), "w") as f:
            f.write("%d %d %d %d" % (self.port, theirs.fileno(), devid, SPEED_HIGH))
        theirs.close()
        with self.lock:
            self._sock = ours
            self.attached = True
            self._generation += 1
            generation = self._generation
        threading.Thread(target=self._serve, args=(ours, generation), daemon=True).start()
        threading.Thread(target=self._stream, args=(ours, generation), daemon=True).start()

    def detach(self):
        """Pulls the camera out of its port."""
        with self.lock:
            if not self.attached:
                return
            self.attached = False
            self._generation += 1
            sock = self._sock
        try:
            with open(os.path.join(VHCI, "detach"), "w") as f:
                f.write("%d" % self.port)
        except OSError:
            pass  # already gone: vhci noticed the socket's end first
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        with self._bulk_ready:
            self._bulk.clear()
            self._bulk_ready.notify_all()

    def unplug(self):
        self.unplugged = True
        self.detach()

    def _restart(self):
        """A reboot: off the bus, then back at the same port after the away time."""
        self.detach()
        with self.lock:
            self.reboots += 1
            if self.upgraded and self.next_usb:
                self.usb_version = self.next_usb
            self.upgraded = False
            self.eeprom_active = False

        def back():
            time.sleep(self.away)
            if not self.unplugged:
                self.attach()
        threading.Thread(target=back, daemon=True).start()

    # ---- USB/IP ----
    def _send(self, sock, data):
        with self._send_lock:
            try:
                sock.sendall(data)
            except OSError:
                pass

    def _reply(self, sock, seqnum, status, data=b"", sent=0):
        # `sent`: the bytes taken of an OUT transfer, which travel only the other way.
        head = HEADER.pack(RET_SUBMIT, seqnum, 0, 0, 0)
        actual = len(data) if data else (sent if status == 0 else 0)
        body = struct.pack(">iiiii8x", status, actual, 0, 0, 0)
        self._send(sock, head + body + data)

    @staticmethod
    def _read(sock, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = sock.recv(n - len(buf))
            if not chunk:
                raise EOFError
            buf += chunk
        return bytes(buf)

    def _serve(self, sock, generation):
        try:
            while True:
                command, seqnum, _devid, direction, ep = HEADER.unpack(self._read(sock, 20))
                rest = self._read(sock, 28)
                if command == CMD_UNLINK:
                    (victim,) = struct.unpack(">I24x", rest)
                    self._unlink(sock, seqnum, victim)
                    continue
                if command != CMD_SUBMIT:
                    raise EOFError
                _flags, length, _start, packets, _interval, setup = SUBMIT.unpack(rest)
                out = self._read(sock, length) if direction == 0 and length > 0 else b""
                if packets not in (0, 0xFFFFFFFF, -1) and packets > 0:
                    self._read(sock, 16 * packets)  # no isochronous endpoint: never here
                if ep == 0:
                    status, data = self._control(setup, out, generation)
                    if status is None:
                        return  # the camera left the bus while answering
                    if direction:
                        self._reply(sock, seqnum, status, data[:length])
                    else:
                        self._reply(sock, seqnum, status, sent=len(out))
                elif direction == 1 and ep == 1:
                    with self._bulk_ready:
                        self._bulk.append((seqnum, length))
                        self._bulk_ready.notify_all()
                else:
                    self._reply(sock, seqnum, -EPIPE)
        except (EOFError, OSError):
            pass
        finally:
            with self.lock:
                if self._generation == generation and self.attached:
                    self.attached = False  # vhci ended the connection

    def _unlink(self, sock, seqnum, victim):
        with self._bulk_ready:
            found = [u for u in self._bulk if u[0] == victim]
            for u in found:
                self._bulk.remove(u)
            if victim == self._inflight:
                self._cancelled.add(victim)
                found = True
            status = -ECONNRESET if found else 0
            self._send(sock, HEADER.pack(RET_UNLINK, seqnum, 0, 0, 0) +
                       struct.pack(">i24x", status))

    def _stream(self, sock, generation):
        """Answers the bulk endpoint's requests with frames of a moving pattern, 30 a second."""
        while True:
            with self._bulk_ready:
                while not self._bulk and self._generation == generation:
                    self._bulk_ready.wait(0.5)
                if self._generation != generation:
                    return
                seqnum, length = self._bulk.popleft()
                self._inflight = seqnum
            payload = self._payload(length)
            with self._bulk_ready:
                self._inflight = None
                if seqnum in self._cancelled:
                    self._cancelled.discard(seqnum)
                    continue
                if payload is not None:
                    self._reply(sock, seqnum, 0, payload)

    def _payload(self, length):
        header_length = 2
        room = max(0, length - header_length)
        if self._offset == 0:
            time.sleep(FRAME_INTERVAL / 1e7)
        left = FRAME_BYTES - self._offset
        n = min(room, left)
        value = (self._frame * 8) & 0xFF
        end = self._offset + n >= FRAME_BYTES
        info = 0x80 | self._fid | (0x02 if end else 0)
        data = bytes([header_length, info]) + bytes([value]) * n
        self._offset += n
        if end:
            self._offset = 0
            self._frame += 1
            self._fid ^= 1
        return data

    # ---- Descriptors ----
    def device_descriptor(self):
        if self.recovery:
            return struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 64, 0x04B4, 0x00F3,
                               0x0100, 0, 0, 0, 1)
        return struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0xEF, 0x02, 0x01, 64,
                           0x1209, 0x0001, 0x0100, 1, 2, 3 if self.serial else 0, 1)

    def configuration_descriptor(self):
        if self.recovery:
            interface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 0, 0xFF, 0, 0, 0)
            return struct.pack("<BBHBBBBB", 9, 2, 18, 1, 1, 0, 0x80, 50) + interface
        ct = struct.pack("<BBBBHBBHHHB", 18, 0x24, 0x02, CAMERA_TERMINAL, 0x0201, 0, 0, 0, 0, 0,
                         3) + bytes(3)
        pu = struct.pack("<BBBBBHB", 11, 0x24, 0x05, PROCESSING_UNIT, CAMERA_TERMINAL, 0, 2) + \
            _bitmap([1], 2) + b"\x00"
        # Extension units: id, GUID, controls, one input pin, the control bitmap by selector.
        main = bytes([28, 0x24, 0x06, MAIN_UNIT]) + MAIN_GUID + \
            bytes([7, 1, PROCESSING_UNIT, 3]) + _bitmap([4, 7, 8, 9, 10, 14, 24], 3) + b"\x00"
        naming = bytes([26, 0x24, 0x06, NAMING_UNIT]) + NAMING_GUID + \
            bytes([2, 1, MAIN_UNIT, 1]) + _bitmap([1, 2], 1) + b"\x00"
        if self.plain:
            main = naming = b""
        source = PROCESSING_UNIT if self.plain else NAMING_UNIT
        ot = struct.pack("<BBBBHBBB", 9, 0x24, 0x03, OUTPUT_TERMINAL, 0x0101, 0, source, 0)
        units = ct + pu + main + naming + ot
        vc_if, vs_if = self.vc_interface, self.vc_interface + 1
        vc_header = struct.pack("<BBBHHIBB", 13, 0x24, 0x01, 0x0100, 13 + len(units), 48000000,
                                1, vs_if)
        function = 2 if self.function_name else 0
        vc = struct.pack("<BBBBBBBBB", 9, 4, vc_if, 0, 0, 0x0E, 0x01, 0x00, function) + \
            vc_header + units

        fmt = struct.pack("<BBBBB", 27, 0x24, 0x04, 1, 1) + \
            b"YUY2\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71" + bytes([16, 1, 0, 0, 0, 0])
        frame = struct.pack("<BBBBBHHIIIIBI", 30, 0x24, 0x05, 1, 0, WIDTH, HEIGHT,
                            FRAME_BYTES * 8 * 30, FRAME_BYTES * 8 * 30, FRAME_BYTES,
                            FRAME_INTERVAL, 1, FRAME_INTERVAL)
        formats = fmt + frame
        vs_header = struct.pack("<BBBBHBBBBBBBB", 14, 0x24, 0x01, 1, 14 + len(formats), 0x81, 0,
                                OUTPUT_TERMINAL, 0, 0, 0, 1, 0)
        endpoint = struct.pack("<BBBBHB", 7, 5, 0x81, 0x02, 512, 0)
        vs = struct.pack("<BBBBBBBBB", 9, 4, vs_if, 0, 1, 0x0E, 0x02, 0x00, 0) + vs_header + \
            formats + endpoint
        iad = struct.pack("<BBBBBBBB", 8, 0x0B, vc_if, 2, 0x0E, 0x03, 0x00, function)
        body = (self.audio_descriptors() if self.microphone else b"") + iad + vc + vs
        interfaces = 4 if self.microphone else 2
        return struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), interfaces, 1, 0, 0x80, 250) + body

    @staticmethod
    def audio_descriptors():
        """USB audio 1.0: a mono 16 kHz microphone on an isochronous endpoint."""
        iad = struct.pack("<BBBBBBBB", 8, 0x0B, 0, 2, 0x01, 0x01, 0x00, 0)
        terminals = struct.pack("<BBBBHBBHBB", 12, 0x24, 0x02, 1, 0x0201, 0, 1, 0, 0, 0) + \
            struct.pack("<BBBBHBBB", 9, 0x24, 0x03, 2, 0x0101, 0, 1, 0)
        header = struct.pack("<BBBHHBB", 9, 0x24, 0x01, 0x0100, 9 + len(terminals), 1, 1)
        control = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 0, 0x01, 0x01, 0x00, 0) + header + \
            terminals
        idle = struct.pack("<BBBBBBBBB", 9, 4, 1, 0, 0, 0x01, 0x02, 0x00, 0)
        streaming = struct.pack("<BBBBBBBBB", 9, 4, 1, 1, 1, 0x01, 0x02, 0x00, 0) + \
            struct.pack("<BBBBBH", 7, 0x24, 0x01, 2, 1, 0x0001) + \
            struct.pack("<BBBBBBBB", 11, 0x24, 0x02, 1, 1, 2, 16, 1) + \
            (16000).to_bytes(3, "little") + \
            struct.pack("<BBBBHBBB", 9, 5, 0x82, 0x05, 32, 1, 0, 0) + \
            struct.pack("<BBBBBH", 7, 0x25, 0x01, 0, 0, 0)
        return iad + control + idle + streaming

    def strings(self):
        # The product string is the name the camera announces after its last restart.
        name = self.uvc_name.decode("utf-8", "replace") or self.default_name
        return {1: "Kernel Bed", 2: name, 3: self.serial}

    # ---- Control transfers ----
    def _control(self, setup, out, generation):
        request_type, request, value, index, length = struct.unpack("<BBHHH", setup)
        kind = request_type & 0x60
        if kind == 0x00:
            return self._standard(request_type, request, value, index, length)
        if kind == 0x40 and self.recovery:
            return self._bootloader(request_type, request, value, index, length, out)
        if kind == 0x20 and (request_type & 0x1F) == 1:
            interface = index & 0xFF
            entity = index >> 8
            selector = value >> 8
            if interface == self.vc_interface + 1:
                return self._streaming(request, selector, out, length)
            if interface == self.vc_interface:
                return self._video_control(entity, selector, request, out, length, generation)
        if kind == 0x20 and self.microphone:
            # The audio function's requests (sample rate and the like): taken, with zeros.
            return 0, bytes(length) if request_type & 0x80 else b""
        return -EPIPE, b""

    def _standard(self, request_type, request, value, index, length):
        if request == 6:  # GET_DESCRIPTOR
            kind, number = value >> 8, value & 0xFF
            if kind == 1:
                return 0, self.device_descriptor()
            if kind == 2:
                return 0, self.configuration_descriptor()
            if kind == 3:
                if number == 0:
                    return 0, bytes([4, 3, 0x09, 0x04])
                text = self.strings().get(number)
                if text:
                    return 0, _string_descriptor(text)
            if kind == 6:  # device qualifier: only high speed
                return -EPIPE, b""
            return -EPIPE, b""
        if request == 0:  # GET_STATUS
            return 0, b"\x00\x00"
        if request == 8:  # GET_CONFIGURATION
            return 0, b"\x01"
        if request == 10:  # GET_INTERFACE
            return 0, b"\x00"
        # SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE and the like: nothing to do.
        return 0, b""

    # The ROM's memory: I-TCM, D-TCM and the system RAM, whether code may start there.
    ROM_REGIONS = ((0x00000000, 0x00003FFF, True), (0x10000000, 0x10001FFF, False),
                   (0x40000000, 0x4007FFFF, True))

    def _region(self, address, length):
        for first, last, executable in self.ROM_REGIONS:
            if first <= address and address + length <= last + 1:
                return executable
        return None

    def _bootloader(self, request_type, request, value, index, length, out):
        """Vendor request 0xA0: write (OUT with data), read back (IN), jump (OUT without)."""
        address = value | (index << 16)
        if request != 0xA0 or request_type not in (0x40, 0xC0) or length > 4096:
            return -EPIPE, b""
        if request_type == 0x40 and length == 0:
            self.jumps.append(address)
            if self._region(address, 1) and address % 4 == 0 and address in self.ram:
                threading.Thread(target=self._start_from_ram, daemon=True).start()
            return 0, b""
        if self._region(address, length) is None:
            return -EPIPE, b""
        if request_type == 0x40:
            for i, b in enumerate(out[:length]):
                self.ram[address + i] = b
            return 0, b""
        return 0, bytes(self.ram.get(address + i, 0) for i in range(length))

    def _start_from_ram(self):
        time.sleep(0.05)  # the answer to the jump goes out first
        self.detach()
        with self.lock:
            self.recovery = False

        def back():
            time.sleep(self.away)
            if not self.unplugged:
                self.attach()
        threading.Thread(target=back, daemon=True).start()

    @staticmethod
    def _default_probe():
        return bytearray(struct.pack("<HBBIHHHHHII", 1, 1, 1, FRAME_INTERVAL, 0, 0, 0, 0, 0,
                                     FRAME_BYTES, 4096))

    def _streaming(self, request, selector, out, length):
        if selector not in (1, 2):  # probe, commit
            return -EPIPE, b""
        if request == SET_CUR:
            got = bytearray(out[:26]).ljust(26, b"\x00")
            probe = self._default_probe()
            probe[0:4] = got[0:4]  # hint, format, frame
            probe[4:8] = got[4:8] if struct.unpack_from("<I", got, 4)[0] else probe[4:8]
            self._probe = probe
            return 0, b""
        if request == GET_LEN:
            return 0, struct.pack("<H", 26)
        if request == GET_INFO:
            return 0, b"\x03"
        if request in (GET_CUR, GET_MIN, GET_MAX, GET_DEF, GET_RES):
            data = self._probe if request == GET_CUR else self._default_probe()
            return 0, bytes(data)
        return -EPIPE, b""

    def _video_control(self, entity, selector, request, out, length, generation):
        if entity == 0:  # the interface itself: the request-error code control
            return (0, bytes([ERROR_INVALID_CONTROL])) if selector == 2 else (-EPIPE, b"")
        if entity == PROCESSING_UNIT and selector == 2:  # brightness, 16-bit
            answers = {GET_MIN: 0, GET_MAX: 255, GET_RES: 1, GET_DEF: 128,
                       GET_CUR: self._brightness}
            if request == GET_INFO:
                return 0, b"\x03"
            if request == SET_CUR:
                self._brightness = struct.unpack("<h", out[:2].ljust(2, b"\x00"))[0]
                return 0, b""
            if request in answers:
                return 0, struct.pack("<h", answers[request])
            return -EPIPE, b""
        if entity in (MAIN_UNIT, NAMING_UNIT) and not self.plain:
            return self._extension(entity, selector, request, out, length, generation)
        return -EPIPE, b""

    def _extension(self, unit, selector, request, out, length, generation):
        control = CONTROL_LENGTHS.get((unit, selector))
        if control is None:
            return -EPIPE, b""
        if request == GET_INFO:
            return 0, b"\x03"
        if request == GET_LEN:
            return 0, struct.pack("<H", control)
        if request not in (GET_CUR, SET_CUR):
            return -EPIPE, b""
        f = self.faults
        if f.slow:
            time.sleep(f.slow)
        with self.lock:
            number = len(self.xu_requests)
            self.xu_requests.append((unit, selector, request, length))
        if f.unplug_at is not None and number >= f.unplug_at:
            self.unplug()
            return None, b""
        if (unit, selector) in f.refuse:
            return -EPIPE, b""
        if request == GET_CUR:
            status, data = self._get(unit, selector)
            if status == 0 and (unit, selector) in f.short:
                data = f.short[(unit, selector)]
            elif status == 0:
                data = data.ljust(control, b"\x00")[:control]
            return status, data
        status = self._set(unit, selector, out[:control])
        if status == 0 and unit == MAIN_UNIT and selector == SEL_REBOOT:
            if f.drop_on_reboot:
                self._restart()
                return None, b""
            threading.Thread(target=self._restart_soon, daemon=True).start()
        return status, b""

    def _restart_soon(self):
        # The answer to the request goes out first; then the camera restarts.
        time.sleep(0.05)
        self._restart()

    # ---- The camera's protocol ----
    def _get(self, unit, selector):
        with self.lock:
            if unit == NAMING_UNIT:
                return 0, (self.uvc_name if selector == SEL_UVC_NAME else self.uac_name)
            if selector == SEL_DEVICE_INFO:
                data = bytearray(EEPROM_FRAME)
                data[9:13] = self.usb_version
                return 0, bytes(data)
            if selector == SEL_EEPROM:
                data = bytearray(EEPROM_FRAME)
                data[1:5] = self.usb_version
                if self.eeprom_active:
                    self.eeprom_active = False
                    complete = self._eeprom_complete()
                    data[0] = 1 if complete else 0
                    if complete:
                        self.upgraded = True
                        threading.Thread(target=self._restart_soon, daemon=True).start()
                return 0, bytes(data)
            if selector == SEL_PACKET:
                return 0, bytes([self._next_status()]) + self.status_groups
        return -EPIPE, b""

    def _next_status(self):
        if not self.poll:
            return 0
        status = self.poll.pop(0) if len(self.poll) > 1 else self.poll[0]
        final = status in (1, 2) if self.poll_kind == "packet" else 3 <= status <= 7
        if final:
            self.poll = []
            if (status == 1) if self.poll_kind == "packet" else status >= 6:
                self.upgraded = True
                threading.Thread(target=self._restart_soon, daemon=True).start()
        return status

    def _start_poll(self, kind, success):
        self.poll_kind = kind
        if kind == "packet":
            self.poll = [3, 4, 5, 1 if success else 2]
        else:
            self.poll = [6 if success else 3]

    def _packet(self, data):
        if len(data) < 60:
            return -EPIPE
        head = bytes([0x1A, 0x01, 0x06, 0x03] + [0x01] * 14 + [0x1B, 0x04])
        command = data[:20] == head and data[21] == 0xFF
        if command and data[20] == 2:  # start, with the image length
            self.packet_started = True
            self.packet_broken = False
            self.packet_length = struct.unpack_from("<I", data, 22)[0]
            self.packet_sequence = 0
            self.packets = bytearray()
            self.poll = []
            return 0
        if command and data[20] == 3:  # finish
            if not self.packet_started:
                return -EPIPE
            self.packet_started = False
            complete = not self.packet_broken and len(self.packets) == self.packet_length
            self.packet_data = bytes(self.packets)
            self._start_poll("packet", complete)
            return 0
        if not self.packet_started:
            return -EPIPE
        # A gap, a repeat or more than announced spoils the upload; the end tells.
        if data[0] != self.packet_sequence:
            self.packet_broken = True
        self.packet_sequence = (data[0] + 1) & 0xFF
        left = self.packet_length - len(self.packets)
        if left == 0:
            self.packet_broken = True
        self.packets += bytes(data[1:1 + min(left, 59)])
        return 0

    def _eeprom_complete(self):
        announced = self.eeprom_announced
        if announced == 0 or any(i not in self.eeprom_written for i in range(0, announced)):
            return False
        e = self.eeprom
        return e[0:2] == b"CY" and (e[2] & 1) == 0 and e[3] == 0xB0

    def _set(self, unit, selector, data):
        with self.lock:
            if unit == NAMING_UNIT:
                name = bytes(data).split(b"\x00", 1)[0]
                if selector == SEL_UVC_NAME:
                    self.uvc_name = name
                else:
                    self.uac_name = name
                return 0
            if selector == SEL_UPLOAD:
                if len(data) < 8:
                    return -EPIPE
                if data[0] == 2:  # start: the EEPROM write gives its length, blocks 0
                    total = struct.unpack_from("<I", data, 4)[0]
                    if total > EEPROM_CAPACITY:
                        return -EPIPE
                    if total:
                        self.eeprom_active = True
                        self.eeprom_announced = total
                        self.eeprom_written = set()
                    self.upload_started = True
                    self.blocks = bytearray()
                    self.blocks_broken = False
                    self.poll = []
                    return 0
                if data[0] == 3:  # finish
                    if not self.upload_started:
                        return -EPIPE
                    self.upload_started = False
                    self.block_data = bytes(self.blocks)
                    self._start_poll("block", not self.blocks_broken and bool(self.blocks))
                    return 0
                return -EPIPE
            if selector == SEL_BLOCK:
                if not self.upload_started or len(self.blocks) + len(data) > EEPROM_CAPACITY:
                    return -EPIPE
                if len(data) != 512:
                    self.blocks_broken = True
                self.blocks += bytes(data)
                return 0
            if selector == SEL_PACKET:
                return self._packet(data)
            if selector == SEL_EEPROM:
                return self._eeprom_frame(data)
            if selector == SEL_FACTORY_DEFAULT:
                self.uvc_name = self.default_name.encode()
                self.uac_name = self.default_uac.encode()
                return 0
            if selector == SEL_REBOOT:
                return 0
        return -EPIPE

    def _eeprom_frame(self, data):
        if not self.eeprom_active or len(data) < 8:
            return -EPIPE
        select, address, count = struct.unpack_from("<HHH", data, 0)
        if count == 0 or count > len(data) - 8 or count > 2048:
            return -EPIPE
        # The image's own control byte gives the device size; one select per device.
        size = 1024 << ((data[8 + 2] >> 1) & 7) if select == 0 and address == 0 and count >= 3 \
            else getattr(self, "_device_size", 128 * 1024)
        self._device_size = size
        span = min(size, 64 * 1024)
        if size > 64 * 1024:
            base = (select & 3) * size + (span if select & 4 else 0)
        else:
            base = select * size
        at = base + address
        if address + count > span or at + count > EEPROM_CAPACITY:
            return -EPIPE
        self.eeprom[at:at + count] = data[8:8 + count]
        self.eeprom_written.update(range(at, at + count))
        return 0


def free_ports():
    """High-speed ports of vhci_hcd.0 that nothing is attached to."""
    ports = []
    with open(os.path.join(VHCI, "status")) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "hs" and parts[2] == "004":
                ports.append(int(parts[1]))
    return ports


def used_ports():
    """High-speed ports of vhci_hcd.0 that a device is attached to."""
    ports = []
    with open(os.path.join(VHCI, "status")) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "hs" and parts[2] != "004" and parts[1].isdigit():
                ports.append(int(parts[1]))
    return ports
