#!/usr/bin/env python3
"""Fails when an #include in src/ runs against the launcher's layers.

Each folder below src/ is one layer, and the arrows run one way, from the
top down:

    run                         the process entry and the run
    burst                       the runs of one selection gathered into one hand-over:
                                the queue and its block, the gathering, the siblings,
                                the hand-over of a batch
    launch, locate, activate    the parts the run and the burst call (none includes another)
    diag                        the debug log
    common                      the vocabulary every part uses
    platform                    the one interface to the system, and its Win32 side

A file may include headers of its own folder and of the folders ranked
below it. Within a folder the arrows run one way too: a part (a header and
its .cpp) may include another part's header only when that part does not
come back to it, directly or through others (the gathering calls the
siblings, which never call back into it). Prints each include that runs
against the layers, as file:line, and exits 1 when there is any. An
argument names another tree to check in place of src/.
"""
import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"
RANK = {"platform": 0, "common": 1, "diag": 2, "launch": 3, "locate": 3, "activate": 3,
        "burst": 4, "run": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path, where):
    """The layer of a path below src/: its folder, which must be one of RANK's."""
    folder = Path(path).parent
    if len(folder.parts) != 1 or folder.parts[0] not in RANK:
        raise SystemExit("%s: %s lies in no layer of check_layers" % (where, path))
    return folder.parts[0]


def part(path):
    """The part a path below src/ belongs to: its header and its .cpp share one."""
    return Path(path).with_suffix("").as_posix()


def includes_in(src, source):
    """Each include of one source file below src: (file:line, the included path)."""
    name = source.relative_to(src.parent)
    for number, line in enumerate(source.read_text().splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield "%s:%d" % (name, number), match.group(1)


def faults_in(src, source):
    """Each include of one source file below src that runs up or across the layers."""
    mine = layer(source.relative_to(src), source.relative_to(src.parent))
    for where, included in includes_in(src, source):
        theirs = layer(included, where)
        if theirs != mine and RANK[theirs] >= RANK[mine]:
            yield "%s: includes %s (%s may not include %s)" % (where, included, mine, theirs)


def way_back(arrows, start, goal):
    """The parts from `start` to `goal` along `arrows` ({part: parts it includes}), or None."""
    paths = {start: [start]}
    queue = [start]
    while queue:
        here = queue.pop(0)
        if here == goal:
            return paths[here]
        for there in sorted(arrows.get(here, ())):
            if there not in paths:
                paths[there] = paths[here] + [there]
                queue.append(there)
    return None


def cycles_in(src, sources):
    """Each include within a folder whose part the included part leads back to."""
    within = []  # (file:line, included path, including part, included part)
    for source in sources:
        mine = part(source.relative_to(src))
        for where, included in includes_in(src, source):
            theirs = part(included)
            if theirs != mine and Path(theirs).parent == Path(mine).parent:
                within.append((where, included, mine, theirs))
    arrows = {}
    for _, _, mine, theirs in within:
        arrows.setdefault(mine, set()).add(theirs)
    for where, included, mine, theirs in within:
        back = way_back(arrows, theirs, mine)
        if back:
            yield "%s: includes %s (a cycle: %s)" % (where, included, " -> ".join([mine] + back))


def main(src=SRC):
    sources = [source for source in sorted(src.rglob("*")) if source.suffix in (".h", ".cpp")]
    faults = [fault for source in sources for fault in faults_in(src, source)]
    faults += cycles_in(src, sources)
    for fault in faults:
        print(fault)
    checked = sum(1 for source in sources for _ in includes_in(src, source))
    print("check_layers: checked %d includes in %d files against the layers: %d against them"
          % (checked, len(sources), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]) if len(sys.argv) > 1 else SRC))
