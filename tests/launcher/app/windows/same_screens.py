"""same_screens.py LINUX_LAUNCHER WINDOWS_LAUNCHER FONTS: draws each of the launcher's five screens
with the Linux program and with the Windows program under wine, on a display of its own and on the
software Vulkan, and requires the same pictures of both. Each picture must show its own screen:
one that is blank, or that shows another screen's picture, fails too."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

screens = ["title", "setup", "build", "settings", "mods"]
# The footers name the free space of the disk, which may change between the two pictures.
most_different = 0.01
repo = Path(__file__).resolve().parents[4]
software_gpu = repo / "scripts/software-gpu"
wine_run = repo / "scripts/wine-run"


def pixels(path):
    """The rows of an 8-bit RGBA PNG without interlacing, as stb writes it: width, height, bytes."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG file")
    position, packed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 6):
                raise ValueError(f"{path} is not 8-bit RGBA")
        elif kind == b"IDAT":
            packed += body
        position += 12 + length
    raw, stride = zlib.decompress(packed), width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, corner = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + near) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, b"".join(rows)


def differing(first, second):
    """The share of the pixels in which two pictures of one size differ."""
    (width, height, a), (_, _, b) = first, second
    if a == b:
        return 0.0
    count = sum(x != y for x, y in zip(memoryview(a).cast("I"), memoryview(b).cast("I")))
    return count / (width * height)


def shown(picture):
    """The share of the pixels that differ from the top left one, the background."""
    width, height, data = picture
    words = memoryview(data).cast("I")
    return (len(words) - words.tolist().count(words[0])) / (width * height)


def start_display(folder):
    display_file = folder / "display"
    with open(display_file, "w") as written:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(written.fileno()), "-nolisten", "tcp", "-screen", "0", "1600x1000x24"],
                                  pass_fds=[written.fileno()], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    for _ in range(1000):
        text = display_file.read_text()
        if text.endswith("\n"):
            return server, ":" + text.strip()
        subprocess.run(["sleep", "0.01"])
    server.kill()
    raise RuntimeError("Xvfb did not start")


def wine_prefix():
    """A wine prefix of the test's own. Wine's server of a prefix keeps the display that its first
    program met, and the other tests under wine have none."""
    cache = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "kestrel/windows"
    return cache / "wine-prefix-screens"


def end_wine(environment, how):
    """Ends wine's server of the prefix ("-k") or waits for its end ("-w"). A server left from an
    earlier run keeps that run's display, which is gone."""
    subprocess.run(["wineserver", how], env=environment, capture_output=True, timeout=60)


def main():
    linux_launcher, windows_launcher, fonts = map(Path, sys.argv[1:4])
    passed, failed = 0, 0
    with tempfile.TemporaryDirectory(prefix="kstest_screens_") as scratch:
        scratch = Path(scratch)
        # A Kestrel folder of its own, which both programs find above the build folder they lie in.
        work = scratch / "kestrel"
        (work / "build").mkdir(parents=True)
        (work / "config").mkdir()
        shutil.copytree(fonts, work / "launcher/ui/fonts")
        shutil.copy2(linux_launcher, work / "build/kestrel-launcher")
        shutil.copy2(windows_launcher, work / "build/kestrel-launcher.exe")
        server, display = start_display(scratch)
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith(("KS_", "SDL_"))} | {"WINEPREFIX": str(wine_prefix())}
        end_wine(environment, "-k")
        try:
            pictures = {}
            for screen in screens:
                linux_shot, windows_shot = scratch / f"linux-{screen}.png", scratch / f"windows-{screen}.png"
                runs = [
                    ([str(software_gpu), str(work / "build/kestrel-launcher")],
                     {"SDL_VIDEO_DRIVER": "offscreen", "KS_SHOT": str(linux_shot)}),
                    ([str(software_gpu), str(wine_run), str(work / "build/kestrel-launcher.exe")],
                     {"DISPLAY": display, "KS_SHOT": "Z:" + str(windows_shot).replace("/", "\\")}),
                ]
                for command, switches in runs:
                    done = subprocess.run(command, cwd=work, env=environment | switches |
                                          {"KS_SCREEN": screen}, capture_output=True, text=True,
                                          timeout=180)
                    if done.returncode != 0:
                        print(f"{screen}: {command[-1]} ended with {done.returncode}:\n{done.stderr}")
                windows = pixels(windows_shot) if windows_shot.exists() else None
                same_file = windows is not None and linux_shot.exists() and \
                    linux_shot.read_bytes() == windows_shot.read_bytes()
                linux = windows if same_file else pixels(linux_shot) if linux_shot.exists() else None
                pictures[screen] = [linux, windows]
            for screen, (linux, windows) in pictures.items():
                problems = []
                if linux is None or windows is None:
                    problems.append("a picture is missing")
                elif linux[:2] != windows[:2]:
                    problems.append(f"sizes {linux[:2]} and {windows[:2]}")
                else:
                    share = differing(linux, windows)
                    if share > most_different:
                        problems.append(f"{share:.2%} of the pixels differ")
                    if shown(windows) < 0.001:
                        problems.append("the Windows picture is blank")
                    others = [other for other, (_, picture) in pictures.items()
                              if other != screen and picture is not None and picture[:2] == windows[:2]
                              and differing(picture, windows) < most_different]
                    if others:
                        problems.append(f"the Windows picture is that of {', '.join(others)}")
                if problems:
                    failed += 1
                    print(f"{screen}: {'; '.join(problems)}")
                else:
                    passed += 1
                    print(f"{screen}: the same on Windows")
        finally:
            end_wine(environment, "-w")
            server.terminate()
            server.wait()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


sys.exit(main())
