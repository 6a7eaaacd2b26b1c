"""raw_lines.py RUNNER KSBUILD: runs the Windows ksbuild under RUNNER and reads the bytes of what
it writes, untranslated: its lines end in a bare line feed on standard output and standard error
alike, as on Linux, and names beyond ASCII in the folders it lists come through whole."""

import hashlib
import subprocess
import sys
import tempfile
from pathlib import Path


def run(runner, ksbuild, *words):
    done = subprocess.run([runner, ksbuild, *words], capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


def main(runner, ksbuild):
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        file = Path(folder) / "lines.bin"
        file.write_bytes(b"one\ntwo\r\n")
        digest = hashlib.sha256(file.read_bytes()).hexdigest()
        status, out, err = run(runner, ksbuild, "sha256", str(file))
        if status != 0 or out != f"{digest}\n".encode() or err:
            faults.append(f"sha256: status {status}, out {out!r}, err {err!r}")

        status, out, err = run(runner, ksbuild, "sha256", str(file), "--program")
        if status != 1 or out or err != b"ksbuild: --program needs a number\n":
            faults.append(f"refusal: status {status}, out {out!r}, err {err!r}")

        # A report goes through the output buffer.
        status, out, err = run(runner, ksbuild, "mods-tree", str(Path(folder) / "no mods"))
        if status != 0 or out != b"state\tnone\t\n" or err:
            faults.append(f"mods-tree: status {status}, out {out!r}, err {err!r}")

        # Mods whose folders' names go beyond ASCII are found, in order of their names, case aside.
        mods = Path(folder) / "mods"
        for name in ("\u00dcnicode mod", "B mod", "a mod"):
            (mods / name).mkdir(parents=True)
        status, out, err = run(runner, ksbuild, "mods-tree", str(mods))
        expected = "".join(f"mod\t{name}\t1\t{name}\tno patch files and no romfs\t\n"
                           for name in ("a mod", "B mod", "\u00dcnicode mod"))
        if status != 0 or out.decode() != expected + "state\tnone\t\n" or err:
            faults.append(f"mods-tree {mods}: status {status}, out {out!r}, err {err!r}")
    if faults:
        sys.exit("\n".join(faults))


if __name__ == "__main__":
    main(*sys.argv[1:])
