"""words_beyond_code_page.py REPOSITORY LINUX_BUILD LLVM_ROOT RUNNER WINDOWS_KSBUILD: hands the
Windows ksbuild, under RUNNER, paths in a folder whose name holds letters that no single one of
Windows's older code pages has, as the words of fake-nso (its output and --extra), nso2elf,
mods-tree and mods-apply (all four words, and --ini=). Each command must find and write those very
files, and say and write what the Linux build's ksbuild says and writes for the same words."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

FOLDER = "\u00dc \u65e5\u672c"
MODS = {"\u00dcber mod/p.pchtxt": "// Speed\n@enabled\n0300 11223344\n",
        "\u65e5\u672c mod/p.pchtxt": "// Off\n@enabled\n0310 55\n"}
SETTINGS = "[mods]\n\u65e5\u672c mod = off\n"


def run(command, **options):
    done = subprocess.run([str(word) for word in command], capture_output=True,
                          stdin=subprocess.DEVNULL, **options)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{' '.join(map(str, command))} ended with {done.returncode}:\n"
                 f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done.stdout.decode()


def commands(tool, repository, folder, windows, **options):
    """The commands over `folder`, as `tool` is given them; what they say, then the files made."""
    prefix = "Z:" if windows else ""
    path = lambda name: prefix + str(folder / name)
    ini = f"--ini={path('mods.ini')}"
    said = [
        run([*tool, "fake-nso", path("main"), "20", "--extra", path("extra \u00e9.c"), "--repo",
             prefix + str(repository)], **options),
        run([*tool, "nso2elf", path("main"), path("main.elf")]),
        run([*tool, "mods-tree", path("mods"), path("main"), ini]),
        run([*tool, "mods-apply", path("mods"), path("main"), path("main.elf"),
             path("patched.elf"), ini]),
    ]
    # The lines that name a written file name it as the tool was given it.
    said = [text.replace(prefix + str(folder), "<folder>") for text in said]
    return said, {name: (folder / name).read_bytes() for name in ("main", "main.elf", "patched.elf")}


def lay_out(folder):
    folder.mkdir()
    (folder / "extra \u00e9.c").write_text("int extra_function(void) { return 2; }\n")
    (folder / "mods.ini").write_text(SETTINGS, encoding="utf-8")
    for name, text in MODS.items():
        (folder / "mods" / name).parent.mkdir(parents=True)
        (folder / "mods" / name).write_text(text, encoding="utf-8")


def main(repository, linux, llvm_root, runner, *windows_ksbuild):
    with tempfile.TemporaryDirectory(dir=Path.cwd(), prefix="words ") as work:
        ours, theirs = Path(work) / "linux" / FOLDER, Path(work) / "windows" / FOLDER
        for folder in (ours, theirs):
            folder.parent.mkdir()
            lay_out(folder)
        expected = commands([Path(linux) / "bin/ksbuild"], repository, ours, False)
        found = commands([runner, *windows_ksbuild], repository, theirs, True,
                         env=dict(os.environ, LLVM_ROOT="Z:" + llvm_root))
        if found[0] != expected[0]:
            sys.exit(f"ksbuild.exe said {found[0]}, not {expected[0]}")
        for name, data in expected[1].items():
            if found[1][name] != data:
                sys.exit(f"ksbuild.exe wrote another {name} than the Linux ksbuild")
        # The settings switched the second mod off, and the first one patched the file.
        if expected[1]["patched.elf"] == expected[1]["main.elf"] or \
                "\nmod\t\u65e5\u672c mod\t0\t" not in expected[0][2]:
            sys.exit(f"the mods or their settings did nothing: {expected[0]}")
    print("ksbuild.exe found and wrote the files that the words name")


if __name__ == "__main__":
    main(*sys.argv[1:])
