#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plants an include that points up the layers into a copy of the tree; the check must name it.
set -euo pipefail
check=$1
root=$2
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for folder in platform settings gps geotag ui resources app tools; do
  cp -r "$root/$folder" "$copy/"
done
fail=0
plant() {
  local file=$1 include=$2
  cp "$copy/$file" "$copy/$file.orig"
  printf '#include "%s"\n' "$include" >>"$copy/$file"
  if out=$(python3 "$check" "$copy"); then
    echo "not caught: $file including $include"; fail=1
  elif ! grep -q "^$file:.*$include" <<<"$out"; then
    echo "caught, but not named: $file including $include"; echo "$out"; fail=1
  fi
  mv "$copy/$file.orig" "$copy/$file"
}
plant gps/gps_fix.cpp ui/main_window.h
plant settings/app_config.cpp gps/gps_fix.h
plant platform/kernel/text.cpp platform/user.h
plant platform/resource/resource.cpp settings/app_config.h
plant geotag/byte_order.h app/main.cpp
plant platform/user/qt_view.h platform/testing.h
plant ui/main_window.cpp platform/testing.h
exit $fail
