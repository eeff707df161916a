#include "recovery/RecoveryRun.h"

#include <chrono>

#include "upgrade/DevicePoll.h"

namespace camflash {

RecoveryRun::RecoveryRun(std::unique_ptr<RecoveryChannel> channel,
                         const std::vector<uint8_t>& bytes, const RamImage& image,
                         RecoverySettings settings)
    : channel_(std::move(channel)),
      loader_(*channel_, bytes, image),
      settings_(std::move(settings)),
      stoppable_(std::in_place) {}

Status RecoveryRun::LockPort() {
    if (!settings_.device) return kStatusOk;
    return portLock_.Take(settings_.device->backend().PortLockName(settings_.port));
}

RamLoadResult RecoveryRun::Load() {
    // Taken here too, for a caller that did not ask first; a run never loads without it.
    if (const Status locked = LockPort(); locked < 0) {
        RamLoadResult refused;
        refused.outcome = RamLoadResult::Outcome::Refused;
        refused.status = locked;
        return refused;
    }
    return loader_.Load(settings_.progress, [] { return SignalDeferral::Pending() != 0; });
}

Status RecoveryRun::Jump() {
    // Made before the jump, so that the camera's arrival is not missed.
    if (settings_.newMonitor) monitor_ = settings_.newMonitor();
    const Status jumped = loader_.Jump();
    channel_.reset();
    return jumped;
}

Appearance RecoveryRun::WaitAtPort() {
    return WaitForCameraAt(settings_.port, settings_.waitSeconds, *settings_.device, settings_.list,
                           monitor_.get());
}

Appearance WaitForCameraAt(const std::string& port, int seconds, CaptureVideo& device,
                           const std::function<std::vector<DeviceEntry>()>& list,
                           HotplugMonitor* monitor) {
    Appearance a;
    a.seconds = seconds;
    bool withoutUnit = false;
    DevicePoll poll(monitor);
    const DevicePoll::End end =
        poll.Until(DevicePoll::Clock::now() + std::chrono::seconds(seconds), [&] {
            const std::vector<DeviceEntry> entries = list();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].id.port != port) continue;
                a.node = entries[i].id.node;
                if (device.OpenDevice(&entries[i].id) < 0) continue;  // may need a moment
                DeviceInfo info;
                const Status read = device.ReadDeviceInfo(&info);
                device.CloseDevice();
                if (read >= 0) {
                    a.position = i;
                    a.camera = entries[i];
                    return true;
                }
                withoutUnit =
                    withoutUnit || read == StatusFromDeviceError(DeviceError::UnitNotFound);
            }
            return false;
        });
    a.end = end == DevicePoll::End::Done          ? Appearance::End::Found
            : end == DevicePoll::End::Interrupted ? Appearance::End::Interrupted
            : withoutUnit                         ? Appearance::End::WithoutUnit
            : !a.node.empty()                     ? Appearance::End::NotAnswering
                                                  : Appearance::End::NothingAtPort;
    return a;
}

}  // namespace camflash
