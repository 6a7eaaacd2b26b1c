"""list_tests.py OUTPUT [--label NAME] [--serial] COMMAND...: writes the cases of a GoogleTest
program as ctest tests, labelled with the folder of their source and NAME; --serial runs each case
with nothing else beside it."""

import json
import subprocess
import sys
from pathlib import Path


def main():
    output, command = Path(sys.argv[1]), sys.argv[2:]
    labels = []
    if command[:1] == ["--label"]:
        labels, command = [command[1]], command[2:]
    serial = command[:1] == ["--serial"]
    if serial:
        command = command[1:]
    listing = output.with_suffix(".json")
    subprocess.run([*command, "--gtest_list_tests", f"--gtest_output=json:{listing}"],
                   check=True, stdout=subprocess.DEVNULL)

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
