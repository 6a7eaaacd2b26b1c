"""build_and_play.py RELEASE LINUX_BUILD UNIX_LLVM: the Windows release as a player unpacks it,
with the sample's dump beside it, under wine on the display that DISPLAY names. The launcher builds
the sample with its ksbuild.exe in the headless prepare mode, UNIX_LLVM's stand-ins for the LLVM
tools taking a Windows toolchain's place; every step but the last must end well, and the last, the
host's self-test, may fail only on the time zones, which wine cannot serve without the system's
ICU. The build is then marked done as that step would have, and the launcher, started with
--play, must start the game: the game maps its image, and its window counts frames."""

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
steps_before_the_check = ["deps", "verify", "convert", "mods", "tables", "lift", "compile", "link"]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def fail(text):
    sys.exit(f"build_and_play: {text}")


def zone_folder(folder):
    """The zone that wine's clock keeps (the machine's, UTC here), and the machine's zone files."""
    folder.mkdir()
    (folder / "zone1970.tab").write_text("XX\t+0000+00000\tEtc/UTC\n")
    for name in ("Etc", "Asia"):
        (folder / name).symlink_to(Path("/usr/share/zoneinfo") / name)
    return folder


def only_the_time_zones_failed(log):
    return ("image mapped" in log and "SDK self-test: 1 failure(s)" in log and
            re.search(r"^  time zone: Etc/UTC: \d+ differences", log, re.MULTILINE))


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
                        "TZDIR": windows_path(zone_folder(scratch / "zoneinfo"))}
        launcher = [software_gpu, wine_run, work / "build/kestrel-launcher.exe"]

        prepared = subprocess.run([*launcher, "--prepare", "--dump", windows_path(work / "dump"),
                                   "--accept-modified"], cwd=work, env=environment,
                                  capture_output=True, text=True, timeout=900)
        labels = re.findall(r"^progress [0-9.]+ (.*)$", prepared.stdout, re.MULTILINE)
        if "Compiling" not in labels or labels[-1] not in ("Self-testing", "Ready to play"):
            fail(f"the prepare mode did not build (exit {prepared.returncode}):\n"
                 f"{prepared.stdout}{prepared.stderr}")
        state = (work / "build/setup_state.json").read_text()
        missing = [step for step in steps_before_the_check if f'"{step}"' not in state]
        if missing or not (work / "build/game.dll").is_file():
            fail(f"setup did not finish {missing}: {state}")
        if prepared.returncode != 0:
            check = (work / "build/logs/check.log").read_text(errors="replace")
            if not only_the_time_zones_failed(check):
                fail(f"the host's self-test failed for another reason than the ICU:\n{check}")
            (work / "build/built_version").write_text("v0.4.0")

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
