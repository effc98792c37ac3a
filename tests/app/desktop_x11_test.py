#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program on a real X server (Xvfb, 1920x1080) with a window manager (openbox), started as a
user starts it, driven with xdotool and read back from screenshots.

usage: desktop_x11_test.py KORVALO REPLAY MAKE_PHOTO

The window is titled "Korvalo"; moved and resized, it comes back there after a restart. With a
replayed receiver the status says the position in degrees, in a green that meets 4.5:1 against the
band's background as measured on a screenshot; a tagged photo's row shows its position, and the
row's context menu opens OpenStreetMap at it (the address a stand-in xdg-open on PATH is given).
F1 opens the manual, Alt+F the File menu; Settings is a framed window with its title, and Escape in
its open drop-down closes the drop-down only, the dialog staying with its edits. The window
manager's close ends the program as Ctrl+Q does, settings saved. At scale 2 (QT_SCALE_FACTOR=2) the
screen is smaller than the handheld's, so the window is its whole screen, and the status text is
drawn at the screen's resolution. Alt+F, T opens "Tag from a track": a folder of photos without a
fix and a GPX file typed into it, Tag writes their copies at the track's interpolated position. With a
receiver that has no fix, a no-fix row's context menu opens the same dialog with the list's no-fix
photos, which Tag writes likewise.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1920, 1080
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


class Display:
    """Xvfb on a display number it picks itself, with openbox managing it."""

    def __init__(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def run(self, *args):
        try:
            return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=10).stdout
        except subprocess.TimeoutExpired:
            return ""

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            p.wait(10)


def windows(display, name):
    ids = display.run("xdotool", "search", "--onlyvisible", "--name", name).split()
    return [int(i) for i in ids]


def geometry(display, window):
    """(x, y, width, height) of a window's own area on the screen; None once it is gone."""
    info = {}
    for line in display.run("xwininfo", "-id", str(window)).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    if "Width" not in info:
        return None
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
            int(info["Height"]))


def screenshot(display, window, path):
    display.run("import", "-window", str(window), path)
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True).stdout
    # P6, width, height, maxval, then RGB bytes.
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return width, height, lambda x, y: pixels[3 * (y * width + x):3 * (y * width + x) + 3]


