/*
 * Sets up simulated cameras as sysfs devices plus files under the test bed's /dev, and answers
 * ioctls on those files from in-process fakes. AddCamera builds each device tree from the parent
 * down; AddNode does the per-node work and ties the node to a NodeHandler, which OnIoctl later
 * receives as its user data to pick the fake. Cameras stay in cameras_ in the order they were
 * added, so an index keeps its meaning across RemoveCamera and ReturnCamera. The handlers hold
 * plain pointers to the fakes and so must not outlive cameras_.
 */
#include "UvcTestBed.h"

#include <fcntl.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "UsbDescriptorBuilder.h"

namespace camflash::test {

// What OnIoctl needs to know about one node. It owns one reference to base, while fake belongs to
// the Camera entry.
struct UvcTestBed::NodeHandler {
    UMockdevIoctlBase* base = nullptr;
    FakeUvcCamera* fake = nullptr;  // nullptr: a node of some other driver
    bool metadata = false;
    ~NodeHandler() {
        if (base) g_object_unref(base);
    }
};

namespace {

// The client's memory that the pointer at `offset` of `parent` points to, `len` bytes.
uint8_t* Resolve(UMockdevIoctlData* parent, size_t offset, size_t len) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, len, &error);
    // A failed resolve is reported to the caller only as nullptr, which OnIoctl turns into EFAULT.
    if (error) g_error_free(error);
    if (!data) return nullptr;
    uint8_t* bytes = data->data;
    g_object_unref(data);  // the parent keeps its own reference until the call completes
    return bytes;
}

// Takes ownership of the path umockdev returns and frees it after copying; a null path becomes an
// exception, so callers can use the result unchecked.
std::string Check(gchar* path) {
    if (!path) throw std::runtime_error("umockdev refused a device");
    std::string s = path;
    g_free(path);
    return s;
}

}  // namespace

// Runs on umockdev's thread and completes every call exactly once.
gboolean UvcTestBed::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    const auto* node = static_cast<const NodeHandler*>(user);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Stays in force when no branch below matches: any request on a node without a fake, and
    // anything but VIDIOC_QUERYCAP on a metadata node.
    int err = ENOTTY;
    int returned = 0;
    if (node->fake && request == VIDIOC_QUERYCAP) {
        uint8_t* cap = Resolve(arg, 0, sizeof(v4l2_capability));
        err = cap ? node->fake->QueryCap(reinterpret_cast<v4l2_capability*>(cap), node->metadata)
                  : EFAULT;
    } else if (node->fake && !node->metadata && request == VIDIOC_REQBUFS) {
        uint8_t* r = Resolve(arg, 0, sizeof(v4l2_requestbuffers));
        err = r ? node->fake->RequestBuffers(*reinterpret_cast<v4l2_requestbuffers*>(r)) : EFAULT;
    } else if (node->fake && !node->metadata && request == UVCIOC_CTRL_QUERY) {
        // The handle is kept here instead of calling Resolve, because the data pointer inside the
        // struct has to be resolved relative to it.
        UMockdevIoctlData* query =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(uvc_xu_control_query), nullptr);
        if (!query) {
            err = EFAULT;
        } else {
            uvc_xu_control_query q;
            std::memcpy(&q, query->data, sizeof q);
            // A second hop into client memory: the struct holds a pointer to q.size bytes. With
            // size 0 there is nothing to resolve, and the fake gets a null pointer rather than the
            // call failing with EFAULT.
            uint8_t* data =
                q.size > 0 ? Resolve(query, offsetof(uvc_xu_control_query, data), q.size) : nullptr;
            err = (q.size > 0 && !data)
                      ? EFAULT
                      : node->fake->XuQuery(q.unit, q.selector, q.query, data, q.size, &returned);
            // Released only after XuQuery is done with data, which was resolved through this
            // handle.
            g_object_unref(query);
        }
    }
    // On failure the client sees -1 and err, whatever returned holds. Only XuQuery can change
    // returned, so the other successful requests give 0.
    umockdev_ioctl_client_complete(client, err == 0 ? returned : -1, err);
    return TRUE;
}

UvcTestBed::UvcTestBed() : bed_(umockdev_testbed_new()) {}

