"""same_words.py REPOSITORY LINUX_SPIRV_OF RUNNER WINDOWS_SPIRV_OF: compiles the renderer's whole
shaders, which its sources carry as raw string literals, and the launcher's shader files, once with
the Linux build's shader compiler library and once with the Windows build's under RUNNER, and fails
unless both make the same words for every shader."""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

VERTEX, FRAGMENT, COMPUTE = 0, 1, 5


def stage_of(text):
    if "local_size_x" in text:
        return COMPUTE
    return VERTEX if "gl_Position" in text else FRAGMENT


# A shader without a version line is its file's declaration blocks followed by its main part.
def shaders(repository):
    found = []
    for source in sorted((repository / "runtime/gfx/vulkan").rglob("*.cpp")):
        literals = [match.group(2) for match in
                    re.finditer(r'R"(\w*)\((.*?)\)\1"', source.read_text(), re.S)]
        blocks = "".join(text for text in literals if "void main" not in text)
        mains = [text for text in literals if "void main" in text]
        for number, text in enumerate(mains):
            whole = text if "#version" in text else blocks + text
            found.append((f"{source.stem}_{number}", stage_of(text), whole))
    for name, stage in (("ui.vert", VERTEX), ("ui.frag", FRAGMENT)):
        found.append((name, stage, (repository / "launcher/render/shaders" / name).read_text()))
    return found


def words_of(command, folder, jobs):
    folder.mkdir()
    run = subprocess.run([*command, str(folder), *jobs], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{' '.join(command)} ended with {run.returncode}:\n{run.stdout}{run.stderr}")
    return {path.name: path.read_bytes() for path in folder.iterdir()}


def main():
    repository, linux = Path(sys.argv[1]), Path(sys.argv[2])
    windows = sys.argv[3:]
    if not linux.is_file():
        sys.exit(f"{linux} is missing: build the Linux programs first (make programs)")
    found = shaders(repository)
    if len(found) < 8:
        sys.exit(f"only {len(found)} shaders found in the renderer's sources")
    with tempfile.TemporaryDirectory(dir=Path.cwd()) as work:
        work = Path(work)
        jobs = []
        for name, stage, text in found:
            (work / name).write_text(text)
            jobs.append(f"{stage}:{work / name}")
        expected = words_of([str(linux)], work / "linux", jobs)
        made = words_of(windows, work / "windows", jobs)
    different = [name for name in sorted(expected) if made.get(name) != expected[name]]
    if len(expected) != len(found) or different or set(made) != set(expected):
        sys.exit(f"the Windows library's words differ for {different or sorted(set(made) ^ set(expected))}")
    print(f"{len(found)} shaders, the same {sum(map(len, expected.values())) // 4} words")


main()
