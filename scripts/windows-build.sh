#!/usr/bin/env bash
# Cross-builds the Windows programs and the Qt-free tests with mingw-w64 into $WIN_BUILD_DIR
# (default: build-windows); the programs land in build-windows/bin/. Installs what is missing
# (Debian 12, as root) and cross-builds GoogleTest from Debian's source package once.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-windows}

packages=(cmake ninja-build python3 googletest g++-mingw-w64-x86-64-posix g++ wine wine64 fonts-wine xvfb
  libgcrypt-mingw-w64-dev)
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

# CMake 3.25 writes the test lists of PRE_TEST discovery again on every configure only when
# they are missing (a second configure leaves each including itself): start from none.
find "$build_dir/tests" -name '*_include.cmake' -delete 2>/dev/null || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCAMFLASH_WINDOWS_DEPS="$deps" \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/$build_dir/bin" "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