// The bed goes first because its signal connections carry raw pointers to the handlers. cameras_
// is destroyed after this body, so the fakes outlast the handlers.
UvcTestBed::~UvcTestBed() {
    g_object_unref(bed_);
    handlers_.clear();
}

// Looks at what is really mapped into the process, not at LD_PRELOAD, which could be set without
// the library having loaded. An unreadable map counts as not active.
bool UvcTestBed::PreloadActive() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps))
        found = std::strstr(line, "libumockdev-preload") != nullptr;
    std::fclose(maps);
    return found;
}

std::string UvcTestBed::AddNode(const std::string& parent, int minor, FakeUvcCamera* fake,
                                bool metadata, const std::string& idPath) {
    // Minor 3 gives video3 in sysfs and /dev/video3 as the device node.
    const std::string name = "video" + std::to_string(minor);
    const std::string devnode = "/dev/" + name;
    const std::string minorText = std::to_string(minor);
    // What udev's v4l_id probe records for such a node.
    const std::string product = fake ? fake->card() : "other";
    const char* caps = fake && !metadata ? ":capture:" : ":";
    const gchar* attributes[] = {"name", product.c_str(), "index", metadata ? "1" : "0", nullptr};
    // Name and value pairs ended by a null. With an empty idPath the null stands in place of the
    // ID_PATH name, so the list ends there and the property is absent.
    const gchar* properties[] = {"DEVNAME",
                                 devnode.c_str(),
                                 "MAJOR",
                                 "81",
                                 "MINOR",
                                 minorText.c_str(),
                                 "ID_V4L_CAPABILITIES",
                                 caps,
                                 "ID_V4L_PRODUCT",
                                 product.c_str(),
                                 idPath.empty() ? nullptr : "ID_PATH",
                                 idPath.c_str(),
                                 nullptr};
    const std::string syspath = Check(umockdev_testbed_add_devicev(
        bed_, "video4linux", name.c_str(), parent.c_str(), const_cast<gchar**>(attributes),
        const_cast<gchar**>(properties)));
    // The preload redirects /dev/videoN to this file and its ioctls to the handler.
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    // The result of mkdir is ignored, since from the second node on the directory already exists.
    const std::string dir = std::string(root) + "/dev";
    g_free(root);
    ::mkdir(dir.c_str(), 0755);
    const int fd = ::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);

    // Allocated on the heap so that the address given to the signal stays the same when the
    // pointer moves into handlers_ and when that vector grows.
    auto handler = std::make_unique<NodeHandler>();
    handler->base = umockdev_ioctl_base_new();
    handler->fake = fake;
    handler->metadata = metadata;
    g_signal_connect(handler->base, "handle-ioctl", G_CALLBACK(&UvcTestBed::OnIoctl),
                     handler.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(bed_, devnode.c_str(), handler->base, &error)) {
        const std::string why = error ? error->message : "unknown";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot attach ioctl handler: " + why);
    }
    handlers_.push_back(std::move(handler));
    return syspath;
}

