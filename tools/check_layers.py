#!/usr/bin/env python3
"""Fails when an #include in src/ runs against the launcher's layers.

Each folder below src/ is one layer, and the arrows run one way, from the
top down:

    run                         the process entry, the run, the gathering
    launch, locate, activate    the parts the run calls (none includes another)
    diag                        the debug log
    common                      the vocabulary every part uses
    platform                    the one interface to the system, and its Win32 side

A file may include headers of its own folder and of the folders ranked
below it. Prints each include that does not, as file:line, and exits 1 when
there is any. An argument names another tree to check in place of src/.
"""
import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"
RANK = {"platform": 0, "common": 1, "diag": 2, "launch": 3, "locate": 3, "activate": 3, "run": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path, where):
    """The layer of a path below src/: its folder, which must be one of RANK's."""
    folder = Path(path).parent
    if len(folder.parts) != 1 or folder.parts[0] not in RANK:
        raise SystemExit("%s: %s lies in no layer of check_layers" % (where, path))
    return folder.parts[0]


def faults_in(src, source):
    """Each include of one source file below src that runs against the layers."""
    name = source.relative_to(src.parent)
    mine = layer(source.relative_to(src), name)
    for number, line in enumerate(source.read_text().splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        where = "%s:%d" % (name, number)
        theirs = layer(match.group(1), where)
        if theirs != mine and RANK[theirs] >= RANK[mine]:
            yield "%s: includes %s (%s may not include %s)" % (where, match.group(1), mine, theirs)


def main(src=SRC):
    faults = [fault for source in sorted(src.rglob("*")) if source.suffix in (".h", ".cpp")
              for fault in faults_in(src, source)]
    for fault in faults:
        print(fault)
    print("check_layers: %d include(s) against the layers" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]) if len(sys.argv) > 1 else SRC))
