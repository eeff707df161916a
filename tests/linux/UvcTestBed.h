#pragma once

#include <umockdev.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeUvcCamera.h"

namespace camflash::test {

// One camera as the kernel would show it.
struct CameraSpec {
    std::string card = "Conference Camera";
    std::string usbName = "1-1";  // sysfs name of the USB device
    int captureMinor = 0;         // /dev/video<n>; the metadata node takes n + 1
    bool metadataNode = true;
    uint8_t mainUnitId = 4;    // where the descriptors put the two units (not 2 and 3: those
    uint8_t namingUnitId = 6;  // are topology numbers of another system, not unit ids)
    // Raw descriptors to publish instead of the ones built from the ids above; an empty
    // vector publishes no `descriptors` attribute at all.
    std::optional<std::vector<uint8_t>> descriptors;
    // udev's ID_PATH of the USB device and of the capture node, and the USB device's `serial`
    // attribute; each left out when empty.
    std::string usbIdPath;
    std::string nodeIdPath;
    std::string serial;
    // The USB device's `idVendor` and `idProduct` attributes as sysfs writes them; each left
    // out when empty.
    std::string idVendor = "1209";
    std::string idProduct = "0001";
    // Units uvcvideo has in the node's chain; default: the two above.
    std::optional<std::vector<FakeUvcCamera::ChainUnit>> chain;
};

// A umockdev test bed with uvcvideo cameras: USB device, VideoControl interface, capture node
// and metadata node, each node answered by its camera's FakeUvcCamera.
class UvcTestBed {
  public:
    UvcTestBed();
    ~UvcTestBed();
    UvcTestBed(const UvcTestBed&) = delete;
    UvcTestBed& operator=(const UvcTestBed&) = delete;

    // Whether this process runs under the umockdev preload (otherwise nothing is redirected).
    static bool PreloadActive();
    // The umockdev test bed itself, for devices of other kinds beside the cameras.
    UMockdevTestbed* testbed() { return bed_; }

    FakeUvcCamera& AddCamera(const CameraSpec& spec);
    // A video4linux node whose driver does not know VIDIOC_QUERYCAP.
    void AddForeignNode(int minor);

    // sysfs path of camera `index`'s capture node / USB device, in order of AddCamera.
    const std::string& CaptureSyspath(size_t index) const { return cameras_.at(index).capture; }
    const std::string& UsbSyspath(size_t index) const { return cameras_.at(index).usb; }

    // Makes the camera's node files unreadable (binding only for a user other than root).
    void DenyAccess(size_t index);
    // Sends a uevent ("add", "remove", "change") for a sysfs path.
    void Uevent(const std::string& syspath, const char* action);
    // Takes the camera's nodes out of sysfs, as after an unplug.
    void RemoveCamera(size_t index);
    // Brings a removed camera back in the same USB port with its capture node at `minor` (and
    // its metadata node after it, when it had one); returns the new capture node's sysfs path.
    const std::string& ReturnCamera(size_t index, int minor);

  private:
    struct NodeHandler;
    struct Camera {
        std::unique_ptr<FakeUvcCamera> fake;
        std::string usb, interface, capture, metadata;
    };
    std::string AddNode(const std::string& parent, int minor, FakeUvcCamera* fake, bool metadata,
                        const std::string& idPath = {});
    static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer user);

    UMockdevTestbed* bed_;
    std::vector<Camera> cameras_;
    std::vector<std::unique_ptr<NodeHandler>> handlers_;
};

}  // namespace camflash::test
