#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package from a build with CPack and checks it as the distribution's tools and a
# user meet it: its contents (and those of `cmake --install` into a prefix), lintian, the desktop
# entry, the AppStream metainfo, the SVG icon against the PNG one; then installs it with dpkg, runs
# the installed programs and removes it again.
#
# usage: check_package.sh BUILD_DIR
#
# Installing needs root, or sudo that does not ask for a password now (scripts/test asks once
# before the tests run); without either, and when a korvalo package is installed already (which the
# test must not replace), it exits 77, which the test run reports as skipped.
set -euo pipefail
build=$(realpath "$1")
id=org.korvalo.Korvalo
work=$(mktemp -d "${TMPDIR:-/tmp}/korvalo-package.XXXXXX")
installed=0
sudo=()

fail() {
  echo "package: $*" >&2
  exit 1
}

cleanup() {
  if [ "$installed" = 1 ]; then
    "${sudo[@]}" dpkg -r korvalo >"$work/remove.log" 2>&1 || cat "$work/remove.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/out" -maxdepth 1 -name 'korvalo_*.deb')
[ -n "$deb" ] || fail "cpack made no .deb"
echo "package: $(basename "$deb")"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
expected=(
  usr/bin/korvalo usr/bin/korvalo-tag usr/bin/korvalo-nmea-replay
  usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$id.svg
  usr/share/man/man1/korvalo.1.gz usr/share/man/man1/korvalo-tag.1.gz usr/share/man/man1/korvalo-nmea-replay.1.gz
  usr/lib/systemd/user/korvalo.service
  usr/share/doc/korvalo/copyright usr/share/doc/korvalo/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${expected[@]}"; do
  [ -e "$root/$f" ] || fail "the package has no /$f"
done
grep -qx 'ExecStart=/usr/bin/korvalo --headless' "$root/usr/lib/systemd/user/korvalo.service" ||
  fail "the user unit does not run /usr/bin/korvalo --headless"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libqt6gui6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends ($depends) lacks $library"
done

# The description as apt shows it: the summary, then the long text with no line of a joined list.
description=$(dpkg-deb -f "$deb" Description)
[ "$(head -n 1 <<<"$description")" = "live GPS geotagger for the photos a camera saves" ] ||
  fail "the description's summary is '$(head -n 1 <<<"$description")'"
[ "$(tail -n +2 <<<"$description" | grep -c '^ [^ ;.]')" -ge 3 ] || fail "the long description is missing: $description"
! grep -q '^ *;' <<<"$description" || fail "description lines begin with ';': $description"

# The licence, said alike by the copyright file, the metainfo and the source tree.
source=$(realpath "$(dirname "$0")/../..")
copyright=$root/usr/share/doc/korvalo/copyright
awk '/^Files: \*$/ { files = 1 } files && /^License:/ { print $2; exit }' "$copyright" | grep -qx 'GPL-3+' ||
  fail "the copyright file's Files: * paragraph is not under GPL-3+"
grep -qx 'License: GPL-3+' <(sed -n '/^$/,$p' "$copyright") || fail "the copyright file has no GPL-3+ licence paragraph"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point at the GPL's text"
! grep -qi 'all rights reserved\|proprietary' "$copyright" || fail "the copyright file still reserves all rights"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo's project_license is not GPL-3.0-or-later"
cmp -s "$source/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL 3's text"
# One homepage: the package's, the metainfo's and the one About shows.
homepage=$(dpkg-deb -f "$deb" Homepage)
grep -qF "<url type=\"homepage\">$homepage</url>" "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo's homepage is not the package's $homepage"
[ "$(grep -cF "\"$homepage\", IDC_ABOUT_HOMEPAGE" "$source/resources/korvalo.rc")" -eq 4 ] ||
  fail "About does not show the package's homepage $homepage in each of its layouts"

# README's table of programs lists what the package installs into /usr/bin, no more and no less.
listed=$(sed -n '/^| Program | What it does |$/,/^$/p' "$source/README.md" | grep -o '^| `korvalo[a-z-]*' | tr -d '|` ' | sort)
shipped=$(ls "$root/usr/bin" | sort)
[ -n "$listed" ] && [ "$listed" = "$shipped" ] ||
  fail "README lists the programs '$(echo $listed)', the package installs '$(echo $shipped)'"

# The same rules into a prefix of the user's: the unit names the program where it went.
cmake --install "$build" --prefix "$work/prefix" >"$work/install-prefix.log" 2>&1 ||
  { cat "$work/install-prefix.log"; fail "cmake --install failed"; }
for f in "${expected[@]}"; do
  [ -e "$work/prefix/${f#usr/}" ] || fail "cmake --install put no ${f#usr/} into the prefix"
done
grep -qx "ExecStart=$work/prefix/bin/korvalo --headless" "$work/prefix/lib/systemd/user/korvalo.service" ||
  fail "the user unit installed into a prefix does not run the korvalo there"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors"; }
echo "package: lintian: no errors ($(grep -c '^W:' "$work/lintian.log" || true) warnings)"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate failed"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate failed"; }
echo "package: desktop entry and metainfo valid"

