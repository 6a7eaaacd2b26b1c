"""own_windows_host.py REPOSITORY LINUX_BUILD CMAKE_HOST LLVM_ROOT RUNNER WINDOWS_KSBUILD: the build
tool's own build of the Windows host, small: `ksbuild runtime --target windows` over a repository
whose host is one source that needs the C++ library's threads, mutexes and thread-local destructors,
with the host's own storage of thread_local variables, beside the real shader compiler library.
Built twice, by the Linux ksbuild (with the repository's LLVM) and by WINDOWS_KSBUILD under RUNNER
(with LLVM_ROOT), each program must run under RUNNER and say what the source computes, every time
of several runs. The shader compiler libraries made so, and the one of the CMake build in
CMAKE_HOST, must export their two functions and nothing else, with ordinals 1 and 2 in that order.
The objects are made in the repository's build/obj_runtime_windows. For ksbuild.exe the C run
time's import library lies in a folder whose name the code page cannot spell.

own_windows_host.py --whole REPOSITORY LINUX_BUILD OUT: the real one, into OUT (the repository's
sources, in a scratch repository of its own, so that its objects stay out of the checkout)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# What the small build takes from the repository: the game's shim with the headers of lifted code
# that it includes, the program's main, resources and module definition, the shader compiler library
# with the header of stages that it includes, and the host's own storage of thread_local variables
# with the headers it includes (without it a thread's copies may be freed before their destructors
# run, and the probe's objects are found damaged now and then).
COPIED = ["games/orrin/lifter/sdklift_install.txt", "games/orrin/runtime", "runtime/*.h",
          "runtime/ks_main.c",
          "runtime/lifted/*.h", "runtime/win32/kestrel-game.rc",
          "runtime/boot/windows/kestrel-game.def", "runtime/shader_compiler",
          "runtime/gfx/shader/stage.h", "runtime/platform/windows/thread_local_storage.cpp",
          "runtime/platform/windows/win32.h", "base/*.h", "base/windows/*.h"]
OBJECTS = ["game.def", "host_objects.rsp", "inc/sdklift_install.h", "kestrel-game.res",
           "ks_main.obj", "libgame.dll.a", "runtime-platform-windows-thread_local_storage.obj",
           "runtime-probe-threads_probe.obj"]
EXPORTS = [(1, "ks_glsl_to_spirv"), (2, "ks_spirv_free")]


def run(command, **options):
    done = subprocess.run([str(word) for word in command], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, **options)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} ended with {done.returncode}:\n"
                 f"{done.stdout[-6000:]}{done.stderr[-3000:]}")
    return done.stdout


def build_host(ksbuild, scratch, out, **options):
    return run([*ksbuild, "runtime", "--target", "windows", "--repo", scratch, "--out", out],
               **options)


def exports_of(repository, library):
    text = run([repository / "deps/llvm/bin/llvm-readobj", "--coff-exports", library])
    return [(int(ordinal), name) for ordinal, name in
            re.findall(r"Ordinal: (\d+)\n\s*Name: (\S+)", text)]


def small_repository(repository, scratch):
    for pattern in COPIED:
        for source in repository.glob(pattern):
            copy = scratch / source.relative_to(repository)
            copy.parent.mkdir(parents=True, exist_ok=True)
            (shutil.copytree if source.is_dir() else shutil.copyfile)(source, copy)
    (scratch / "runtime/probe").mkdir()
    shutil.copyfile(Path(__file__).parent / "testdata/threads_probe.cpp",
                    scratch / "runtime/probe/threads_probe.cpp")
    # All of the dependencies but the compiler, which each build tool is given through LLVM_ROOT:
    # it would take the repository's deps/llvm first.
    (scratch / "deps").mkdir()
    for entry in (repository / "deps").iterdir():
        if entry.name != "llvm":
            (scratch / "deps" / entry.name).symlink_to(entry)


def check_build(said, objects):
    lines = said.splitlines()
    if not re.fullmatch(r"host: 3 files compiled in \d+s, 0 failed", lines[0]) or \
            lines[1:3] != ["kestrel-game.exe: link exit 0", "ks_glslang.dll: exit 0"]:
        sys.exit("the build said other lines:\n" + said)
    made = sorted(path.relative_to(objects).as_posix() for path in objects.rglob("*")
                  if path.is_file())
    if made != OBJECTS:
        sys.exit(f"the object folder {objects} holds {made}, not {OBJECTS}")
    shutil.rmtree(objects)


def small(repository, linux, cmake_host, llvm_root, runner, windows_ksbuild):
    with tempfile.TemporaryDirectory(dir=Path.cwd(), prefix="own windows host ") as work:
        scratch = Path(work) / "repo"
        small_repository(repository, scratch)
        hosts = {"ksbuild": Path(work) / "host", "ksbuild.exe": Path(work) / "host of ksbuild.exe"}
        check_build(build_host([linux / "bin/ksbuild"], scratch, hosts["ksbuild"],
                               env=dict(os.environ, LLVM_ROOT=str(repository / "deps/llvm"))),
                    scratch / "build/obj_runtime_windows")
        # For ksbuild.exe clang finds the C run time's import library first in a folder whose name
        # the code page cannot spell (COMPILER_PATH is searched before clang's own folders): a
        # stand-in that only the copy can have come from, as no program is linked against it here.
        c_runtime = Path(work) / "C run time \u00dc \u65e5\u672c"
        c_runtime.mkdir()
        (c_runtime / "libucrtbase.a").write_bytes(b"!<arch>\n")
        check_build(build_host([runner, *windows_ksbuild], "Z:" + str(scratch),
                               "Z:" + str(hosts["ksbuild.exe"]),
                               env=dict(os.environ, LLVM_ROOT="Z:" + str(llvm_root),
                                        COMPILER_PATH=str(c_runtime))),
                    scratch / "build/obj_runtime_windows")
        if (hosts["ksbuild.exe"] / "libucrtbase.a").read_bytes() != \
                (c_runtime / "libucrtbase.a").read_bytes():
            sys.exit(f"ksbuild.exe did not copy the libucrtbase.a of {c_runtime}")

        # A destructor that finds its object freed shows in a few runs of a hundred.
        for made_by, host in hosts.items():
            for _ in range(8):
                printed = run([runner, host / "kestrel-game.exe"])
                if printed != "10 4 4\n":
                    sys.exit(f"the program built by {made_by} printed {printed!r}, not '10 4 4'")
        for made_by, host in dict(hosts, CMake=cmake_host).items():
            found = exports_of(repository, host / "ks_glslang.dll")
            if found != EXPORTS:
                sys.exit(f"the ks_glslang.dll of {made_by} exports {found}, not {EXPORTS}")
    print("both programs ran with their threads; the three ks_glslang.dll export their two "
          "functions")


def whole(repository, linux, out):
    with tempfile.TemporaryDirectory(dir=Path.cwd(), prefix="own windows host ") as work:
        scratch = Path(work)
        for name in ("base", "runtime", "games"):
            (scratch / name).symlink_to(repository / name)
        (scratch / "deps").symlink_to(repository / "deps")
        print(build_host([linux / "bin/ksbuild"], scratch, out), end="")


if sys.argv[1] == "--whole":
    whole(*map(Path, sys.argv[2:5]))
else:
    small(*map(Path, sys.argv[1:5]), sys.argv[5], sys.argv[6:])
