#!/usr/bin/env python3
"""Files lost and the time to hold them: the real gvim's delivery scenarios
(tests/wine/delivery_scenarios.py), round after round, against gvim 9.0 and
9.2 under Wine with openbox.

    python3 bench/delivery_bench.py OUT.json [--rounds 20] [--workers 4]
                                    [--timing-rounds 10] [--versions 9.0,9.2]
                                    [--scenarios NAME,...] [--no-timing]
                                    [--only KIND,...] [--other EXE]

Losses: each scenario `--rounds` times against each gvim, the rounds shared
out among `--workers` environments of their own (each a prefix, a display,
a wineserver and openbox, as the Wine tests' workers have), side by side.
Per scenario and gvim: rounds run, rounds with a file lost, files lost in
all, files held twice, rounds out of order (buffers or tabs not in start
order where the scenario wants it) and rounds with a run that did not end
with 0. A file is lost when no running gvim holds it once every run has
ended (read from gvim itself, for up to 5 s more).

Timings, in one environment once the rounds are done, with the machine
otherwise as the rounds left it; each figure is the time from just before
the starter is started until gvim has opened the last of the files (the
first open of each file, seen by inotify on the files themselves: gvim
opens a file as it makes its buffer; neither the launcher nor gvim's
client opens it), `--timing-rounds` rounds of each, in alternation:
  (a) 15 runs at once (one file each) against one run of the launcher
      holding the same 15 files, warm (gvim running) and cold (none): the
      ratio of the medians;
  (b) a lone run of the launcher against gvim's own
      `gvim.exe --remote-tab-silent FILE` started the same way (from the
      same starter), warm and cold. Cold, the client becomes gvim and
      never ends: the starter of both runs in the background, waits for
      what it started and ends nothing before the round's cleanup has ended
      gvim through its server;
  (c) one run of the launcher with 400 files (names relative to its
      folder), warm against cold, until gvim itself answers that it lists
      them all and has read the last of its tabs (its server asked over
      and over: past 'tabpagemax' a file is listed, not read).
Each timed round is checked afterwards: gvim must hold every file, and a
run of the launcher must have ended with 0.
A lone cold run is also set against the launch floor (bench/floor/
launch_floor.c: the settings, the mutex, ShellExecuteExA of gvim and the
wait for its server, nothing else) started the same way, and its time is
taken apart by the first opens of the launcher's exe (the starter starts
it), its settings (its first read as it begins) and gvim.exe (gvim's
start).
Kinds (--only): burst warm, one run warm, burst cold, one run cold, lone
run warm, gvim client warm, lone run cold, gvim client cold, floor cold,
400 files warm, 400 files cold, and keys floor warm: the floor program
bench/floor/keys_floor.c, built by the bench-win32 preset, which only sends
a running gvim's server the client's two messages. `--other EXE` times
another Lumbra.exe (an earlier build, say) in the same alternation, as the
kinds "<kind> @other", so that two builds are set side by side on a machine
whose load moves. Each kind's median and quartiles are printed.

Builds nothing: build first (cmake --build --preset win32 and win64, and
bench-win32 for the floor; tools/build_gvim.sh for the gvims). Uses its own Wine roots under
build/bench/delivery.
"""
import argparse
import ctypes
import json
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import threading
import time
import traceback
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
ROOTS = REPO / "build" / "bench" / "delivery"
# Each environment has a root of its own, set before the harness is
# imported (it reads it then); a clone of the Wine tests' template prefix
# when run.py has made one.
os.environ["LUMBRA_WINE_ROOT"] = str(
    ROOTS / ("worker-" + os.environ.get("LUMBRA_DELIVERY_WORKER", "main")))
if (REPO / "build" / "wine" / "template").is_dir():
    os.environ.setdefault("LUMBRA_WINE_TEMPLATE", str(REPO / "build" / "wine" / "template"))
sys.path.insert(0, str(REPO / "tests" / "wine"))

FIELDS = ("rounds", "lost_rounds", "lost", "twice", "out_of_order", "failed_runs")


# ------------------------------------------------------- one environment


class Round:
    """What harness.new_case asks of a test: a name and cleanups."""

    def __init__(self, name, version):
        self.name, self.GVIM_VERSION = name, version
        self.cleanups = []
        self.threads = []

    def id(self):
        return "bench." + self.name

    def addCleanup(self, function, *args):
        self.cleanups.append((function, args))

    def cleanup(self):
        import harness

        for function, args in reversed(self.cleanups):
            function(*args)
        # A start in the background may wait for a gvim that only the
        # cleanup ends; its report lies in the case's folder.
        for thread in self.threads:
            thread.join()
        for folder in harness.case_folders(self.id()):
            subprocess.run(["rm", "-rf", str(folder)])


