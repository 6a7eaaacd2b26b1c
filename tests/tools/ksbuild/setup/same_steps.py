"""same_steps.py REPOSITORY LINUX_BUILD RUNNER WINDOWS_KSBUILD: packs the sample game's dump, runs
the setup steps before the compile over it once with the Linux build's ksbuild and once with the
Windows one under RUNNER, each in a Kestrel folder of its own, and fails unless both say the same
step lines and write the same files: the game's files in targets, the tables in runtime/gen and
the lifted C in build/gen_eh. The folders' names hold letters that no single one of Windows's
older code pages has."""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

STEPS = ["verify", "convert", "mods", "tables", "lift"]
WRITTEN = ["targets", "runtime/gen", "build/gen_eh"]


def kestrel_folder(repository, folder):
    (folder / "runtime").mkdir(parents=True)
    for name in ("base", "games"):
        (folder / name).symlink_to(repository / name)
    for entry in (repository / "runtime").iterdir():
        if entry.name != "gen":
            (folder / "runtime" / entry.name).symlink_to(entry)


def run_steps(command, repository, folder, dump):
    kestrel_folder(repository, folder)
    lines = []
    for step in STEPS:
        run = subprocess.run([*command, "setup", "--repo", str(folder), "--dump", str(dump),
                              "--accept-modified", "--only", step], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"{' '.join(command)} setup --only {step} ended with {run.returncode}:\n"
                     f"{run.stdout}{run.stderr}")
        lines += [re.sub(r"ok  \S+$", "ok", line) for line in run.stdout.splitlines()
                  if line.startswith("[")]
    files = {}
    for place in WRITTEN:
        for path in sorted((folder / place).rglob("*")):
            if path.is_file():
                files[path.relative_to(folder).as_posix()] = path.read_bytes()
    return lines, files


def main():
    repository, linux = Path(sys.argv[1]), Path(sys.argv[2])
    windows = sys.argv[3:]
    for program in ("ksbuild", "sample-elf2nso", "sample-game-assets"):
        if not (linux / "bin" / program).is_file():
            sys.exit(f"{linux / 'bin' / program} is missing: run make windows")
    with tempfile.TemporaryDirectory(dir=Path.cwd(), prefix="Caf\u00e9 \u65e5\u672c ") as work:
        work = Path(work)
        environment = dict(os.environ, KESTREL_BUILD=str(linux))
        subprocess.run([repository / "sample/game/pack", work / "sample"], env=environment,
                       check=True, stdout=subprocess.DEVNULL)
        dump = work / "sample/dump"
        expected_lines, expected = run_steps([str(linux / "bin/ksbuild")], repository,
                                             work / "linux", dump)
        lines, written = run_steps(windows, repository, work / "windows", dump)
    if lines != expected_lines:
        sys.exit("the step lines differ:\n" + "\n".join(lines) + "\nLinux:\n" +
                 "\n".join(expected_lines))
    if len(expected_lines) != 2 * len(STEPS) or not any(n.startswith("build/gen_eh/c_")
                                                        for n in expected):
        sys.exit(f"the Linux build tool did not run every step: {expected_lines}")
    different = sorted(name for name in set(expected) | set(written)
                       if expected.get(name) != written.get(name))
    if different:
        sys.exit(f"the Windows build tool wrote other files: {different}")
    print(f"{len(STEPS)} steps, the same {len(expected)} files")


if __name__ == "__main__":
    main()
