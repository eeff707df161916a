#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root). Installs only what
# is missing, so a second run is quick.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libudev-dev umockdev libumockdev-dev
  qt6-base-dev qt6-translations-l10n fonts-noto-cjk
  xvfb xauth x11-utils imagemagick
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  clang libclang-rt-14-dev clang-format
  desktop-file-utils appstream
  python3 groff-base man-db
  ansible-core python3-voluptuous yamllint python3-pycodestyle
  libarchive-dev libexpat1-dev zlib1g-dev libgcrypt20-dev gcab jcat gir1.2-fwupd-2.0
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
