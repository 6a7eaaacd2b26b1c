"""build_and_play.py RELEASE LINUX_BUILD UNIX_LLVM: the Windows release as a player unpacks it,
with the sample's dump beside it, under wine on the display that DISPLAY names. The launcher builds
the sample with its ksbuild.exe in the headless prepare mode, UNIX_LLVM's stand-ins for the LLVM
tools taking a Windows toolchain's place; every step must end well, the last, the host's
self-test, among them, and the launcher marks the build done. Started with --play, it must then
start the game: the game maps its image, and its window counts frames."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

repo = Path(__file__).resolve().parents[4]
wine_run = repo / "scripts/wine-run"
software_gpu = repo / "scripts/software-gpu"
steps = ["deps", "verify", "convert", "mods", "tables", "lift", "compile", "link", "check"]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def fail(text):
    sys.exit(f"build_and_play: {text}")


def zone_folder(folder):
    """The machine's zone files of Asia: the host's self-test loads Tokyo's rules by its IANA name,
    which without the system's ICU (wine has none) only a file of that name gives."""
    folder.mkdir()
    (folder / "Asia").symlink_to(Path("/usr/share/zoneinfo/Asia"))
    return folder


def window_titles(environment):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                           env=environment, capture_output=True, text=True).stdout.split()
    return [subprocess.run(["xdotool", "getwindowname", window], env=environment,
                           capture_output=True, text=True).stdout.strip() for window in found]


def main():
    release, linux, llvm = map(Path, sys.argv[1:4])
    with tempfile.TemporaryDirectory(prefix="kstest_wine_launcher_") as scratch:
        scratch = Path(scratch)
        work = scratch / "Kestrel"
        shutil.copytree(release, work, symlinks=True)
        subprocess.run([repo / "sample/game/pack", scratch / "sample"], check=True,
                       env=dict(os.environ, KESTREL_BUILD=str(linux)), capture_output=True)
        shutil.move(scratch / "sample/dump", work / "dump")
        (work / "config").mkdir(exist_ok=True)
        (work / "config/mods.ini").write_text("[mods]\nwide-paddle = off\npolar-night = off\n")
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith(("KS_", "SDL_"))}
        environment |= {"LLVM_ROOT": windows_path(llvm), "TZ": "UTC",
                        "KS_TZDIR": windows_path(zone_folder(scratch / "zoneinfo"))}
        launcher = [software_gpu, wine_run, work / "build/kestrel-launcher.exe"]

        prepared = subprocess.run([*launcher, "--prepare", "--dump", windows_path(work / "dump"),
                                   "--accept-modified"], cwd=work, env=environment,
                                  capture_output=True, text=True, timeout=900)
        labels = re.findall(r"^progress [0-9.]+ (.*)$", prepared.stdout, re.MULTILINE)
        if prepared.returncode != 0 or "Compiling" not in labels or labels[-1] != "Ready to play":
            check = work / "build/logs/check.log"
            fail(f"the prepare mode did not build (exit {prepared.returncode}):\n"
                 f"{prepared.stdout}{prepared.stderr}\n"
                 f"{check.read_text(errors='replace') if check.exists() else ''}")
        state = (work / "build/setup_state.json").read_text()
        missing = [step for step in steps if f'"{step}"' not in state]
        if missing or not (work / "build/game.dll").is_file():
            fail(f"setup did not finish {missing}: {state}")
        if not (work / "build/built_version").is_file():
            fail("the launcher did not mark the build done")

        game = subprocess.Popen([*launcher, "--play"], cwd=work, env=environment,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log = work / "build/run/kestrel-game.log"
        try:
            deadline = time.monotonic() + 300
            while time.monotonic() < deadline:
                titles = window_titles(environment)
                if any(re.fullmatch(r"Kestrel - \d+ fps", title) for title in titles):
                    break
                if game.poll() is not None:
                    fail(f"the launcher ended with {game.returncode} before the game showed")
                time.sleep(2)
            else:
                fail(f"no game window counts frames: {titles}")
            played = log.read_text(errors="replace") if log.exists() else ""
            if "image mapped at" not in played:
                fail(f"the game's log says no image was mapped:\n{played}")
        finally:
            subprocess.run(["wineserver", "-k"], env=environment)
            game.wait(timeout=60)
    print("the launcher under wine built the sample with ksbuild.exe and started it")


main()
