// Runs a program against fake uvcvideo cameras: sets up the umockdev test bed of the Linux
// backend's tests (sysfs, /dev/videoN and the extension-unit ioctls, answered by the simulated
// camera's firmware), starts the program with umockdev's preload library, passes its output
// through and exits with its exit code. The camflash tests use it to drive the real executable
// with --backend linux.
//
//   camflash_umockdev_host [--cameras N] [--unplugged] [--fail-next ERRNO] [--deny-access]
//                          [--sim SETTINGS] [--no-unit INDEX]... -- PROGRAM [ARGS...]
//
// --sim SETTINGS: the cameras' firmware as CAMFLASH_SIM would set up the simulated ones
//   ("N:key=value" for camera N alone; the number of cameras comes from --cameras); usb-id=
//   gives the USB device's idVendor and idProduct.
// --no-unit INDEX: that camera's descriptors name no extension unit.
// --unplugged: every ioctl of the cameras fails with ENODEV (so they are not listed).
// --fail-next ERRNO: the first control transfer of each camera fails with ERRNO.
// --fail-next-set ERRNO: the first SET of each camera fails with ERRNO.
// --deny-access: the cameras' nodes may not be opened; run as root, everything (test bed and
//   program) then runs as the unprivileged user nobody, since permissions do not bind root.
//   Exit 77 when that user cannot be taken on.
// A camera that leaves the bus after an upgrade or reboot has its nodes taken out of sysfs with
// a "remove" uevent; it does not come back, unless --return-as-new-node: then, once its away
// time has passed, it comes back in the same USB port as another /dev/videoN ("add" uevent).
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "UvcTestBed.h"
#include "device/UsbId.h"
#include "device/sim/SimConfig.h"

using camflash::test::CameraSpec;
using camflash::test::UvcTestBed;

namespace {

bool HasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (HasArgument(argc, argv, "--deny-access") && ::geteuid() == 0) {
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            return 77;
    }
    // The test bed works only with umockdev's preload library in this process (as in the
    // Linux backend's test main); the child inherits it.
    if (!UvcTestBed::PreloadActive() && !std::getenv("CAMFLASH_UMOCKDEV_RESTART")) {
        std::string preload = "libumockdev-preload.so.0";
        if (const char* old = std::getenv("LD_PRELOAD"); old && *old)
            preload += ":" + std::string(old);
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        // A sanitizer runtime would refuse to start behind another preloaded library.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        if (asan.find("verify_asan_link_order") == std::string::npos)
            asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::setenv("CAMFLASH_UMOCKDEV_RESTART", "1", 1);
        ::execv("/proc/self/exe", argv);
        std::perror("camflash_umockdev_host: restart under umockdev");
        return 125;
    }
    int cameras = 1;
    bool unplugged = false;
    bool denyAccess = false;
    int failNext = 0;
    int failNextSet = 0;
    bool returnAsNewNode = false;
    int first = -1;
    std::string simText;
    std::vector<int> noUnit;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cameras" && i + 1 < argc) {
            cameras = std::atoi(argv[++i]);
        } else if (a == "--fail-next" && i + 1 < argc) {
            failNext = std::atoi(argv[++i]);
        } else if (a == "--return-as-new-node") {
            returnAsNewNode = true;
        } else if (a == "--fail-next-set" && i + 1 < argc) {
            failNextSet = std::atoi(argv[++i]);
        } else if (a == "--sim" && i + 1 < argc) {
            simText = argv[++i];
        } else if (a == "--no-unit" && i + 1 < argc) {
            noUnit.push_back(std::atoi(argv[++i]));
        } else if (a == "--deny-access") {
            denyAccess = true;
        } else if (a == "--unplugged") {
            unplugged = true;
        } else if (a == "--") {
            first = i + 1;
            break;
        } else {
            std::fprintf(stderr, "camflash_umockdev_host: bad argument %s\n", a.c_str());
            return 125;
        }
    }
    if (first < 0 || first >= argc) {
        std::fprintf(stderr,
                     "usage: camflash_umockdev_host [--cameras N] [--unplugged] "
                     "[--fail-next ERRNO] [--fail-next-set ERRNO] [--return-as-new-node] "
                     "[--deny-access] [--sim SETTINGS] "
                     "[--no-unit INDEX] "
                     "-- PROGRAM [ARGS...]\n");
        return 125;
    }

    camflash::sim::SimSettings sim;
    std::string simError;
    sim.cameras = static_cast<size_t>(cameras);
    if (!camflash::sim::ParseSimSettings(simText, sim, &simError)) {
        std::fprintf(stderr, "camflash_umockdev_host: %s\n", simError.c_str());
        return 125;
    }
    UvcTestBed bed;  // sets UMOCKDEV_DIR for the child
    std::vector<std::atomic<bool>> left(static_cast<size_t>(cameras));
    std::vector<std::atomic<bool>> arrived(static_cast<size_t>(cameras));
    std::vector<camflash::test::FakeUvcCamera*> fakes;
    for (int i = 0; i < cameras; ++i) {
        CameraSpec spec;
        spec.card = "Fake Camera " + std::to_string(i);
        spec.usbName = "1-" + std::to_string(i + 1);
        spec.usbIdPath = "pci-0000:00:14.0-usb-0:" + std::to_string(i + 1);
        spec.captureMinor = 2 * i;
        for (int without : noUnit)
            if (without == i) spec.descriptors = std::vector<uint8_t>{};
        const auto own = sim.only.find(static_cast<size_t>(i));
        const camflash::sim::SimCameraConfig& config =
            own == sim.only.end() ? sim.camera : own->second;
        // The USB device has the ids the simulated camera would list with.
        spec.idVendor = camflash::UsbIdHex(config.vendorId);
        spec.idProduct = camflash::UsbIdHex(config.productId);
        auto& fake = bed.AddCamera(spec);
        if (!simText.empty()) fake.firmware().SetConfig(config);
        if (unplugged) fake.Unplug();
        if (failNext) fake.FailNextTransfer(failNext);
        if (failNextSet) fake.FailNextSet(failNextSet);
        if (denyAccess) bed.DenyAccess(static_cast<size_t>(i));
        // Called with the firmware's lock held: only note it, the main loop does the removal.
        std::atomic<bool>* flag = &left[static_cast<size_t>(i)];
        std::atomic<bool>* back = &arrived[static_cast<size_t>(i)];
        fake.firmware().SetPresenceListener(
            [flag, back](bool present) { (present ? back : flag)->store(true); });
        fakes.push_back(&fake);
    }

    const pid_t child = ::fork();
    if (child < 0) return 125;
    if (child == 0) {
        ::unsetenv("CAMFLASH_UMOCKDEV_RESTART");
        ::execvp(argv[first], argv + first);
        std::perror("camflash_umockdev_host: exec");
        _exit(127);
    }
    std::vector<bool> removed(static_cast<size_t>(cameras), false);
    std::vector<bool> returned(static_cast<size_t>(cameras), false);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        for (size_t i = 0; i < removed.size(); ++i) {
            if (!removed[i] && left[i].load()) {
                removed[i] = true;
                arrived[i].store(false);
                bed.Uevent(bed.CaptureSyspath(i), "remove");
                bed.RemoveCamera(i);
            }
            if (returnAsNewNode && removed[i] && !returned[i]) {
                fakes[i]->firmware().Update();  // back once its away time has passed
                if (arrived[i].load()) {
                    returned[i] = true;
                    // Past every node the cameras had: the same port, another node.
                    const int minor = 2 * (cameras + static_cast<int>(i));
                    bed.Uevent(bed.ReturnCamera(i, minor), "add");
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