def start(display, folders, scale, port="/dev/null", zone=None):
    env = dict(display.env, QT_QPA_PLATFORM="xcb", LANG="en_US.UTF-8", LANGUAGE="", LC_ALL="",
               XDG_CONFIG_HOME=folders["config"], XDG_RUNTIME_DIR=folders["runtime"], XDG_DATA_HOME=folders["data"],
               QT_SCALE_FACTOR=str(scale),
               PATH=folders["bin"] + os.pathsep + os.environ.get("PATH", ""))
    if zone is not None:
        env["TZ"] = zone
    return subprocess.Popen([sys.argv[1], "--port", port, "--source", folders["source"], "--destination",
                             folders["destination"]], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main_window(display):
    found = wait_for(lambda: [w for w in windows(display, "^Korvalo$") if geometry(display, w)])
    return found[0] if found else None


def opened(folders):
    """What the stand-in xdg-open was asked to open, one a line."""
    path = os.path.join(folders["root"], "opened")
    return open(path).read().split() if os.path.exists(path) else []


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def quit_program(display, window, program):
    display.run("xdotool", "key", "--window", str(window), "ctrl+q")
    try:
        return program.wait(15)
    except subprocess.TimeoutExpired:
        program.kill()
        return None


def at_scale_one(display, folders):
    replay = subprocess.Popen([sys.argv[2]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = replay.stdout.readline().strip()
    try:
        first_run(display, folders, port)
        second_run(display, folders, port)
    finally:
        replay.terminate()
        replay.wait(10)


def first_run(display, folders, port):
    program = start(display, folders, 1, port)
    window = main_window(display)
    check(window is not None, 'the main window is shown, titled "Korvalo"')
    if window is None:
        program.kill()
        return
    x, y, w, h = wait_for(lambda: (g := geometry(display, window)) and g[1] > 0 and g) or (0, 0, 0, 0)
    check(y >= 10 and x >= 0 and x + w <= WIDTH and y + h <= HEIGHT, f"placed by the window manager on the screen ({x},{y} {w}x{h})")
    check(w > 480, f"a desktop window, wider than the handheld's screen ({w})")

    display.run("xdotool", "windowactivate", "--sync", str(window))
    display.run("xdotool", "windowmove", "--sync", str(window), "300", "200")
    display.run("xdotool", "windowsize", "--sync", str(window), "1100", "700")
    check(wait_for(lambda: geometry(display, window)[2:] == (1100, 700)), "the window takes the size it is given")
    folders["place"] = geometry(display, window)

    # Capturing with a replayed receiver: the fix in degrees, and a photo tagged.
    display.run("xdotool", "key", "--window", str(window), "space")  # Start has the focus first
    time.sleep(3)
    photo = os.path.join(folders["source"], "IMG_0001.JPG")
    subprocess.run([sys.argv[3], photo + ".part"], check=True)
    os.rename(photo + ".part", photo)
    check(wait_for(lambda: os.path.exists(os.path.join(folders["destination"], "IMG_0001.JPG"))), "the photo is tagged")
    time.sleep(1)
    width, height, pixel = screenshot(display, window, os.path.join(folders["root"], "desktop.png"))
    # The band's background right of the text; the text's own colour is its solid core, the
    # darkest green (the rest are its smoothed edges).
    background = pixel(width - 200, 30)
    greens = {}
    for yy in range(height // 3):
        for xx in range(width // 2):
            p = pixel(xx, yy)
            if p[1] > p[0] + 40 and p[1] > p[2] + 40:
                greens[p] = greens.get(p, 0) + 1
    solid = [p for p, n in greens.items() if n >= 3]
    green = min(solid, key=lambda p: luminance(tuple(p))) if solid else None
    check(green is not None, "the status text is drawn in green with a fix")
    if green is not None:
        ratio = contrast(tuple(green), tuple(background))
        check(ratio >= 4.5, f"its green meets 4.5:1 against the band (measured {ratio:.2f}:1)")

    # The row's context menu, "Show on OpenStreetMap", through the keyboard.
    gx, gy, gw, gh = geometry(display, window)
    display.run("xdotool", "mousemove", str(gx + 200), str(gy + 118), "click", "1")
    display.run("xdotool", "click", "3")
    time.sleep(0.5)
    display.run("xdotool", "key", "Down", "Down", "Down", "Return")
    address = wait_for(lambda: [a for a in opened(folders) if "openstreetmap" in a])
    check(bool(address) and "mlat=" in address[0] and "#map=17/" in address[0],
          f"the context menu opens the position on OpenStreetMap ({address[:1]})")

    display.run("xdotool", "windowactivate", "--sync", str(window))
    display.run("xdotool", "key", "--window", str(window), "F1")
    check(wait_for(lambda: "man:korvalo" in opened(folders)), "F1 opens the manual")

    # Alt+F, then S: Settings... from the File menu by its mnemonics.
    display.run("xdotool", "key", "alt+f")
    time.sleep(0.3)
    display.run("xdotool", "key", "s")
    settings = wait_for(lambda: windows(display, "^Settings$"))
    check(bool(settings), "Alt+F, S opens a Settings window titled Settings")
    if settings:
        sx, sy, sw, sh = geometry(display, settings[0])
        frame = display.run("xprop", "-id", str(settings[0]), "_NET_FRAME_EXTENTS")
        check("=" in frame and frame.split("=")[1].split(",")[2].strip() not in ("", "0"),
              f"Settings is framed by the window manager ({frame.strip()})")
        # Type into the source folder, open the speed's drop-down, Escape: the drop-down goes, the
        # dialog and its edit stay.
        display.run("xdotool", "type", "--delay", "20", "/typed")
        display.run("xdotool", "key", "Tab", "Tab", "Tab", "alt+Down")
        time.sleep(0.3)
        display.run("xdotool", "key", "Escape")
        time.sleep(0.5)
        check(bool(windows(display, "^Settings$")), "Escape in an open drop-down leaves the dialog open")
        display.run("xdotool", "key", "Escape")
        check(wait_for(lambda: not windows(display, "^Settings$")), "a second Escape closes the dialog")

    display.run("xdotool", "key", "--window", str(window), "alt+F4")
    try:
        code = program.wait(15)
    except subprocess.TimeoutExpired:
        program.kill()
        code = None
    check(code == 0, f"the window manager's close ends the program with 0 (got {code})")
    wait_for(lambda: not windows(display, "^Korvalo$"))
    store = os.path.join(folders["config"], "korvalo", "registry.reg")
    check(os.path.exists(store) and folders["destination"] in open(store, encoding="utf-8").read(),
          "the settings are saved as Ctrl+Q saves them")


def second_run(display, folders, port):
    program = start(display, folders, 1, port)
    window = main_window(display)
    if window is None:
        check(False, "the main window comes back after a restart")
        program.kill()
        return
    again = wait_for(lambda: (g := geometry(display, window)) and g[:2] == folders["place"][:2] and g) or \
        geometry(display, window)
    check(again == folders["place"], f"the place and size come back after a restart ({again} for {folders['place']})")
    quit_program(display, window, program)


def at_scale_two(display, folders):
    program = start(display, folders, 2)
    window = main_window(display)
    time.sleep(1.0)
    check(window is not None and geometry(display, window) is not None, "scale 2: the main window is shown")
    if window is None or geometry(display, window) is None:
        program.kill()
        return
    x, y, w, h = geometry(display, window)
    check(x >= 0 and y >= 0 and x + w <= WIDTH and y + h <= HEIGHT,
          f"scale 2: the whole window, soft keys included, is on the screen ({x},{y} {w}x{h})")
    width, height, pixel = screenshot(display, window, os.path.join(folders["root"], "scale2.png"))
    # At scale 2 the screen is 960x540 units, smaller than the handheld's: the window is its whole
    # screen, the status line ("fix not available" in red) 30 to 50 units from the top: 60 to 100 pixels.
    text = 0
    uneven = 0
    for yy in range(60, min(100, height)):
        for xx in range(0, min(400, width) - 1, 2):
            a, b = pixel(xx, yy), pixel(xx + 1, yy)
            if a != b"\xff\xff\xff" or b != b"\xff\xff\xff":
                text += 1
                uneven += a != b
    check(text > 50, f"scale 2: the status text is drawn ({text} pixel pairs)")
    check(uneven * 10 > text, f"scale 2: drawn at the screen's resolution ({uneven} of {text} pairs differ)")
    quit_program(display, window, program)


# The photos korvalo-make-photo makes were taken at 10:15:30 by their camera, which has no zone:
# with TZ=UTC that is 10:15:30Z, halfway between these two points.
TRACK = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="a logger" xmlns="http://www.topografix.com/GPX/1/1">
<trk><trkseg>
<trkpt lat="48.000000" lon="11.000000"><ele>500</ele><time>2024-05-17T10:15:00Z</time></trkpt>
<trkpt lat="48.002000" lon="11.004000"><ele>520</ele><time>2024-05-17T10:16:00Z</time></trkpt>
</trkseg></trk>
</gpx>
"""


def exiftool_position(path):
    out = subprocess.run(["exiftool", "-s3", "-n", "-GPSLatitude", "-GPSLongitude", path], capture_output=True,
                         text=True).stdout.split()
    return tuple(float(v) for v in out) if len(out) == 2 else None


def from_a_track(display, folders):
    shots = os.path.join(folders["root"], "shots")
    os.makedirs(shots, exist_ok=True)
    names = ("TRK_1.JPG", "TRK_2.JPG")
    for name in names:
        subprocess.run([sys.argv[3], os.path.join(shots, name)], check=True)
    track = os.path.join(folders["root"], "walk.gpx")
    with open(track, "w") as f:
        f.write(TRACK)
    program = start(display, folders, 1, zone="UTC")
    window = main_window(display)
    if window is None:
        check(False, "the main window is shown for tagging from a track")
        program.kill()
        return
    display.run("xdotool", "windowactivate", "--sync", str(window))
    display.run("xdotool", "key", "alt+f")
    time.sleep(0.3)
    display.run("xdotool", "key", "t")
    dialog = wait_for(lambda: windows(display, "^Tag from a track$"))
    check(bool(dialog), "Alt+F, T opens a window titled Tag from a track")
    if dialog:
        # The photos' field has the focus.
        display.run("xdotool", "type", "--delay", "10", shots)
        tag_with_track(display, folders, names, track)
    quit_program(display, window, program)


def tag_with_track(display, folders, names, track):
    """In the open dialog: the track typed, Tag, and each photo's copy at the track's position."""
    # The GPX field (which offers the capture's tracks of the earlier runs) is three Tabs on from the
    # photos' field, Tag four more.
    display.run("xdotool", "key", "Tab", "Tab", "Tab", "ctrl+a")
    display.run("xdotool", "type", "--delay", "10", track)
    time.sleep(0.3)
    display.run("xdotool", "key", "Tab", "Tab", "Tab", "Tab", "space")
    copies = [os.path.join(folders["destination"], name) for name in names]
    check(wait_for(lambda: all(os.path.exists(c) for c in copies)), "Tag writes a copy of each photo")
    check(wait_for(lambda: not windows(display, "^Tag from a track$")), "the dialog closes when all are done")
    if shutil.which("exiftool"):
        for copy in copies:
            position = wait_for(lambda: exiftool_position(copy), 3.0)
            check(position is not None and abs(position[0] - 48.001) < 1e-6 and abs(position[1] - 11.002) < 1e-6,
                  f"{os.path.basename(copy)} is at the track's interpolated position ({position})")


def nmea(body):
    checksum = 0
    for c in body:
        checksum ^= ord(c)
    return f"${body}*{checksum:02X}"


def from_a_no_fix_line(display, folders):
    # A receiver that talks but has no fix: GGA sentences of quality 0.
    capture = os.path.join(folders["root"], "nofix.nmea")
    with open(capture, "w") as f:
        for second in range(10):
            f.write(nmea(f"GPGGA,1015{second:02d}.00,,,,,0,00,99.99,,M,,M,,") + "\n")
    replay = subprocess.Popen([sys.argv[2], capture], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = replay.stdout.readline().strip()
    program = start(display, folders, 1, port, zone="UTC")
    window = main_window(display)
    try:
        if window is None:
            check(False, "the main window is shown for the no-fix lines")
            program.kill()
            return
        display.run("xdotool", "windowactivate", "--sync", str(window))
        display.run("xdotool", "key", "--window", str(window), "space")  # Start has the focus first
        time.sleep(3)
        names = ("NOFIX_1.JPG", "NOFIX_2.JPG")
        for name in names:
            photo = os.path.join(folders["source"], name)
            subprocess.run([sys.argv[3], photo + ".part"], check=True)
            os.rename(photo + ".part", photo)
            time.sleep(1)
        time.sleep(1)
        check(not any(os.path.exists(os.path.join(folders["destination"], n)) for n in names),
              "without a fix the photos get no copy")
        track = os.path.join(folders["root"], "walk.gpx")
        with open(track, "w") as f:
            f.write(TRACK)

        # A no-fix row's context menu has the one item; the dialog takes the list's no-fix photos
        # (the photos' field left empty), so both copies come from choosing it on either row.
        gx, gy, gw, gh = geometry(display, window)
        display.run("xdotool", "mousemove", str(gx + 200), str(gy + 118), "click", "1")
        display.run("xdotool", "click", "3")
        time.sleep(0.5)
        display.run("xdotool", "key", "Down", "Return")
        dialog = wait_for(lambda: windows(display, "^Tag from a track$"))
        check(bool(dialog), "a no-fix row's Tag from a track... opens the dialog")
        if dialog:
            tag_with_track(display, folders, names, track)
    finally:
        if window is not None:
            quit_program(display, window, program)
        replay.terminate()
        replay.wait(10)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "import") if shutil.which(tool) is None]
    if missing:
        print("skipped: " + ", ".join(missing) + " not installed")
        return 77
    root = tempfile.mkdtemp(prefix="korvalo-x11-")
    folders = {name: os.path.join(root, name) for name in ("config", "runtime", "data", "source", "destination", "bin")}
    for path in folders.values():
        os.makedirs(path, mode=0o700)
    folders["root"] = root
    # The desktop's opener stands in as a script that writes down what it was asked to open.
    opener = os.path.join(folders["bin"], "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + os.path.join(root, "opened") + '"\n')
    os.chmod(opener, 0o755)
    try:
        # Each run on a server and a window manager of its own.
        for run in (at_scale_one, at_scale_two, from_a_track, from_a_no_fix_line):
            display = Display()
            try:
                run(display, folders)
            finally:
                display.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
