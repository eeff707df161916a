#!/usr/bin/env bash
# Runs the camflash CLI against the real Linux USB and video stack: Debian's own kernel boots
# under QEMU on this machine's root file system (read-only, under a tmpfs overlay), loads
# vhci-hcd and uvcvideo, runs systemd-udevd with our udev rule, and a camera emulated over
# USB/IP (tests/kernel/usbip_camera.py) is attached to it. The scenarios run inside the guest.
#
# Usage: scripts/kernel-test.sh [SCENARIO...]   (none: all; names as the guest prints them)
# Environment: BUILD_DIR (default build), KERNEL_BED_ACCEL=kvm|tcg to skip the detection,
# KERNEL_BED_CPUS (default 2), KERNEL_BED_TIMEOUT seconds for the whole guest (default 420).
# The prepared kernel, user space and initramfs are kept in $BUILD_DIR/kernel-bed; remove that
# folder to fetch the packages again.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(realpath -m "${BUILD_DIR:-build}")
bed=$build/kernel-bed
camflash=$build/src/cli/camflash
cpus=${KERNEL_BED_CPUS:-2}
timeout_s=${KERNEL_BED_TIMEOUT:-420}
start=$(date +%s)

log() { printf 'kernel-test: %s\n' "$*" >&2; }
die() { log "$*"; exit 2; }

[ -x "$camflash" ] || die "no $camflash: build first (scripts/build.sh)"
if ! command -v qemu-system-x86_64 >/dev/null; then
  log "installing qemu-system-x86"
  apt-get install -y -qq --no-install-recommends qemu-system-x86 >/dev/null ||
    die "qemu-system-x86_64 is missing and could not be installed"
fi

# ---- The guest's kernel and user space, fetched once ----
prepare() {
  rm -rf "$bed"
  mkdir -p "$bed/debs"
  apt-get update -qq || log "apt-get update failed; trying with the lists there are"
  local image
  image=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/{print $2; exit}')
  [ -n "$image" ] || die "apt-cache finds no kernel behind linux-image-amd64"
  (cd "$bed/debs" && apt-get download "$image" kmod udev busybox-static v4l-utils \
    libv4l-0 libv4lconvert0 >/dev/null 2>&1) || die "apt-get download failed"
  local part
  for part in kernel userland; do mkdir -p "$bed/$part"; done
  dpkg-deb -x "$bed"/debs/linux-image-*.deb "$bed/kernel"
  local deb
  for deb in "$bed"/debs/*.deb; do
    case $deb in */linux-image-*) continue ;; esac
    dpkg-deb -x "$deb" "$bed/userland"
  done
  # The host's root is merged (/bin, /sbin and /lib are links into /usr): put the packages'
  # files where the links lead, so that copying them into the guest's root keeps the links.
  local dir
  for dir in bin sbin lib lib64; do
    if [ -d "$bed/userland/$dir" ] && [ ! -L "$bed/userland/$dir" ]; then
      mkdir -p "$bed/userland/usr/$dir"
      cp -a "$bed/userland/$dir/." "$bed/userland/usr/$dir/"
      rm -rf "${bed:?}/userland/$dir"
    fi
  done
  rm -rf "$bed/userland/usr/share/doc" "$bed/userland/usr/share/man"
  local kver
  kver=$(ls "$bed/kernel/lib/modules")
  # kmod picks its tool by the name it is called under.
  mkdir -p "$bed/tools"
  ln -sf "$bed/userland/usr/bin/kmod" "$bed/tools/depmod"
  ln -sf "$bed/userland/usr/bin/kmod" "$bed/tools/modprobe"
  "$bed/tools/depmod" -b "$bed/kernel" "$kver" ||
    die "depmod failed for $kver"
  echo "$kver" >"$bed/kernel-version"
}

