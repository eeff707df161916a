#!/usr/bin/env bash
# Builds the Debian package with CPack, checks its control fields and contents, validates the
# desktop entry and metainfo it carries, installs it with apt-get, runs both programs from the
# installed copy, and removes the package again. Run as root on Debian 12; safe to repeat.
#
# By default it builds in a folder of its own (build-package, the default build type, no tests). To package an
# existing build instead, set PACKAGE_BUILD_DIR to its folder: it is then built, not reconfigured.
set -euo pipefail
cd "$(dirname "$0")/.."

package=camflashagent
app_id=org.camflash.CamFlashAgent
say() { echo "package-test: $*"; }
die() {
    echo "package-test: FAIL: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "run as root (the test installs the package with apt-get)"

remove_package() {
    if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^[a-z][^n]'; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null
    fi
}
# A run that was interrupted may have left the package behind.
remove_package
trap remove_package EXIT

if [ -n "${PACKAGE_BUILD_DIR:-}" ]; then
    build_dir=$PACKAGE_BUILD_DIR
else
    build_dir=build-package
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMFLASH_BUILD_TESTS=OFF \
        >/dev/null
fi
say "building in $build_dir"
cmake --build "$build_dir" -j "$(nproc)" >/dev/null

rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/packages/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || die "expected one .deb, found: ${debs[*]}"
deb=$(realpath "${debs[0]}")
say "built $(basename "$deb")"

# Control fields: runtime libraries found by dpkg-shlibdeps, a CJK font recommended.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || die "Package is '$(field Package)'"
depends=$(field Depends)
recommends=$(field Recommends)
say "Depends: $depends"
say "Recommends: $recommends"
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libudev1; do
    grep -qxF "$lib" <<<"$depends_names" || die "Depends lacks $lib"
done
grep -q fonts-noto-cjk <<<"$recommends" || die "Recommends lacks a CJK font"

# Contents: both programs and every desktop file in its place.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/camflash /usr/bin/CamFlashAgent \
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
    "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "/usr/share/icons/hicolor/48x48/apps/$app_id.png" \
    /usr/share/man/man1/camflash.1.gz /usr/share/man/man1/CamFlashAgent.1.gz \
    /usr/share/bash-completion/completions/camflash \
    /usr/lib/udev/rules.d/70-camflash-recovery.rules; do
    grep -qx "$path" <<<"$contents" || die "the package lacks $path"
done
if grep -vE '^/usr/(bin|share)(/|$)|^/usr/lib/(udev/(rules\.d/)?)?$|^/usr/lib/udev/rules\.d/70-camflash-recovery\.rules$|^/$|^/usr/$' <<<"$contents"; then
    die "the package installs files outside /usr/bin, /usr/share and its udev rule (listed above)"
fi

# The validators, on the copies the package carries.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; remove_package' EXIT
dpkg-deb -x "$deb" "$unpacked"
out=$(desktop-file-validate "$unpacked/usr/share/applications/$app_id.desktop" 2>&1) &&
    [ -z "$out" ] || die "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$unpacked/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    die "appstreamcli validate: $out"
say "desktop entry and metainfo validate"

say "installing with apt-get"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null ||
    die "apt-get install $deb"
dpkg-query -W -f='${Status}' "$package" | grep -q "install ok installed" || die "not installed"

# The installed programs, from PATH, with no help from the build folder.
hash -r
[ "$(command -v camflash)" = /usr/bin/camflash ] || die "camflash is not /usr/bin/camflash"
for program in /usr/bin/camflash /usr/bin/CamFlashAgent; do
    if ldd "$program" | grep 'not found'; then die "$program misses libraries (above)"; fi
done
version=$(camflash --version) || die "camflash --version failed"
say "camflash --version: $version"
# The version the build declares, read where it is declared.
declared=$(sed -n 's/^project(CamFlashAgent VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$declared" ] || die "no project version in CMakeLists.txt"
[ "$version" = "camflash $declared" ] || die "camflash --version prints '$version', not $declared"
list=$(env -u CAMFLASH_SIM camflash --backend sim list) || die "camflash --backend sim list failed"
say "camflash --backend sim list: $list"
grep -q "Simulated Conference Camera" <<<"$list" || die "the simulated camera is not listed"
if command -v man >/dev/null; then
    man -w camflash >/dev/null && man -w CamFlashAgent >/dev/null || die "man cannot find the pages"
fi

# Installed, the programs cannot write beside their executable, so they read the language from
# the user's configuration folder. Checked as an unprivileged user (root may write to /usr/bin),
# with the locale saying the opposite, through a string-table message of camflash (name too long).
user_home=$(mktemp -d)
trap 'rm -rf "$unpacked" "$user_home"; remove_package' EXIT
mkdir -p "$user_home/.config/CamFlashAgent"
chown -R nobody "$user_home"
for case in "Chinese C.UTF-8 USB版本" "English zh_CN.UTF-8 USB Version"; do
    read -r language locale expected <<<"$case"
    printf '[Settings]\nlanguage=%s\n' "$language" >"$user_home/.config/CamFlashAgent/configure.ini"
    # info's row labels come from the interface's string table.
    out=$(runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$user_home" \
        XDG_CONFIG_HOME="$user_home/.config" LANG="$locale" \
        camflash --backend sim info 2>&1) || die "camflash info failed: $out"
    grep -qF "$expected" <<<"$out" || die "language=$language in the user's configure.ini gave: $out"
done
say "the installed programs read the language from the user's configuration folder"

# The desktop program must start and keep running on a display; a missing library or plugin
# ends it at once. It gets a scratch home so no user's settings are touched.
home=$(mktemp -d)
trap 'rm -rf "$unpacked" "$user_home" "$home"; remove_package' EXIT
mkdir -m 700 "$home/runtime"
gui_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime"
    CAMFLASH_BACKEND=sim)
set +e
if command -v xvfb-run >/dev/null; then
    "${gui_env[@]}" xvfb-run -a timeout 5 CamFlashAgent >"$home/gui.log" 2>&1
else
    "${gui_env[@]}" QT_QPA_PLATFORM=offscreen timeout 5 CamFlashAgent >"$home/gui.log" 2>&1
fi
status=$?
set -e
[ $status -eq 124 ] || { cat "$home/gui.log"; die "CamFlashAgent ended with $status within 5 s"; }
say "CamFlashAgent started and ran until stopped"
[ ! -e /usr/bin/configure.ini ] || die "CamFlashAgent wrote beside its installed executable"

remove_package
[ ! -e /usr/bin/camflash ] && [ ! -e /usr/bin/CamFlashAgent ] || die "files remain after purge"
say "package removed; all checks passed"