# The SVG is drawn from the same shapes as the PNGs: rendered at 64 pixels they must agree.
rsvg-convert -w 64 -h 64 "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" -o "$work/svg64.png"
differing=$(compare -metric AE -fuzz 20% "$work/svg64.png" "$root/usr/share/icons/hicolor/64x64/apps/$id.png" null: 2>&1 || true)
[ "${differing%%.*}" -le 80 ] 2>/dev/null || fail "the SVG icon differs from the PNG in $differing of 4096 pixels"

# Installing: root, or sudo without a prompt; one test at a time on this machine.
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    echo "package: not installed: needs root or sudo (scripts/test asks for it before the tests)"
    exit 77
  fi
  sudo=(sudo -n)
fi
lock=/tmp/korvalo-package-test.lock
[ -e "$lock" ] || (umask 0 && : >"$lock")
exec 9<"$lock"
flock -w 900 9 || fail "another package test holds $lock"
if dpkg-query -W -f='${Status}' korvalo 2>/dev/null | grep -q 'ok installed'; then
  echo "package: not installed: a korvalo package is installed on this machine already (dpkg -r korvalo removes it)"
  exit 77
fi
"${sudo[@]}" dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i failed"; }
installed=1

version=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/korvalo --version)
[ "$version" = "korvalo 1.0" ] || fail "the installed korvalo --version said '$version'"
"$build/bin/korvalo-make-photo" "$work/IMG_0001.JPG"
/usr/bin/korvalo-tag --gga '$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47' \
  "$work/IMG_0001.JPG" "$work/tagged.jpg" || fail "the installed korvalo-tag refused the photo"
fix=$(exiftool -s3 -n -GPSLatitude -GPSLongitude -GPSAltitude "$work/tagged.jpg" | paste -sd ' ')
read -r latitude longitude altitude <<<"$fix"
awk -v a="$latitude" -v b="$longitude" -v c="$altitude" \
  'BEGIN { exit !(a > 48.1172 && a < 48.1174 && b > 11.5166 && b < 11.5167 && c > 545.3 && c < 545.5) }' ||
  fail "exiftool read '$fix' from the copy the installed korvalo-tag wrote"
man -l /usr/share/man/man1/korvalo.1.gz 2>/dev/null | grep -q -- '--headless' || fail "the installed man page lacks --headless"
echo "package: installed; korvalo --version: $version; korvalo-tag wrote the fix $fix"

"${sudo[@]}" dpkg -r korvalo >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r failed"; }
installed=0
[ ! -e /usr/bin/korvalo ] || fail "/usr/bin/korvalo is still there after dpkg -r"
echo "package: removed"
