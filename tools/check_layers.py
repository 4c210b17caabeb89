#!/usr/bin/env python3
"""Fails when an #include in src/ runs against the launcher's layers.

The arrows run one way, from the top down:

    launch/run          the process entry and the run
    locate, activate    the parts the run calls (neither includes the other)
    diag                the debug log
    launch              the shared vocabulary and the command line
    platform            the one interface to the system, and its Win32 side

A file may include headers of its own folder and of the layers below it.
Prints each include that does not, and exits 1 when there is any.
"""
import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"
RANK = {"platform": 0, "launch": 1, "diag": 2, "locate": 3, "activate": 3, "launch/run": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(path):
    """The layer of a path below src/: its folder, as RANK names it."""
    folder = str(Path(path).parent)
    if folder not in RANK:
        raise SystemExit("check_layers: %s lies in no known layer" % path)
    return folder


def main():
    faults = []
    for source in sorted(SRC.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        mine = layer(source.relative_to(SRC))
        for included in INCLUDE.findall(source.read_text()):
            theirs = layer(included)
            if theirs != mine and RANK[theirs] >= RANK[mine]:
                faults.append("%s: includes %s (%s may not include %s)"
                              % (source.relative_to(SRC.parent), included, mine, theirs))
    for fault in faults:
        print(fault)
    print("check_layers: %d include(s) against the layers" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