FakeUvcCamera& UvcTestBed::AddCamera(const CameraSpec& spec) {
    Camera camera;
    // The chain is what the fake driver answers for, set separately from the descriptors published
    // below, so a spec can make the two disagree.
    camera.fake = std::make_unique<FakeUvcCamera>(
        spec.card, spec.chain.value_or(std::vector<FakeUvcCamera::ChainUnit>{
                       {spec.mainUnitId, &kMainUnit}, {spec.namingUnitId, &kNamingUnit}}));

    std::vector<const gchar*> usbAttributes = {"bConfigurationValue", "1", "product",
                                               spec.card.c_str()};
    const std::pair<const char*, const std::string*> optional[] = {
        {"idVendor", &spec.idVendor}, {"idProduct", &spec.idProduct}, {"serial", &spec.serial}};
    for (const auto& [name, value] : optional) {
        if (value->empty()) continue;  // an empty one is left out
        usbAttributes.push_back(name);
        usbAttributes.push_back(value->c_str());
    }
    // The terminator must come after the optional pairs, or umockdev would not see them.
    usbAttributes.push_back(nullptr);
    const gchar* usbProperties[] = {"DEVTYPE", "usb_device",
                                    spec.usbIdPath.empty() ? nullptr : "ID_PATH",
                                    spec.usbIdPath.c_str(), nullptr};
    camera.usb = Check(umockdev_testbed_add_devicev(bed_, "usb", spec.usbName.c_str(), nullptr,
                                                    const_cast<gchar**>(usbAttributes.data()),
                                                    const_cast<gchar**>(usbProperties)));
    // Three cases: no value publishes the set built here, a non-empty value is published as given,
    // and an empty one skips the attribute.
    const std::vector<uint8_t> descriptors =
        spec.descriptors.value_or(UsbDescriptorBuilder()
                                      .Configuration(1)
                                      .VideoControl(0)
                                      .ExtensionUnit(spec.mainUnitId, kMainUnit.guid)
                                      .ExtensionUnit(spec.namingUnitId, kNamingUnit.guid)
                                      .Interface(1, 0x0E, 0x02)
                                      .Build());
    if (!descriptors.empty()) {
        std::vector<uint8_t> copy = descriptors;
        umockdev_testbed_set_attribute_binary(bed_, camera.usb.c_str(), "descriptors", copy.data(),
                                              static_cast<gint>(copy.size()));
    }
    // Configuration 1, interface 0: device 1-1 gets the interface 1-1:1.0.
    const std::string interfaceName = spec.usbName + ":1.0";
    // The first nullptr ends the attributes and the second ends the properties.
    camera.interface = Check(umockdev_testbed_add_device(
        bed_, "usb", interfaceName.c_str(), camera.usb.c_str(), "bInterfaceNumber", "00",
        "bInterfaceClass", "0e", "bInterfaceSubClass", "01", nullptr, "DEVTYPE", "usb_interface",
        "DRIVER", "uvcvideo", nullptr));
    camera.capture =
        AddNode(camera.interface, spec.captureMinor, camera.fake.get(), false, spec.nodeIdPath);
    // Without a metadata node the path stays empty, which the later methods test to know whether
    // there is one.
    if (spec.metadataNode)
        camera.metadata = AddNode(camera.interface, spec.captureMinor + 1, camera.fake.get(), true);
    cameras_.push_back(std::move(camera));
    return *cameras_.back().fake;
}

// The null fake makes OnIoctl answer ENOTTY to each request. The node is not entered in cameras_,
// so camera indexes do not shift.
void UvcTestBed::AddForeignNode(int minor) {
    const std::string name = "foreign" + std::to_string(minor);
    const std::string parent = Check(
        umockdev_testbed_add_device(bed_, "platform", name.c_str(), nullptr, nullptr, nullptr));
    AddNode(parent, minor, nullptr, false);
}

void UvcTestBed::DenyAccess(size_t index) {
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    const std::string dir = std::string(root) + "/dev/";
    g_free(root);
    const Camera& camera = cameras_.at(index);
    // The file name is the last part of the sysfs path, so a path ending in /video0 leads to
    // /dev/video0. Mode 0 affects later opens, not descriptors already open.
    for (const std::string* syspath : {&camera.capture, &camera.metadata}) {
        if (syspath->empty()) continue;
        ::chmod((dir + syspath->substr(syspath->rfind('/') + 1)).c_str(), 0);
    }
}

void UvcTestBed::Uevent(const std::string& syspath, const char* action) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), action);
}

// The fake is unplugged before the nodes vanish, so a client still holding one open meets an
// unplugged camera. The USB device, the interface and the stored paths remain for ReturnCamera.
void UvcTestBed::RemoveCamera(size_t index) {
    Camera& camera = cameras_.at(index);
    camera.fake->Unplug();
    if (!camera.metadata.empty()) umockdev_testbed_remove_device(bed_, camera.metadata.c_str());
    umockdev_testbed_remove_device(bed_, camera.capture.c_str());
}

// Reuses the same fake and interface, so minor 4 gives video4 and, with metadata, video5. The new
// nodes carry no ID_PATH. The returned reference points into cameras_ and can dangle after another
// AddCamera.
const std::string& UvcTestBed::ReturnCamera(size_t index, int minor) {
    Camera& camera = cameras_.at(index);
    camera.fake->Replug();
    const bool metadata = !camera.metadata.empty();
    camera.capture = AddNode(camera.interface, minor, camera.fake.get(), false);
    if (metadata) camera.metadata = AddNode(camera.interface, minor + 1, camera.fake.get(), true);
    return camera.capture;
}

}  // namespace camflash::test
