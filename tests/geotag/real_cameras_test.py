#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""korvalo-tag on the shared real-camera photos, judged by ../shared/tools/compare-with-exiftool:
every accepted copy clean, and at least 95 % of the photos exiftool tags cleanly tagged cleanly.

A photo without an Exif block gets one, and Exif asks every JPEG's IFD0 for its resolution and
YCbCrPositioning: the comparison counts those (and the byte order the new block states) as added
tags, so in a copy of such a photo exactly these additions are no defect. Exit 77 (skipped) when
the shared folder or the tools are absent."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

NEW_EXIF_BLOCK = {'added File:ExifByteOrder = "MM"', "added IFD0:XResolution = 72", "added IFD0:YResolution = 72",
                  "added IFD0:ResolutionUnit = 2", "added IFD0:YCbCrPositioning = 1"}
MIN_SHARE = 95.0


def clean(photo):
    if not photo["accepted"] or photo["anomaly"]:
        return False
    defects = photo["defects"]
    if not defects:
        return True
    had_exif = any(app.startswith("APP1:Exif") for app in photo["apps"])
    return not had_exif and set(defects) == {"tags"} and set(defects["tags"]) <= NEW_EXIF_BLOCK


def main():
    tool, shared = sys.argv[1], sys.argv[2]
    compare = os.path.join(shared, "tools", "compare-with-exiftool")
    folders = [os.path.join(shared, "data", name) for name in ("photos", "photos-makers")]
    folders = [f for f in folders if os.path.isdir(f)]
    if not os.path.exists(compare) or not folders or not shutil.which("exiftool") or not shutil.which("exiv2"):
        print("skipped: the shared photos, compare-with-exiftool, exiftool or exiv2 are absent")
        return 77
    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "report.json")
        run = subprocess.run([compare, tool] + folders + ["--json", report, "--min-clean-share", "0"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(run.stdout)
        if run.returncode not in (0, 1) or not os.path.exists(report):
            print("compare-with-exiftool failed: exit %d" % run.returncode)
            return 1
        with open(report) as f:
            photos = json.load(f)
    faulty = [p["rel"] for p in photos if p["accepted"] and not clean(p)]
    wanted = [p for p in photos if not p["has_gps"] and p["et_clean"]]
    share = 100.0 * sum(clean(p) for p in wanted) / max(1, len(wanted))
    print("faulty copies: %s" % (", ".join(faulty) or "none"))
    print("of %d photos exiftool tags cleanly, %.1f %% tagged cleanly (at least %.0f %% wanted)" %
          (len(wanted), share, MIN_SHARE))
    return 0 if not faulty and share >= MIN_SHARE else 1


if __name__ == "__main__":
    sys.exit(main())
