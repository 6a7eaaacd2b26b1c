"""list_tests.py OUTPUT [--label NAME] [--except FILE] [--serial] COMMAND...: writes the cases of
a GoogleTest program as ctest tests, labelled with the folder of their source and NAME, leaving out
the cases that FILE names (one name or pattern a line, # for comments); --serial runs each case
with nothing else beside it."""

import json
import os
import subprocess
import sys
from pathlib import Path


def main():
    output, command = Path(sys.argv[1]), sys.argv[2:]
    labels, left_out = [], []
    if command[:1] == ["--label"]:
        labels, command = [command[1]], command[2:]
    if command[:1] == ["--except"]:
        lines = Path(command[1]).read_text().splitlines()
        left_out = [line for line in lines if line.strip() and not line.startswith("#")]
        command = command[2:]
    serial = command[:1] == ["--serial"]
    if serial:
        command = command[1:]
    listing = output.with_suffix(".json")
    # Relative, which a program for Windows under wine reads as well.
    options = [f"--gtest_output=json:{os.path.relpath(listing)}"]
    if left_out:
        options.append(f"--gtest_filter=-{':'.join(left_out)}")
    subprocess.run([*command, "--gtest_list_tests", *options], check=True, stdout=subprocess.DEVNULL)

    lines = []
    for suite in json.loads(listing.read_text(errors="replace"))["testsuites"]:
        for case in suite["testsuite"]:
            name = f"{suite['name']}.{case['name']}"
            words = " ".join(f"[=[{word}]=]" for word in [name, *command, f"--gtest_filter={name}"])
            lines.append(f"add_test({words})")
            lines.append(f"set_tests_properties([=[{name}]=] PROPERTIES "
                         f"LABELS \"{';'.join([Path(case['file']).parent.name, *labels])}\""
                         f"{' RUN_SERIAL TRUE' if serial else ''})")
    output.write_text("\n".join(lines) + "\n")


main()