class Session:
    """A harness environment with openbox on its display."""

    def __init__(self):
        import harness
        import wine_setup

        self.harness = harness
        harness.build_gvim()
        env = harness.environment()
        self.manager = wine_setup.start_window_manager(env.session.display)

    def case(self, name, version):
        round_ = Round(name, version)
        case = self.harness.new_case(round_)
        case.install_gvim(64, version)
        return round_, case

    def stop(self):
        import wine_setup

        wine_setup.stop_window_manager(self.manager)
        self.harness.stop()


def losses(jobs):
    """Runs (version, scenario, round) jobs; gives their figures."""
    import delivery_scenarios

    session = Session()
    results = []
    try:
        for version, name, number in jobs:
            round_, case = session.case("%s-%s-%d" % (version, name, number), version)
            row = {"version": version, "scenario": name, "round": number}
            try:
                delivery = delivery_scenarios.SCENARIOS[name](case, version)
                row.update(lost=len(delivery.lost), twice=len(delivery.twice),
                           out_of_order=delivery.out_of_order() is not None,
                           failed_runs=len(delivery.failed_codes), note=delivery.note,
                           editors=delivery.editors)
                if delivery.lost or delivery.twice or delivery.failed_codes:
                    row["detail"] = repr(delivery)
                elif row["out_of_order"]:
                    row["detail"] = repr(delivery.out_of_order())
            except Exception:  # a round that broke counts, with its trace
                row.update(error=traceback.format_exc())
            finally:
                round_.cleanup()
            results.append(row)
            print("%s %s %d: %s" % (version, name, number,
                                    {k: v for k, v in row.items() if k not in ("detail", "error")}
                                    if "error" not in row else "error"), file=sys.stderr,
                  flush=True)
    finally:
        session.stop()
    return results


# ---------------------------------------------------------------- timings


IN_OPEN = 0x20
MANY = 400  # files of the run of many
FLOOR = REPO / "build" / "bench-win32" / "bench" / "win" / "launch_floor.exe"
TABPAGEMAX = 50  # gvim's, in the bench's _vimrc


class Opens:
    """The moment each watched file is first opened (inotify), from a thread:
    the `paths` waited for, and the `marks` on the way, only noted."""

    def __init__(self, paths, marks=()):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.names, self.awaited = {}, set()
        for path in list(paths) + list(marks):
            wd = self.libc.inotify_add_watch(self.fd, str(path).encode(), IN_OPEN)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch %s" % path)
            self.names[wd] = path
            if path in paths:
                self.awaited.add(path)
        self.first = {}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.done.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            now = time.perf_counter()
            data = os.read(self.fd, 65536)
            at = 0
            while at < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, at)
                at += 16 + length
                if mask & IN_OPEN and wd in self.names:
                    self.first.setdefault(self.names[wd], now)

    def last(self, timeout):
        """The time of the last first-open once every file was opened, or
        None after `timeout`."""
        deadline = time.perf_counter() + timeout
        while not self.awaited <= set(self.first) and time.perf_counter() < deadline:
            time.sleep(0.01)
        self.done.set()
        self.thread.join()
        os.close(self.fd)
        if not self.awaited <= set(self.first):
            return None
        return max(self.first[path] for path in self.awaited)


def timed(session, case, version, paths, start, marks=None):
    """Seconds from just before start() until gvim opened the last of
    `paths`, or None; and whether gvim then holds them all. `marks`, a
    {name: path}, gets the seconds until each path's first open instead
    (or None): where the time went."""
    import delivery_scenarios

    marks = marks if marks is not None else {}
    opens = Opens(paths, marks.values())
    begun = time.perf_counter()
    start()
    last = opens.last(timeout=20)
    for name, path in marks.items():
        marks[name] = opens.first[path] - begun if path in opens.first else None
    names = [case.win_wide(p) for p in paths]
    found = delivery_scenarios.held(version, names)
    every = [b for buffers in found.values() for b in buffers]
    return (last - begun if last is not None else None), all(n in every for n in names)


# How far gvim has come with a run of many files: its listed buffers, its
# tabs, and whether the last tab's file is read. gvim names its server
# before it reads its files (cold) and answers an expression whenever it
# looks at its messages, in the midst of reading them too: only all three
# together say that it is done.
PROGRESS = (b"printf('%d %d %d', len(getbufinfo({'buflisted': 1})), tabpagenr('$'),"
            b" bufloaded(tabpagebuflist(tabpagenr('$'))[0]))")


