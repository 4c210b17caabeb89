"""How files reach the real gvim as a user meets it: the delivery scenarios
that test_real_delivery.py runs once each and bench/delivery_bench.py runs
round after round, against gvim 9.0 and 9.2.

Each scenario takes a harness case with the real gvim installed (and openbox
on the display) and gives a Delivery: the exit codes, what every running
gvim holds (read from gvim itself), and what it should hold. The checks are
the Delivery's: files lost, files held twice, order; the test asserts them,
the benchmark counts them.

    SCENARIOS: {name: function(case, version) -> Delivery}
"""
import shutil
import threading
import time

import harness
from harness import run_launcher, run_launchers

WARM = "warm.txt"  # the file of the run that starts gvim before a warm scenario


class Delivery:
    """What one round of a scenario gave.

    codes: the exit code of each run that was not ended (each should be 0);
    named: every file the runs were given (Windows paths, in start order);
    wanted: those that gvim must hold (a run that was ended may have taken
    its file with it); held: {server: [listed buffers]} of every gvim;
    orders: lists of files whose buffers, and tabs where tabs_ordered,
    come in that order; editors: how many gvims run; note: what happened
    that the figures do not say (when a run was ended)."""

    def __init__(self, codes, named, wanted, held, orders=(), tabs=None, tabs_ordered=False,
                 editors=1, note=""):
        self.codes, self.named, self.wanted, self.held = codes, named, wanted, held
        self.orders, self.tabs, self.tabs_ordered = list(orders), tabs, tabs_ordered
        self.editors, self.note = editors, note

    def count(self, name):
        return sum(buffers.count(name) for buffers in self.held.values())

    @property
    def lost(self):
        return [name for name in self.wanted if self.count(name) == 0]

    @property
    def twice(self):
        """The files held more than once (in one gvim or in several)."""
        return [name for name in self.named if self.count(name) > 1]

    @property
    def failed_codes(self):
        return [code for code in self.codes if code != 0]

    def out_of_order(self):
        """The first order that gvim's buffers or tabs break: (what, got,
        wanted), or None."""
        buffers = [b for buffers in self.held.values() for b in buffers]
        firsts = [tab[0] for tab in self.tabs or [] if tab]
        for order in self.orders:
            wanted = set(order)
            for what, seen in (("buffers", buffers),
                               ("tabs", firsts if self.tabs_ordered else None)):
                if seen is None:
                    continue
                got = [name for name in seen if name in wanted]
                # The tabs are those gvim made ('tabpagemax' keeps the rest
                # as hidden buffers): each in its place in the order.
                expected = order if what == "buffers" else [n for n in order if n in got]
                if got != expected:
                    return what, got, expected
        return None

    def __repr__(self):
        return ("Delivery(codes=%r, lost=%r, twice=%r, editors=%d, held=%r%s)"
                % (self.codes, self.lost, self.twice, self.editors, self.held,
                   ", " + self.note if self.note else ""))


# --------------------------------------------------------------- the pieces


def files(case, stem, count, folder=""):
    paths = [case.path("%s%s%02d.txt" % (folder + "/" if folder else "", stem, i))
             for i in range(count)]
    for path in paths:
        case.write(path, (path.name + "\n").encode())
    return paths


def quoted(case, path):
    return b'"' + case.win(path) + b'"'


def configure(case, version, folder=None):
    """The case's launcher (or a copy in `folder`) with settings naming the
    64-bit gvim of `version`; gives the launcher's path."""
    gvim = harness.gvim_paths(version)[64].encode("cp932")
    if folder is None:
        case.configure(editor=gvim)
        return case.launcher
    launcher = case.path(folder) / case.launcher.name
    launcher.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(harness.LUMBRA_EXE, launcher)
    launcher.with_suffix(".ini").write_bytes(harness.settings_bytes(gvim))
    return launcher


def warm_up(case, version):
    """Starts gvim with one file, as a user's first run does; gives the
    file's Windows path once gvim holds it."""
    (path,) = [case.path(WARM)]
    case.write(path, b"warm\n")
    run = run_launcher(case, quoted(case, path), timeout=30)
    if run.exit_code != 0:
        raise AssertionError("the run that starts gvim ended with %d" % run.exit_code)
    name = case.win_wide(path)
    if name not in held(version, [name]).get("GVIM", []):
        raise AssertionError("gvim did not take %s" % name)
    return [name]


