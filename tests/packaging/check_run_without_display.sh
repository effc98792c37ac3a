#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/run on a machine without a display (a server, SSH): it says at once how to run the demo
# or capture without a window, exits non-zero, and builds nothing.
set -euo pipefail
source=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d "${TMPDIR:-/tmp}/korvalo-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "run: $*" >&2
  exit 1
}

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KORVALO_BUILD_DIR="$work/build-run" \
  "$source/scripts/run" --start >"$work/out" 2>"$work/err" || status=$?
[ "$status" -ne 0 ] || fail "scripts/run without a display exited 0"
grep -q 'no display' "$work/err" || fail "scripts/run did not say there is no display: $(cat "$work/err")"
grep -q 'scripts/run --demo' "$work/err" || fail "scripts/run did not point at the demo: $(cat "$work/err")"
grep -q 'scripts/run --headless --port' "$work/err" || fail "scripts/run did not point at headless mode: $(cat "$work/err")"
[ ! -e "$work/build-run" ] || fail "scripts/run built before it looked for a display"
echo "run: without a display, advice and exit code $status, nothing built"
