// list: the video capture devices, and the cameras waiting in their ROM bootloader.
#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/InfoText.h"
#include "device/RecoveryBackend.h"
#include "device/UsbId.h"

namespace camflash {

namespace {

// Cameras waiting in their ROM bootloader, in a section of their own: they are no cameras
// until `recover` brings them back.
void ListRecovery(CliSession& s) {
    JsonValue recovery = JsonValue::Array();
    std::vector<RecoveryDevice> list;
    RecoveryBackend* backend = s.backend().recovery();
    if (backend && backend->Enumerate(list) >= 0 && !list.empty()) {
        // Apart from the cameras above, and numbered on its own: an index here is one for
        // recover, never for flash.
        s.console().Print("");
        const std::string usbId = UsbIdText(kRecoveryVendorId, kRecoveryProductId);
        s.console().Print("cameras in recovery (ROM bootloader, USB " + usbId +
                          "), numbered on their own for camflash recover -d:");
        for (size_t i = 0; i < list.size(); ++i) {
            const RecoveryDevice& d = list[i];
            // In the columns of a camera's row: the bootloader's ids stand where a camera's are.
            s.console().Print(std::to_string(i) + "  " + d.node + "  " + Field(d.id) + "  " +
                              usbId + (d.problem.empty() ? "" : "  (" + d.problem + ")"));
            JsonValue entry = JsonValue::Object()
                                  .Set("id", d.id)
                                  .Set("node", d.node)
                                  .Set("bus", d.bus)
                                  .Set("address", d.address)
                                  .Set("vendorId", UsbIdHex(kRecoveryVendorId))
                                  .Set("productId", UsbIdHex(kRecoveryProductId));
            if (!d.serial.empty()) entry.Set("serial", d.serial);
            if (!d.problem.empty()) entry.Set("problem", d.problem);
            recovery.Push(std::move(entry));
        }
    }
    s.console().document().Set("recovery", std::move(recovery));
}

class List final : public CliCommandOf<CliValues> {
  public:
    List()
        : CliCommandOf<CliValues>(
              CommandDeclaration("list")
                  .Summary("list the video capture devices: index, node, id,\n"
                           "USB id VVVV:PPPP, name, and serial:TEXT when known")
                  .Details("The index counts from 0 in the order of this list; -d takes it, the\n"
                           "node, the id or serial:TEXT. Cameras waiting in their ROM bootloader\n"
                           "follow in a section of their own (see recover).")
                  .Example("camflash list\ncamflash --json list")) {}
    int Execute(CliSession& s, const CliValues&) const override;
};

int List::Execute(CliSession& s, const CliValues&) const {
    const int rc = s.OpenBackend();
    if (rc != CliSession::kContinue) return rc;
    JsonValue devices = JsonValue::Array();
    for (size_t i = 0; i < s.table().entries.size(); ++i) {
        const DeviceEntry& e = s.table().entries[i];
        const bool inUse = s.StreamedElsewhere(i);
        // The serial last, in the form -d takes: a name may hold blanks, and so may a serial.
        s.console().Print(std::to_string(i) + "  " + e.id.node + "  " + Field(e.id.port) + "  " +
                          UsbIdField(e.id) + "  " + e.name + (inUse ? "  (in use)" : "") +
                          (e.id.serial.empty() ? "" : "  serial:" + e.id.serial));
        JsonValue entry = s.DeviceJson(i);
        SetUsbIdFields(entry, e.id);
        if (inUse) entry.Set("inUse", true);
        devices.Push(std::move(entry));
    }
    if (s.table().entries.empty()) s.console().Note("no video capture devices found");
    s.console().document().Set("devices", std::move(devices));
    ListRecovery(s);
    return kExitOk;
}

}  // namespace

const CliCommand& ListCommand() {
    static const List command;
    return command;
}

}  // namespace camflash