def held(version, wanted, timeout=5.0):
    """{server: listed buffers} of every running gvim, read until they hold
    every one of `wanted` or `timeout` has passed (the runs have ended: a
    file that is not there by then counts as lost)."""
    deadline = time.monotonic() + timeout
    while True:
        found = {}
        for gvim in harness.editors():
            if gvim.server:
                state = harness.gvim_state(gvim.server, timeout=5, version=version)
                if state is not None:
                    found[gvim.server] = state
        every = [b for state in found.values() for b in state["buffers"]]
        if all(name in every for name in wanted) or time.monotonic() > deadline:
            return {server: state["buffers"] for server, state in found.items()}
        time.sleep(0.3)


def tabs(version):
    state = harness.gvim_state("GVIM", timeout=5, version=version)
    return state["tabs"] if state else []


def deliver(case, version, first, names, codes, wanted=None, orders=(), tabs_ordered=False,
            note=""):
    named = first + names
    wanted = first + (names if wanted is None else wanted)
    found = held(version, wanted)
    return Delivery(codes, named, wanted, found, orders,
                    tabs(version) if tabs_ordered else None, tabs_ordered,
                    len(harness.editors()), note)


# ---------------------------------------------------------------- scenarios


def two_bursts(case, version):
    """gvim running; 5 runs at once, then 5 more 200 ms later."""
    configure(case, version)
    first = warm_up(case, version)
    bursts = [files(case, "a", 5), files(case, "b", 5)]
    results = {}
    earlier = threading.Thread(target=lambda: results.setdefault(
        "a", run_launchers(case, [quoted(case, p) for p in bursts[0]], timeout=60)))
    earlier.start()
    time.sleep(0.2)
    later = run_launchers(case, [quoted(case, p) for p in bursts[1]], timeout=60)
    earlier.join()
    runs = results["a"] + later
    return deliver(case, version, first, [case.win_wide(p) for p in bursts[0] + bursts[1]],
                   [r.exit_code for r in runs])


def killed_holder(case, version, running, after):
    """15 runs at once, the run that hands them over ended `after` ms in (at
    its first gvim.exe from then on); gvim running or not."""
    configure(case, version)
    first = warm_up(case, version) if running else []
    paths = files(case, "k", 15)
    runs = run_launchers(case, [quoted(case, p) for p in paths], timeout=60, kill_holder=after)
    names = [case.win_wide(p) for p in paths]
    killed = [i for i, r in enumerate(runs) if r.killed_at is not None]
    note = ("run %d ended at %d ms" % (killed[0], runs[killed[0]].killed_at) if killed
            else "no run was ended")
    survivors = [i for i in range(len(runs)) if i not in killed]
    delivery = deliver(case, version, first, names, [runs[i].exit_code for i in survivors],
                       wanted=[names[i] for i in survivors], note=note)
    delivery.killed = killed
    return delivery


def two_copies(case, version):
    """Two copies of the launcher in two folders, each with its settings
    naming the same gvim, 15 runs of each at once (alternating), gvim
    running."""
    copies = [configure(case, version), configure(case, version, "copy2")]
    first = warm_up(case, version)
    paths = [files(case, "c%d-" % n, 15) for n in range(2)]
    launchers, args = [], []
    for i in range(15):
        for n in range(2):
            launchers.append(copies[n])
            args.append(quoted(case, paths[n][i]))
    runs = run_launchers(case, args, launcher=launchers, timeout=90)
    orders = [[case.win_wide(p) for p in own] for own in paths]
    return deliver(case, version, first, orders[0] + orders[1], [r.exit_code for r in runs],
                   orders=orders)


def seventy_cold(case, version):
    """70 runs at once, no gvim: more than the 64 that gather."""
    configure(case, version)
    paths = files(case, "s", 70)
    runs = run_launchers(case, [quoted(case, p) for p in paths], timeout=120)
    return deliver(case, version, [], [case.win_wide(p) for p in paths],
                   [r.exit_code for r in runs])


