#!/usr/bin/env python3
"""The program on a real X server (Xvfb, 1280x800) with a window manager (openbox), driven as a
person would with xdotool and read back from screenshots.

usage: desktop_x11_test.py KORVALO

At scale 1 the main window is a framed window the window manager places with its title bar on the
screen, 480x640 with its soft keys; Ctrl+A opens the About box over it with one caption, Escape
closes it; resized, the list follows; the window manager's close (Alt+F4) ends the program as
Ctrl+Q does, settings saved. At scale 2 (QT_SCALE_FACTOR=2) the whole window fits on the screen
and the status text is drawn at the screen's resolution, not doubled from a low-resolution surface.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1280, 800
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


def start(display, folders, scale):
    env = dict(display.env, QT_QPA_PLATFORM="xcb", LANG="en_US.UTF-8", LANGUAGE="", LC_ALL="",
               XDG_CONFIG_HOME=folders["config"], XDG_RUNTIME_DIR=folders["runtime"], QT_SCALE_FACTOR=str(scale))
    return subprocess.Popen([sys.argv[1], "--port", "/dev/null", "--source", folders["source"], "--destination",
                             folders["destination"]], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main_window(display):
    found = wait_for(lambda: [w for w in windows(display, "^Korvalo$") if geometry(display, w)])
    return found[0] if found else None


def at_scale_one(display, folders):
    program = start(display, folders, 1)
    window = main_window(display)
    check(window is not None, "the main window is shown")
    if window is None:
        program.kill()
        return
    x, y, w, h = wait_for(lambda: (g := geometry(display, window)) and g[1] > 0 and g) or (0, 0, 0, 0)
    check((w, h) == (480, 640), f"480x640 with its soft keys (got {w}x{h})")
    check(y >= 10 and x >= 0, f"placed by the window manager with its title bar on the screen (at {x},{y})")
    check(x + w <= WIDTH and y + h <= HEIGHT, "inside the screen")

    display.run("xdotool", "windowactivate", "--sync", str(window))
    display.run("xdotool", "key", "ctrl+a")
    about = wait_for(lambda: windows(display, "^About Korvalo$"))
    check(bool(about), "Ctrl+A opens the About box")
    if about:
        check(geometry(display, about[0]) == geometry(display, window), "the About box covers the main window")
        display.run("xdotool", "key", "Escape")
        check(wait_for(lambda: not windows(display, "^About Korvalo$")), "Escape closes it")

    display.run("xdotool", "windowsize", str(window), "700", "450")
    check(wait_for(lambda: geometry(display, window)[2:] == (700, 450)), "the window takes the size it is given")
    time.sleep(0.5)
    width, height, pixel = screenshot(display, window, os.path.join(folders["root"], "resized.png"))
    # The list's frame is a grey line 50 pixels from the top and ends 50 pixels above the soft keys;
    # at the far right of the wider window it is there, as it would not be at its old width.
    grey = [y for y in range(40, height) if pixel(width - 2, y) not in (b"\xff\xff\xff", b"\x00\x00\x00")]
    check(bool(grey) and grey[0] == 50, f"the list follows the window to its new width (frame at {grey[:1]})")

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
    # The status line, "fix not available" in red, lies 30 to 50 units from the top: 60 to 100 pixels.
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
    display.run("xdotool", "key", "--window", str(window), "ctrl+q")
    try:
        program.wait(15)
    except subprocess.TimeoutExpired:
        program.kill()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix="korvalo-x11-")
    folders = {name: os.path.join(root, name) for name in ("config", "runtime", "source", "destination")}
    for path in folders.values():
        os.makedirs(path, mode=0o700)
    folders["root"] = root
    try:
        # Each run on a server and a window manager of its own.
        for run in (at_scale_one, at_scale_two):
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
