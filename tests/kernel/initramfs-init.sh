#!/bin/busybox sh
# First stage of the kernel bed's guest: mounts the host's root (9p, read-only) under a tmpfs
# overlay and hands over to guest-run.sh inside it.
/bin/busybox --install -s /bin
echo "kernel-bed: initramfs"
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /modules/order); do insmod "/modules/$m" || echo "initramfs: insmod $m failed"; done
fail() {
  echo "initramfs: $*"
  echo o >/proc/sysrq-trigger
  sleep 10
}
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /lower ||
  fail "cannot mount the host's root"
mount -t tmpfs -o mode=755 tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work /newroot ||
  fail "cannot mount the overlay"
src=
for word in $(cat /proc/cmdline); do
  case $word in camflash.src=*) src=${word#camflash.src=} ;; esac
done
[ -n "$src" ] || fail "no camflash.src= on the command line"
umount /proc /sys /dev
exec switch_root /newroot /bin/bash "$src/tests/kernel/guest-run.sh"
