"""whole_setup.py REPOSITORY LINUX_BUILD HOST LLVM_ROOT RUNNER WINDOWS_KSBUILD: packs the
sample game's dump and runs the whole setup over it twice, each in a Kestrel folder of its own: once
with the Linux build's ksbuild and host, once with the Windows ksbuild under RUNNER, with the
Windows host of the folder HOST prebuilt and LLVM_ROOT as its toolchain folder. Both must say the
same nine step lines (but for the one failure of the host's check that wine causes, see below), the
second, when its check passed, must say how to start the game in cmd, and the game.dll of the second
must export what the game.so of the first exports. The Linux ksbuild then makes the Windows game
library as well, from the same lifted code (as the sample is played under wine), and its game.dll
must export the same. The folders' names hold letters that no single one of Windows's older code
pages has."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from same_steps import kestrel_folder  # noqa: E402

HOST = ["kestrel-game.exe", "ks_glslang.dll", "game_shim_eh.o", "libucrtbase.a",
        "libopus-0.dll"]


def run(command, allowed=(0,), **options):
    done = subprocess.run([str(word) for word in command], capture_output=True, text=True,
                          **options)
    if done.returncode not in allowed:
        sys.exit(f"{' '.join(map(str, command))} ended with {done.returncode}:\n"
                 f"{done.stdout}{done.stderr}")
    return done.stdout


def prebuilt_folder(folder, host):
    """The host's files, under a manifest that names no sources, so that it stands for any."""
    folder.mkdir(parents=True)
    for name in HOST:
        (folder / name).symlink_to(host / name)
    manifest = {"sources": hashlib.sha256().hexdigest(), "source_files": [], "files": HOST}
    (folder / "manifest.json").write_text(json.dumps(manifest))


def windows_kestrel_folder(repository, folder, host):
    kestrel_folder(repository, folder)
    prebuilt_folder(folder / "prebuilt", host)


def zone_folder(folder):
    """The zones for the host's check of the time zones: the one that wine's clock keeps (this
    machine's, UTC here), and the machine's zone files."""
    folder.mkdir()
    (folder / "zone1970.tab").write_text("XX\t+0000+00000\tEtc/UTC\n")
    for name in ("Etc", "Asia"):
        (folder / name).symlink_to(Path("/usr/share/zoneinfo") / name)
    return folder


def step_lines(output):
    lines = [re.sub(r"ok  \S+$", "ok", line) for line in output.splitlines()
             if line.startswith("[")]
    ended = any(line.startswith("setup: ") and line.endswith(" this run")
                for line in output.splitlines())
    if ended == any(line.endswith(": FAILED") for line in lines):
        sys.exit(f"the setup said the wrong end:\n{output}")
    return lines


def linux_exports(llvm, library):
    return set(run([llvm / "llvm-nm", "--dynamic", "--defined-only", "--just-symbol-name",
                    library]).split())


def windows_exports(llvm, library):
    return set(re.findall(r"^\s*Name: (\S+)$", run([llvm / "llvm-readobj", "--coff-exports",
                                                    library]), re.MULTILINE))


def main():
    repository, linux, host, llvm_root = map(Path, sys.argv[1:5])
    windows_ksbuild = sys.argv[5:]
    llvm = repository / "deps/llvm/bin"
    with tempfile.TemporaryDirectory(dir=Path.cwd(), prefix="whole setup Caf\u00e9 \u65e5\u672c ") as work:
        work = Path(work)
        environment = dict(os.environ, KESTREL_BUILD=str(linux))
        run([repository / "sample/game/pack", work / "sample"], env=environment)
        dump = work / "sample/dump"
        options = ["setup", "--dump", dump, "--accept-modified", "--repo"]

        run([repository / "scripts/make-workspace", work / "linux"], env=environment)
        expected = step_lines(run([linux / "bin/ksbuild", *options, work / "linux"]))
        windows_kestrel_folder(repository, work / "windows", host)
        toolchain = {"LLVM_ROOT": "Z:" + str(llvm_root), "TZ": "UTC",
                     "KS_TZDIR": "Z:" + str(zone_folder(work / "zoneinfo"))}
        output = run([*windows_ksbuild, *options, work / "windows"],
                     env=dict(os.environ, **toolchain))
        lines = step_lines(output)
        if len(expected) != 2 * 9 or any(line.endswith("FAILED") for line in expected):
            sys.exit(f"the Linux build tool did not run every step: {expected}")
        if lines != expected:
            sys.exit(f"the step lines differ:\n{output}\nLinux:\n" + "\n".join(expected))
        start = r'cd /d "[^"]+\\build\\run" && set "KS_ROMFS=[^"]+\\targets\\romfs" && ' \
                r'set "KS_MODS=[^"]+" && \.\.\\kestrel-game\.exe "[^"]+\\exefs\\main\.elf"'
        if not re.search(f"^Start the game: {start}$", output, re.MULTILINE):
            sys.exit(f"the setup did not say how to start the game in cmd:\n{output}")

        exports = linux_exports(llvm, work / "linux/build/game.so")
        if "game_bind" not in exports:
            sys.exit(f"game.so exports no game_bind: {sorted(exports)}")
        libraries = {"ksbuild.exe setup": work / "windows/build/game.dll"}

        # The Linux build tool's game.dll, from the same lifted code, against the same host.
        for folder in ("prebuilt", "build/obj"):
            shutil.rmtree(work / "linux" / folder)
        prebuilt_folder(work / "linux/prebuilt", host)
        for command in ("compile", "link"):
            run([linux / "bin/ksbuild", command, "--target", "windows", "--repo", work / "linux"])
        libraries["ksbuild link --target windows"] = work / "linux/build/game.dll"

        for made_by, library in libraries.items():
            found = windows_exports(llvm, library)
            if found != exports:
                sys.exit(f"the game.dll of {made_by} exports other names than game.so: "
                         f"it lacks {sorted(exports - found)}, and has {sorted(found - exports)}")
    print(f"9 steps, {len(exports)} exports of game.so and of both game.dll")


main()