make_initramfs() {
  local kver=$1 dir=$bed/initramfs
  rm -rf "$dir"
  mkdir -p "$dir"/{bin,dev,proc,sys,lower,upper,newroot,modules}
  cp "$bed/userland/usr/bin/busybox" "$dir/bin/busybox"
  cp "$src/tests/kernel/initramfs-init.sh" "$dir/init"
  chmod 755 "$dir/init"
  # What mounting the host's root needs, in the order modprobe would load it.
  local m path
  : >"$dir/modules/order"
  for m in virtio_pci 9pnet_virtio 9p overlay; do
    "$bed/tools/modprobe" -d "$bed/kernel" -S "$kver" --show-depends "$m" | awk '$1=="insmod"{print $2}'
  done | awk '!seen[$0]++' | while read -r path; do
    cp "$path" "$dir/modules/"
    basename "$path" >>"$dir/modules/order"
  done
  (cd "$dir" && find . | "$bed/userland/usr/bin/busybox" cpio -o -H newc 2>/dev/null |
    gzip -1 >"$bed/initramfs.cpio.gz")
}

if [ ! -s "$bed/kernel-version" ]; then
  log "preparing the guest in $bed (first run)"
  prepare
fi
kver=$(cat "$bed/kernel-version")
# The initramfs is ours: rebuilt when its init changes.
if [ ! -s "$bed/initramfs.cpio.gz" ] || [ "$src/tests/kernel/initramfs-init.sh" -nt "$bed/initramfs.cpio.gz" ]; then
  make_initramfs "$kver"
fi
log "prepared in $(($(date +%s) - start)) s (kernel $kver)"

# ---- Boot ----
out=$bed/out
rm -rf "$out"
mkdir -p "$out"
console=$out/console.log
cmdline="console=ttyS0 quiet loglevel=3 panic=-1 camflash.src=$src camflash.build=$build"
cmdline+=" camflash.bed=$bed camflash.out=$out camflash.scenarios=$(IFS=,; echo "${*:-all}")"

boot() {
  local accel=$1
  local args=(-machine q35 -m 1536 -smp "$cpus" -nographic -no-reboot -nic none
    -kernel "$bed/kernel/boot/vmlinuz-$kver" -initrd "$bed/initramfs.cpio.gz"
    -append "$cmdline"
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap"
    -virtfs "local,path=$out,mount_tag=out,security_model=none,multidevs=remap"
    -serial "file:$console" -monitor none)
  if [ "$accel" = kvm ]; then args+=(-accel kvm -cpu host); else args+=(-accel tcg -cpu max); fi
  : >"$console"
  qemu-system-x86_64 "${args[@]}" </dev/null >"$out/qemu.log" 2>&1 &
  qemu_pid=$!
}

kvm_works() {
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 1
  boot kvm
  # Under a working KVM the initramfs speaks within about two seconds; on machines whose nested
  # KVM hangs, the firmware's banner comes and then nothing.
  local i
  for i in $(seq 1 60); do
    if grep -q 'kernel-bed: initramfs' "$console" 2>/dev/null; then return 0; fi
    kill -0 "$qemu_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$qemu_pid" 2>/dev/null || true
  wait "$qemu_pid" 2>/dev/null || true
  return 1
}

accel=${KERNEL_BED_ACCEL:-}
qemu_pid=
if [ -z "$accel" ]; then
  if kvm_works; then accel=kvm; else
    accel=tcg
    boot tcg
  fi
else
  boot "$accel"
fi
trap '[ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null || true' EXIT
log "booting with $accel ($cpus cpus)"

# The guest writes $out/rc at the end; the console is shown as it comes.
tail -n +1 -f "$console" --pid="$qemu_pid" &
tail_pid=$!
deadline=$(($(date +%s) + timeout_s))
while kill -0 "$qemu_pid" 2>/dev/null; do
  if [ "$(date +%s)" -ge "$deadline" ]; then
    log "the guest did not finish in $timeout_s s"
    kill "$qemu_pid" 2>/dev/null || true
    break
  fi
  sleep 0.5
done
wait "$qemu_pid" 2>/dev/null || true
qemu_pid=
sleep 0.2
kill "$tail_pid" 2>/dev/null || true
wait "$tail_pid" 2>/dev/null || true

log "wall time $(($(date +%s) - start)) s with $accel"
if [ ! -s "$out/rc" ]; then
  log "the guest ended without a result (console: $console, qemu: $out/qemu.log)"
  tail -n 5 "$out/qemu.log" >&2 || true
  exit 1
fi
rc=$(cat "$out/rc")
exit "$rc"
