#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a program carries a symbol of the platform's testing library or a test hook's name.

usage: no_test_hooks.py TESTING_LIBRARY CONTROL_BINARY PROGRAM...

CONTROL_BINARY is a test that links the testing library: the same look must find the library's
symbols there, so that a check that finds nothing is known to be able to find something.
"""
import subprocess
import sys

# Names of the hooks the platform once carried for tests, and of those it must never carry again.
HOOK_NAMES = [
    "usertest::", "Hook(", "Hook()", "KernelWaitersOn", "SetSerialDeviceFolders", "MessageBoxesSeen",
    "GetMessageBoxSeen", "ShownMessageBox", "MessageBoxSeen", "SetScreenOverride", "ScreenOverride",
    "SetScreenSize", "RecordMessageBoxes", "test_hooks",
]
# Strong definitions of the library's own code; weak ones are inline code of the standard library
# and Qt that any program may hold as well.
OWN_TYPES = set("TDBR")


def symbols(path, defined_only=False):
    args = ["nm", "-C"] + (["--defined-only"] if defined_only else []) + [path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(None, 2) if line[:1] not in (" ", "") else ["", *line.split(None, 1)]
        if len(parts) == 3:
            found.append((parts[1], parts[2]))
    return found


def library_names(library):
    names = set()
    for kind, name in symbols(library, defined_only=True):
        if kind in OWN_TYPES or (kind.upper() in OWN_TYPES and "usertest::" in name):
            names.add(name)
    return names


def hooks_in(path, library):
    carried = []
    for _, name in symbols(path):
        if name in library or any(hook in name for hook in HOOK_NAMES):
            carried.append(name)
    return sorted(set(carried))


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    library = library_names(sys.argv[1])
    if not library:
        print(f"no symbols of its own in {sys.argv[1]}")
        return 1
    if not hooks_in(sys.argv[2], library):
        print(f"the look finds no test hook even in {sys.argv[2]}, which links the testing library")
        return 1
    status = 0
    for program in sys.argv[3:]:
        for name in hooks_in(program, library):
            print(f"{program}: {name}")
            status = 1
    print(f"{len(library)} symbols of the testing library and {len(HOOK_NAMES)} hook names looked for")
    return status


if __name__ == "__main__":
    sys.exit(main())