def timed_by_server(version, case, paths, listed, tabs, start, timeout=180):
    """Seconds from just before start() until gvim's server answers that it
    lists `listed` buffers in `tabs` tabs with the last one read (asked
    over and over, each answer timed as it comes back), or None; and
    whether gvim then holds every one of `paths`."""
    import delivery_scenarios
    import harness

    begun = time.perf_counter()
    start()
    seconds = None
    while seconds is None and time.perf_counter() - begun < timeout:
        try:
            answer = harness.ask_server(PROGRESS, timeout=2)
        except harness.HarnessError:
            answer = None
        if answer is not None and answer[0] == harness.RESULT:
            if [int(n) for n in answer[1].split()] == [listed, tabs, 1]:
                seconds = time.perf_counter() - begun
                break
        time.sleep(0.02)
    names = [case.win_wide(p) for p in paths]
    found = delivery_scenarios.held(version, names)
    every = [b for buffers in found.values() for b in buffers]
    return seconds, all(n in every for n in names)


def in_background(round_, start, outcome):
    """Runs start() in a thread that the round's cleanup joins, so that the
    time is taken while it runs: a run of many files ends after gvim holds
    them, and gvim's own client started cold becomes gvim and ends only when
    the cleanup ends gvim through its server. What start() gave, or its
    error, goes into `outcome`."""
    def run():
        try:
            outcome.append(start())
        except Exception:
            outcome.append(traceback.format_exc())

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    round_.threads.append(thread)


