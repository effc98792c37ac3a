#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source includes a header of a layer above its own.

usage: check_includes.py ROOT

The layers, lowest first, and what each may include (itself included):
  platform/kernel    kernel
  platform/resource  kernel
  platform/user      kernel, resource
  platform/testing   kernel, resource, user (only tests link it)
  report             platform/kernel
  settings           report, platform (not testing)
  gps                settings, report, platform
  geotag             gps (the fix record), report, platform
  track              geotag, gps, settings, report, platform
  ui                 track, geotag, gps, settings, report, platform
  resources          ui (the resource ids), platform
  app                resources, ui, track, geotag, gps, settings, report, platform
  tools              app, track, geotag, gps, settings, report, platform, tools
  tests, bench, fuzz anything
"""
import os
import re
import sys

PLATFORM = ["platform/kernel", "platform/resource", "platform/user"]
ALLOWED = {
    "platform/kernel": ["platform/kernel"],
    "platform/resource": ["platform/kernel"],
    "platform/user": ["platform/kernel", "platform/resource"],
    "platform/testing": PLATFORM,
    "report": ["platform/kernel"],
    "settings": ["report"] + PLATFORM,
    "gps": ["settings", "report"] + PLATFORM,
    "geotag": ["gps", "report"] + PLATFORM,
    "track": ["geotag", "gps", "settings", "report"] + PLATFORM,
    "ui": ["track", "geotag", "gps", "settings", "report"] + PLATFORM,
    "resources": ["ui"] + PLATFORM,
    "app": ["resources", "ui", "track", "geotag", "gps", "settings", "report"] + PLATFORM,
    "tools": ["app", "track", "geotag", "gps", "settings", "report"] + PLATFORM,
}
UNCHECKED = ("tests", "bench", "fuzz")
# The platform's public headers sit beside the folders of the part that implements them.
PUBLIC_HEADERS = {
    "platform/kernel.h": "platform/kernel",
    "platform/extensions.h": "platform/kernel",
    "platform/resource.h": "platform/resource",
    "platform/resource_extensions.h": "platform/resource",
    "platform/user.h": "platform/user",
    "platform/user_extensions.h": "platform/user",
    "platform/shell.h": "platform/user",
    "platform/testing.h": "platform/testing",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".cpp", ".rc")


def layer_of(path):
    """The layer a file under ROOT belongs to, or None for a file outside every layer."""
    if path in PUBLIC_HEADERS:
        return PUBLIC_HEADERS[path]
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    if parts[0] in ALLOWED or parts[0] in UNCHECKED:
        return parts[0]
    return None


def check(root):
    problems = []
    for folder, _, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder.startswith((".", "build")):
            continue
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.normpath(os.path.join(rel_folder, name))
            own = layer_of(path)
            if own is None or own in UNCHECKED:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                if "/" not in target:
                    continue  # a header beside the file
                other = layer_of(target)
                if other is None:
                    problems.append(f"{path}: includes {target}, which is in no layer")
                elif other != own and other not in ALLOWED.get(own, []):
                    line = text.count("\n", 0, match.start()) + 1
                    problems.append(f"{path}:{line}: {own} includes {target} of {other}, a layer it may not use")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
