#!/bin/bash
# Second stage of the kernel bed's guest, PID 1 on the overlay root: the system the scenarios
# need (udev with our rule, vhci-hcd, uvcvideo), then the scenarios; the exit code leaves
# through the shared folder, and the machine powers off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
arg() {
  local word
  for word in $(cat /proc/cmdline); do
    case $word in "camflash.$1="*) echo "${word#camflash.$1=}" ;; esac
  done
}
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
# The overlay keeps every write in memory already; only /run starts empty. (A tmpfs over /tmp
# would hide a checkout or build folder that lies under it.)
mount -t tmpfs -o mode=755 tmpfs /run
src=$(arg src) build=$(arg build) bed=$(arg bed) out=$(arg out)
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out "$out"
finish() {
  echo "$1" >"$out/rc"
  sync
  umount "$out" 2>/dev/null
  echo o >/proc/sysrq-trigger
  sleep 30 2>/dev/null
}
# The guest kernel's modules, and the packages' user space (udev, kmod, v4l-utils).
mkdir -p /usr/lib/modules
mount --bind "$bed/kernel/lib/modules" /usr/lib/modules
cp -a "$bed/userland/." /
mkdir -p /etc/udev/rules.d
cp "$src/packaging/udev/"*.rules /etc/udev/rules.d/
ip link set lo up 2>/dev/null || busybox ip link set lo up
hostname kernel-bed 2>/dev/null

modprobe vhci-hcd || { echo "guest: modprobe vhci-hcd failed"; finish 2; }
modprobe uvcvideo || { echo "guest: modprobe uvcvideo failed"; finish 2; }
/usr/lib/systemd/systemd-udevd --daemon --resolve-names=never || { echo "guest: udevd failed"; finish 2; }
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=30
echo "guest: up after $(cut -d' ' -f1 /proc/uptime) s"

scenarios=$(arg scenarios | tr , " ")
[ "$scenarios" = all ] && scenarios=
# shellcheck disable=SC2086 # one word per scenario
/usr/bin/python3 "$src/tests/kernel/scenarios.py" --camflash "$build/src/cli/camflash" \
  --mkimage "$build/tools/camflash-mkimage" --desktop "$build/src/app/qt/CamFlashAgent" \
  --log "$out/scenarios.log" $scenarios
rc=$?
dmesg >"$out/dmesg.log" 2>/dev/null
finish "$rc"