QUIET_PLUGIN = "set shortmess+=F nomore\n"


def two_starts(case, version):
    """One run with more files than one start of gvim carries: names
    relative to the launcher's folder, each of 108 characters."""
    configure(case, version)
    # gvim says each file's name and size as it opens it; for this many
    # names it waits at "-- More --" for a key. A plugin of the machine's
    # ($VIM/vimfiles) keeps it quiet.
    plugin = (harness.environment().prefix / "drive_c" / "Program Files" / "Vim" / "vimfiles"
              / "plugin" / "quiet.vim")
    plugin.parent.mkdir(parents=True, exist_ok=True)
    plugin.write_text(QUIET_PLUGIN)
    try:
        head = len(quoted(case, case.launcher))
        stem = "n" * 100
        names, length = [], head
        while length + len(stem) + 9 <= harness.LONGEST_LINE:
            names.append("%s%04d.txt" % (stem, len(names)))
            length += len(names[-1]) + 1
        paths = [case.app_dir / name for name in names]
        for path in paths:
            path.write_bytes(b"x\n")
        run = run_launcher(case, " ".join(names).encode(), timeout=90)
        wanted = [case.win_wide(p) for p in paths]
        return deliver(case, version, [], wanted, [run.exit_code], orders=[wanted])
    finally:
        plugin.unlink()


def backtick(case, version):
    """`one`b.txt c.txt d.txt` in one run, no gvim running."""
    configure(case, version)
    paths = [case.path(name) for name in ("bt/one`b.txt", "bt/c.txt", "bt/d.txt")]
    for path in paths:
        case.write(path, (path.name + "\n").encode())
    run = run_launcher(case, b" ".join(quoted(case, p) for p in paths), timeout=30)
    wanted = [case.win_wide(p) for p in paths]
    delivery = deliver(case, version, [], wanted, [run.exit_code], orders=[wanted])
    # Nothing else either: no buffer that swallowed the names after the
    # backtick.
    delivery.others = [b for buffers in delivery.held.values() for b in buffers
                       if b not in wanted]
    return delivery


def relative_names(case, version):
    """`notes.txt` in folder a and in folder b, two runs of one burst, gvim
    running: each the file of its own folder."""
    configure(case, version)
    first = warm_up(case, version)
    paths = [case.path(folder + "/notes.txt") for folder in ("a", "b")]
    for path in paths:
        case.write(path, (str(path.parent.name) + "\n").encode())
    runs = run_launchers(case, [b"notes.txt", b"notes.txt"],
                         cwd=[p.parent for p in paths], timeout=30)
    return deliver(case, version, first, [case.win_wide(p) for p in paths],
                   [r.exit_code for r in runs])


def tabs_in_order(case, version, count=15, bare=()):
    """`count` runs one after another from one process, gvim running; the
    runs numbered in `bare` without files: gvim's buffers and tabs in start
    order."""
    configure(case, version)
    first = warm_up(case, version)
    paths = files(case, "t", count)
    args = [b"" if i in bare else quoted(case, p) for i, p in enumerate(paths)]
    runs = run_launchers(case, args, timeout=90)
    names = [case.win_wide(p) for i, p in enumerate(paths) if i not in bare]
    return deliver(case, version, first, names, [r.exit_code for r in runs],
                   orders=[first + names], tabs_ordered=True)


SCENARIOS = {
    "two bursts 200 ms apart": two_bursts,
    "holder ended at 150 ms (warm)": lambda case, v: killed_holder(case, v, True, 150),
    "holder ended at 300 ms (cold)": lambda case, v: killed_holder(case, v, False, 300),
    "two copies 15 runs each": two_copies,
    "70 runs (cold)": seventy_cold,
    "one run in two starts": two_starts,
    "a backtick": backtick,
    "relative names in two folders": relative_names,
    "15 runs: tabs in order": tabs_in_order,
    "30 runs: tabs in order": lambda case, v: tabs_in_order(case, v, 30),
    "15 runs and 3 bare: tabs in order":
        lambda case, v: tabs_in_order(case, v, 18, bare=(2, 9, 14)),
}