def timings(versions, rounds, only=None, other=None):
    import delivery_scenarios as scenarios

    session = Session()
    harness = session.harness
    figures = {}
    try:
        for version in versions:
            gvim = harness.gvim_paths(version)[64].encode("cp932")
            kinds = {
                "burst warm": (True, 15, "burst"), "one run warm": (True, 15, "one"),
                "burst cold": (False, 15, "burst"), "one run cold": (False, 15, "one"),
                "lone run warm": (True, 1, "one"), "gvim client warm": (True, 1, "gvim"),
                "lone run cold": (False, 1, "one"), "gvim client cold": (False, 1, "gvim"),
                "floor cold": (False, 1, "floor"),
                "400 files warm": (True, MANY, "many"), "400 files cold": (False, MANY, "many"),
                "keys floor warm": (True, 1, "keys floor"),
            }
            # The same kinds of the launcher's runs with another exe, in the
            # same alternation: "<kind> @other".
            if other:
                kinds.update({kind + " @other": value for kind, value in kinds.items()
                              if value[2] in ("one", "burst")})
            if only:
                kinds = {kind: kinds[kind] for kind in only}
            # Every file of a burst opens in a tab, so that each is opened
            # (read) and seen: past gvim's 'tabpagemax' a file is only listed.
            import wine_setup
            vim = harness.ROOT / "prefix" / "drive_c" / wine_setup.gvim_home(version, 64)
            vim.parent.mkdir(parents=True, exist_ok=True)  # a new root has no gvim yet
            (vim.parent / "_vimrc").write_text(
                "source $VIMRUNTIME/defaults.vim\nset tabpagemax=%d\n" % TABPAGEMAX)
            times = {kind: [] for kind in kinds}
            unheld = {kind: 0 for kind in kinds}
            failed = {kind: [] for kind in kinds}
            steps = {kind: {} for kind in kinds}
            for number in range(rounds):
                for kind, (warm, count, how) in kinds.items():
                    round_, case = session.case("timing-%s-%s-%d" % (version, kind, number),
                                                version)
                    outcome = []
                    try:
                        scenarios.configure(case, version)
                        if warm:
                            scenarios.warm_up(case, version)
                        if kind.endswith(" @other"):
                            import shutil
                            shutil.copyfile(other, case.launcher)
                        paths = scenarios.files(case, "t", count)
                        args = [scenarios.quoted(case, p) for p in paths]
                        if how == "burst":
                            def start():
                                harness.run_launchers(case, args, timeout=60)
                        elif how == "one" and (warm or count > 1):
                            launcher = case.launcher

                            def start():
                                harness.run_launcher(case, b" ".join(args), timeout=60)
                        elif how in ("one", "floor"):
                            # A lone cold run: the same start as gvim's cold
                            # client's, below.
                            launcher = case.launcher
                            if how == "floor":
                                launcher = case.app_dir / FLOOR.name
                                shutil.copyfile(FLOOR, launcher)
                                launcher.with_suffix(".ini").write_bytes(
                                    harness.settings_bytes(gvim))

                            def start():
                                in_background(round_, lambda: harness.run_launcher(
                                    case, b" ".join(args), timeout=60, launcher=launcher),
                                    outcome)
                        elif how == "keys floor":
                            floor = REPO / "build/bench-win32/bench/win/keys_floor.exe"
                            line = b'"' + harness.win_path(floor) + b'" ' + args[0]

                            def start():
                                harness._start(case, [floor], [line], [case.app_dir], 60, None,
                                               932, None, 0)
                        elif how == "gvim" and warm:
                            line = b'"' + gvim + b'" --remote-tab-silent ' + b" ".join(args)

                            def start():
                                harness._start(case, [gvim], [line], [case.app_dir], 60, None,
                                               932, None, 0)
                        elif how == "gvim":
                            # Cold, the client becomes gvim and never ends:
                            # the starter waits for it (it ends it only after
                            # 120 s) until the cleanup ends gvim, and the open
                            # of its file is what is timed.
                            line = b'"' + gvim + b'" --remote-tab-silent ' + b" ".join(args)

                            def start():
                                in_background(round_, lambda: harness._start(
                                    case, [gvim], [line], [case.app_dir], 120, None, 932,
                                    None, 0), outcome)
                        else:
                            # Names relative to the run's folder: 400 whole
                            # paths do not fit in a command line.
                            names = b" ".join(b'"' + case.win(p)[len(case.win(case.root)) + 1:]
                                              + b'"' for p in paths)

                            def start():
                                in_background(round_, lambda: harness.run_launcher(
                                    case, names, cwd=case.root, timeout=120), outcome)
                        if how == "many":
                            seconds, whole = timed_by_server(
                                version, case, paths, count + warm,
                                min(count + warm, TABPAGEMAX), start)
                        else:
                            # Where a lone run's time goes: the starter's
                            # start of the launcher (its exe opened), the
                            # launcher's settings read as it begins, the
                            # start of gvim.exe (opened to map it).
                            marks = {"gvim.exe": vim / "gvim.exe"}
                            if how in ("one", "floor"):
                                marks.update(launcher=launcher,
                                             settings=launcher.with_suffix(".ini"))
                            seconds, whole = timed(session, case, version, paths, start,
                                                   marks if count == 1 else None)
                            if count == 1 and seconds is not None:
                                for name, at in marks.items():
                                    steps[kind].setdefault(name, []).append(at)
                    finally:
                        round_.cleanup()
                    # A start in the background must have ended well, a run
                    # of the launcher with 0 (gvim's client ends as gvim).
                    for result in outcome:
                        if isinstance(result, str):
                            failed[kind].append(result)
                            seconds = None
                        elif how != "gvim" and result.exit_code != 0:
                            failed[kind].append("exit code %d" % result.exit_code)
                            seconds = None
                    if seconds is not None and whole:
                        times[kind].append(seconds)
                    else:
                        unheld[kind] += 1
                print("timing %s round %d: %s" % (
                    version, number, {k: round(v[-1], 3) if v else None
                                      for k, v in times.items()}), file=sys.stderr, flush=True)
            figures[version] = {"times": times, "unheld": unheld, "failed": failed,
                                "steps": steps}
    finally:
        session.stop()
    return figures


# ------------------------------------------------------------------- main


def worker_main():
    task = json.loads(sys.stdin.read())
    if "timing" in task:
        json.dump(timings(task["versions"], task["timing"], task.get("only"), task.get("other")),
                  sys.stdout)
    else:
        json.dump(losses([tuple(job) for job in task["jobs"]]), sys.stdout)


