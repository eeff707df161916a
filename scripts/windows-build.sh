#!/usr/bin/env bash
# Cross-builds the Windows programs and the Qt-free tests with mingw-w64 into $WIN_BUILD_DIR
# (default: build-windows); the programs land in build-windows/bin/. Installs what is missing
# (Debian 12, as root) and cross-builds GoogleTest from Debian's source package once.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-windows}

packages=(cmake ninja-build python3 googletest g++-mingw-w64-x86-64-posix g++ wine wine64 fonts-wine xvfb
  libgcrypt-mingw-w64-dev libz-mingw-w64-dev dpkg-dev)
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

toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
deps=$PWD/$build_dir/deps
jobs=${JOBS:-$(nproc)}

# GoogleTest for the cross compiler, built once per build folder.
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "windows-build: cross-building GoogleTest"
  cmake -S /usr/src/googletest -B "$build_dir/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$build_dir/googletest" -j "$jobs" >/dev/null
  cmake --install "$build_dir/googletest" >/dev/null
fi

# expat and libarchive for the firmware package library, cross-built once per build folder from
# Debian's source packages (which need a deb-src entry; one for bookworm is added when none is
# there). Static, with only what a cabinet and a manifest need: zlib for MSZIP, no DTDs.
if [ ! -f "$deps/lib/libexpat.a" ] || [ ! -f "$deps/lib/libarchive_static.a" ]; then
  if ! grep -rqsE "^(deb-src|Types:.*deb-src)" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "windows-build: adding Debian's source packages to apt"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: bookworm bookworm-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      $SUDO tee /etc/apt/sources.list.d/camflash-deb-src.sources >/dev/null
    $SUDO apt-get update -qq
  fi
  sources=$PWD/$build_dir/sources
  rm -rf "$sources" && mkdir -p "$sources"
  (cd "$sources" && apt-get source -qq expat libarchive >/dev/null 2>&1) ||
    { echo "windows-build: apt-get source expat libarchive failed" >&2; exit 1; }
  echo "windows-build: cross-building expat and libarchive"
  cmake -S "$sources"/expat-*/expat -B "$build_dir/expat" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >/dev/null
  cmake --build "$build_dir/expat" -j "$jobs" >/dev/null
  cmake --install "$build_dir/expat" >/dev/null
  off=()
  for feature in OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX CNG \
                 TAR CPIO CAT XATTR ACL ICONV TEST WERROR LIBGCC; do
    off+=("-DENABLE_$feature=OFF")
  done
  cmake -S "$sources"/libarchive-*/ -B "$build_dir/libarchive" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_ZLIB=ON -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DPOSIX_REGEX_LIB=NONE "${off[@]}" >/dev/null
  cmake --build "$build_dir/libarchive" -j "$jobs" >/dev/null
  cmake --install "$build_dir/libarchive" >/dev/null
fi

# CMake 3.25 writes the test lists of PRE_TEST discovery again on every configure only when
# they are missing (a second configure leaves each including itself): start from none.
find "$build_dir/tests" -name '*_include.cmake' -delete 2>/dev/null || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCAMFLASH_WINDOWS_DEPS="$deps" -DCAMFLASH_BUILD_PACKAGE=ON \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/$build_dir/bin" "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