def start_worker(name, task):
    env = dict(os.environ, LUMBRA_DELIVERY_WORKER=name)
    env.pop("LUMBRA_WINE_ROOT")
    process = subprocess.Popen([sys.executable, __file__, "--worker"], env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    process.stdin.write(json.dumps(task))
    process.stdin.close()
    return process


def result_of(process):
    output = process.stdout.read()
    process.wait()
    return json.loads(output) if output.strip() else None


def summary(rows):
    table = {}
    for row in rows:
        cell = table.setdefault((row["scenario"], row["version"]), dict.fromkeys(FIELDS, 0))
        cell["rounds"] += 1
        if "error" in row:
            cell.setdefault("errors", 0)
            cell["errors"] += 1
            continue
        cell["lost_rounds"] += row["lost"] > 0
        cell["lost"] += row["lost"]
        cell["twice"] += row["twice"]
        cell["out_of_order"] += row["out_of_order"]
        cell["failed_runs"] += row["failed_runs"] > 0
    return table


def ratio(numerator, denominator):
    if not numerator or not denominator:
        return None
    return statistics.median(numerator) / statistics.median(denominator)


def main():
    import delivery_scenarios

    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--timing-rounds", type=int, default=10)
    parser.add_argument("--versions", default="9.0,9.2")
    parser.add_argument("--scenarios", default=",".join(delivery_scenarios.SCENARIOS))
    parser.add_argument("--no-timing", action="store_true")
    parser.add_argument("--only", default="", help="the timed kinds, e.g. 'lone run warm,gvim client warm'")
    parser.add_argument("--other", type=Path, default=None,
                        help="another Lumbra.exe, timed as the kinds '<kind> @other' beside this one's")
    options = parser.parse_args()
    versions = options.versions.split(",")
    names = [n for n in options.scenarios.split(",") if n]
    jobs = [(v, n, r) for r in range(options.rounds) for v in versions for n in names]
    shares = [jobs[w::options.workers] for w in range(options.workers)]
    begun = time.monotonic()
    workers = [start_worker(str(number), {"jobs": share})
               for number, share in enumerate(shares) if share]
    rows = []
    for process in workers:
        rows += result_of(process) or []
    losses_seconds = time.monotonic() - begun
    result = {"rounds": options.rounds, "workers": options.workers, "rows": rows,
              "losses_seconds": round(losses_seconds)}
    table = summary(rows)
    print("\n%-36s %-4s %6s %6s %5s %5s %6s %6s" % ("scenario", "gvim", "rounds", "lost r",
                                                  "lost", "twice", "order", "exit"))
    for (name, version), cell in sorted(table.items(), key=lambda i: (names.index(i[0][0]),
                                                                       i[0][1])):
        print("%-36s %-4s %6d %6d %5d %5d %6d %6d%s" % (
            name, version, cell["rounds"], cell["lost_rounds"], cell["lost"], cell["twice"],
            cell["out_of_order"], cell["failed_runs"],
            "  errors %d" % cell["errors"] if cell.get("errors") else ""))
    if not options.no_timing:
        figures = result_of(start_worker("timing", {
            "timing": options.timing_rounds, "versions": versions,
            "only": options.only.split(",") if options.only else None,
            "other": str(options.other.resolve()) if options.other else None})) or {}
        result["timings"] = figures
        for version, figure in figures.items():
            times = figure["times"]
            median = {k: statistics.median(v) if v else None for k, v in times.items()}
            result.setdefault("medians", {})[version] = median
            print("gvim %s medians: %s; unheld rounds: %s" % (
                version, {k: round(v, 3) if v else None for k, v in median.items()},
                figure["unheld"]))
            print("  15 at once / one run: warm %.2f, cold %.2f; lone run / gvim client: %.2f" % (
                ratio(times.get("burst warm"), times.get("one run warm")) or 0,
                ratio(times.get("burst cold"), times.get("one run cold")) or 0,
                ratio(times.get("lone run warm"), times.get("gvim client warm")) or 0))
            print("  lone cold run / gvim client cold: %.2f (the floor's: %.2f); "
                  "400 files warm / cold: %.2f" % (
                      ratio(times.get("lone run cold"), times.get("gvim client cold")) or 0,
                      ratio(times.get("floor cold"), times.get("gvim client cold")) or 0,
                      ratio(times.get("400 files warm"), times.get("400 files cold")) or 0))
            for kind, marks in figure.get("steps", {}).items():
                if marks:
                    medians = {name: statistics.median(at) for name, at in marks.items()
                               if None not in at}
                    print("  %s, the first opens (medians): %s" % (kind, ", ".join(
                        "%s %.3f" % (name, at)
                        for name, at in sorted(medians.items(), key=lambda m: m[1]))))
            for kind, errors in figure.get("failed", {}).items():
                for error in errors:
                    print("  %s failed: %s" % (kind, error.strip().splitlines()[-1]))
            if options.other:
                print("  the other exe: lone run / gvim client: %.2f; 15 at once / one run warm: %.2f" % (
                    ratio(times.get("lone run warm @other"), times.get("gvim client warm")) or 0,
                    ratio(times.get("burst warm @other"), times.get("one run warm @other")) or 0))
            for kind, values in times.items():
                if len(values) >= 4:
                    quartiles = statistics.quantiles(values, n=4)
                    print("  %-24s n=%d median %.3f quartiles %.3f-%.3f" % (
                        kind, len(values), statistics.median(values), quartiles[0], quartiles[2]))
    options.out.parent.mkdir(parents=True, exist_ok=True)
    options.out.write_text(json.dumps(result, indent=1))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        worker_main()
    else:
        main()
