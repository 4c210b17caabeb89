#!/usr/bin/env python3
"""Times Lumbra.exe against its floor programs under Wine, side by side.

    python3 bench/wine_bench.py OUT.json [--runs 60] [--scan-runs 30]
                                [--sizes 10,100,1000] [--many-rounds 10]

The two programs of a pair run in alternation, in a random order within each
round, against one warm wineserver, so that a machine that slows down slows
both. Each run's wall time is taken from just before the process is started
to its exit; its peak memory is the exit status's ru_maxrss, the resident peak
of the Unix process that is the Windows process under Wine.

  launch  Lumbra.exe a.txt, a usable editor path configured, against
          launch_floor.exe; both start the same stand-in editor. The floor
          holds the runs' mutex (its name is in bench/floor/floor_common.h)
          and waits until the started editor is ready or has ended
          (ShellExecuteExA, WaitForInputIdle), as a launcher that
          serialises its runs must.
  scan    Lumbra.exe without arguments, an editor main window on a desktop of
          N top-level windows spread over five processes, against
          scan_floor.exe; neither starts an editor.
  many    15 runs started at once (one `wine` each, in a tight loop, as a
          file manager opens a multi-selection), each with a file of its
          own and no editor running, until one editor holds all 15 files:
          Lumbra.exe against launch_floor.exe started the same way. The
          editor is the test helpers' stand-in in editor mode (gvim's
          single-server protocol, 400 ms start-up, no lock of its own). A
          round in which the files end up in several editors has no time:
          the figure then counts the editors.
  gather  The same 15 runs at once of Lumbra.exe, against one run of it
          holding all 15 files, until the one editor holds them, with no
          editor running (cold) and with one running (warm): what the
          gathering of a burst into one hand-over leaves of the cost of
          starting 15 processes.

Uses a WINEPREFIX, Xvfb display and wineserver of its own (under
build/bench/wine, set up as tools/wine_setup.py sets up every Wine run of
the project) and stops them at the end. Builds nothing: tools/bench.sh
builds first.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tools"))
import wine_setup  # noqa: E402
from wine_setup import win_path_text as win_path  # noqa: E402

sys.path.insert(0, str(REPO / "tests/wine"))
from harness import editor_records, set_editor_mode  # noqa: E402

LUMBRA = REPO / "build/win32/Lumbra.exe"
WIN = REPO / "build/bench-win32/bench/win"
EDITOR = REPO / "build/win32/testhelpers/standin.exe"
MANY = 15
STARTUP = 0.4  # the editor's start-up, in seconds
ROOT = REPO / "build/bench/wine"
CASES = ROOT / "cases"


class Wine:
    """The project's Wine session (tools/wine_setup.py) for the benchmarks."""

    def __init__(self):
        self.session = wine_setup.Session(ROOT)
        try:
            self.session.start()
        except wine_setup.SetupError as error:
            self.session.stop()
            raise SystemExit(f"wine_bench: {error}")
        self.env = self.session.env()

    def start(self, args, cwd):
        return subprocess.Popen(["wine"] + [str(a) for a in args], cwd=cwd, env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def timed(self, args, cwd):
        """One run: (seconds, peak resident KiB, exit code)."""
        start = time.perf_counter()
        process = self.start(args, cwd)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        return seconds, usage.ru_maxrss, process.returncode

    def stop(self):
        self.session.stop()


def configure(folder, exe, editor):
    """A copy of `exe` in `folder` with its settings naming `editor`."""
    folder.mkdir(parents=True, exist_ok=True)
    target = folder / exe.name
    shutil.copy(exe, target)
    target.with_suffix(".ini").write_bytes(wine_setup.settings_bytes(editor))
    return target


def pair_folder(name, floor_exe):
    """A fresh folder for one figure: a stand-in editor, and Lumbra.exe and
    the floor program configured for it. Gives (editor, lumbra, floor)."""
    folder = CASES / name
    shutil.rmtree(folder, ignore_errors=True)
    editor = folder / "vim/gvim.exe"
    editor.parent.mkdir(parents=True)
    shutil.copy(WIN / "bench_standin.exe", editor)
    lumbra = configure(folder / "lumbra", LUMBRA, editor)
    floor = configure(folder / "floor", floor_exe, editor)
    return editor, lumbra, floor


def bootstrap_ratio(a, b, rounds=2000):
    """A 95% interval of median(a) / median(b), by resampling each side."""
    rng = random.Random(1)
    ratios = sorted(
        statistics.median(rng.choices(a, k=len(a))) / statistics.median(rng.choices(b, k=len(b)))
        for _ in range(rounds))
    return ratios[int(0.025 * rounds)], ratios[int(0.975 * rounds)]


def side_by_side(wine, pair, runs, warmup, settle):
    """Runs the programs of `pair` (name -> (args, cwd)) in alternation."""
    times = {name: [] for name in pair}
    peaks = {name: [] for name in pair}
    rng = random.Random(7)
    for round_number in range(warmup + runs):
        names = list(pair)
        rng.shuffle(names)
        for name in names:
            args, cwd = pair[name]
            seconds, peak, code = wine.timed(args, cwd)
            if code != 0:
                raise SystemExit(f"wine_bench: {name} ended with exit code {code}")
            if round_number >= warmup:
                times[name].append(seconds)
                peaks[name].append(peak)
            time.sleep(settle)
    return times, peaks


def summary(times, peaks, program, floor):
    low, high = bootstrap_ratio(times[program], times[floor])
    return {
        "runs": len(times[program]),
        "median_s": {n: statistics.median(t) for n, t in times.items()},
        "quartiles_s": {n: statistics.quantiles(t, n=4) for n, t in times.items()},
        "ratio": statistics.median(times[program]) / statistics.median(times[floor]),
        "ratio_95": [low, high],
        "peak_kib": {n: statistics.median(p) for n, p in peaks.items()},
    }


def starts(editor):
    record = editor.with_name(editor.name + ".starts")
    return record.stat().st_size if record.exists() else 0


def bench_launch(wine, runs):
    editor, lumbra, floor = pair_folder("launch", WIN / "launch_floor.exe")
    pair = {"Lumbra.exe": ([lumbra, "a.txt"], lumbra.parent),
            "launch_floor.exe": ([floor], floor.parent)}
    warmup = 5
    times, peaks = side_by_side(wine, pair, runs, warmup, settle=0.25)
    time.sleep(1)
    expected = 2 * (runs + warmup)
    if starts(editor) != expected:
        raise SystemExit(f"wine_bench: the editor was started {starts(editor)} times, "
                         f"not {expected}")
    return summary(times, peaks, "Lumbra.exe", "launch_floor.exe")


class Desktop:
    """Window owners: gvim.exe with one main window, four others sharing the rest."""

    def __init__(self, wine, folder, count):
        self.stop_file = folder / "stop"
        self.owners = []
        ready = []
        shares = [(count - 1 + i) // 4 for i in range(4)]
        plans = [("editor/gvim.exe", 0, "memo.txt - GVIM")] + [
            (f"other{i}/owner.exe", share, None) for i, share in enumerate(shares)]
        for number, (relative, windows, main) in enumerate(plans):
            exe = folder / relative
            exe.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(WIN / "window_owner.exe", exe)
            flag = folder / f"ready{number}"
            args = [exe, win_path(flag), win_path(self.stop_file), windows, f"document {number}"]
            if main:
                args.append(main)
            self.owners.append(wine.start(args, exe.parent))
            ready.append(flag)
        deadline = time.time() + 120
        while not all(f.exists() for f in ready):
            if time.time() > deadline:
                raise SystemExit("wine_bench: the window owners did not get ready")
            time.sleep(0.1)

    def close(self):
        self.stop_file.touch()
        for owner in self.owners:
            try:
                owner.wait(timeout=30)
            except subprocess.TimeoutExpired:
                owner.kill()


def bench_scan(wine, runs, sizes):
    results = {}
    for count in sizes:
        editor, lumbra, floor = pair_folder(f"scan{count}", WIN / "scan_floor.exe")
        desktop = Desktop(wine, editor.parents[1] / "desktop", count)
        try:
            pair = {"Lumbra.exe": ([lumbra], lumbra.parent),
                    "scan_floor.exe": ([floor], floor.parent)}
            times, peaks = side_by_side(wine, pair, runs, warmup=3, settle=0.05)
        finally:
            desktop.close()
        if starts(editor) != 0:
            raise SystemExit(f"wine_bench: a scan of {count} windows started the editor")
        results[count] = summary(times, peaks, "Lumbra.exe", "scan_floor.exe")
        print(f"wine_bench: scan of {count} windows: ratio {results[count]['ratio']:.3f}",
              file=sys.stderr)
    return results


def many_at_once(wine, folder, program, names, timeout=30):
    """One round: a run per name at once; gives (seconds until one editor
    held every name, or None when they ended up in several; the number of
    editor processes)."""
    editor = folder / "vim/gvim.exe"
    editor.parent.mkdir(parents=True)
    shutil.copy(EDITOR, editor)
    set_editor_mode(editor, STARTUP)
    exe = configure(folder / "app", program, editor)
    wanted = set(names)
    started = time.perf_counter()
    processes = [wine.start([exe, name], exe.parent) for name in names]
    seconds = None
    while time.perf_counter() - started < timeout:
        held = [set(e.files) for e in editor_records(editor)]
        if any(files >= wanted for files in held):
            seconds = time.perf_counter() - started
            break
        if set().union(*held) >= wanted:
            break  # every file arrived, in more than one editor
        time.sleep(0.005)
    else:
        raise SystemExit(f"wine_bench: {program.name}: the files did not arrive in {timeout} s")
    for process in processes:
        process.wait()
    count = len(editor_records(editor))
    stop_editors(editor)
    return seconds, count


def bench_many(wine, rounds):
    folder = CASES / "many"
    shutil.rmtree(folder, ignore_errors=True)
    programs = {"Lumbra.exe": LUMBRA, "launch_floor.exe": WIN / "launch_floor.exe"}
    names = [f"f{i:02d}.txt" for i in range(MANY)]
    times = {name: [] for name in programs}
    editors = {name: [] for name in programs}
    rng = random.Random(15)
    for round_number in range(1 + rounds):  # the first round warms up
        order = list(programs)
        rng.shuffle(order)
        for name in order:
            seconds, count = many_at_once(wine, folder / f"{round_number}-{name}", programs[name],
                                          names)
            if round_number:
                times[name].append(seconds)
                editors[name].append(count)
    result = {"runs_at_once": MANY, "rounds": rounds, "editors": editors,
              "reached": {n: sum(t is not None for t in ts) for n, ts in times.items()},
              "median_s": {n: statistics.median(t for t in ts if t is not None)
                           for n, ts in times.items() if any(t is not None for t in ts)}}
    if all(None not in ts for ts in times.values()):
        result["ratio"] = result["median_s"]["Lumbra.exe"] / result["median_s"]["launch_floor.exe"]
        result["ratio_95"] = list(bootstrap_ratio(times["Lumbra.exe"], times["launch_floor.exe"]))
    return result


def wait_for_files(editor, wanted, started, timeout=30):
    """Seconds from `started` until one editor of `editor` holds every name."""
    while time.perf_counter() - started < timeout:
        held = [set(e.files) for e in editor_records(editor)]
        if any(files >= wanted for files in held):
            return time.perf_counter() - started
        if set().union(*held) >= wanted:
            raise SystemExit("wine_bench: gather: the files reached several editors")
        time.sleep(0.005)
    raise SystemExit(f"wine_bench: gather: the files did not arrive in {timeout} s")


def stop_editors(editor):
    Path(str(editor) + ".quit").touch()
    deadline = time.time() + 10
    while not all(e.ended for e in editor_records(editor)):
        if time.time() > deadline:
            raise SystemExit("wine_bench: the stand-in editors did not end")
        time.sleep(0.05)


def gather_round(wine, folder, names, at_once, warm):
    """One round: 15 runs at once, or one run with the 15 files; gives the
    seconds until one editor held them all."""
    editor = folder / "vim/gvim.exe"
    editor.parent.mkdir(parents=True)
    shutil.copy(EDITOR, editor)
    set_editor_mode(editor, STARTUP)
    exe = configure(folder / "app", LUMBRA, editor)
    if warm:
        wine.start([exe, "first.txt"], exe.parent).wait()
        deadline = time.time() + 20
        while not any(e.server for e in editor_records(editor)):
            if time.time() > deadline:
                raise SystemExit("wine_bench: gather: the first editor did not register")
            time.sleep(0.02)
        time.sleep(0.3)
    started = time.perf_counter()
    if at_once:
        processes = [wine.start([exe, name], exe.parent) for name in names]
    else:
        processes = [wine.start([exe] + names, exe.parent)]
    seconds = wait_for_files(editor, set(names), started)
    for process in processes:
        if process.wait() != 0:
            raise SystemExit("wine_bench: gather: a run ended with exit code %d"
                             % process.returncode)
    stop_editors(editor)
    return seconds


def bench_gather(wine, rounds):
    folder = CASES / "gather"
    shutil.rmtree(folder, ignore_errors=True)
    names = [f"f{i:02d}.txt" for i in range(MANY)]
    results = {}
    rng = random.Random(18)
    for warm in (False, True):
        kinds = {"15 runs at once": True, "one run, 15 files": False}
        times = {kind: [] for kind in kinds}
        for round_number in range(1 + rounds):  # the first round warms up
            order = list(kinds)
            rng.shuffle(order)
            for kind in order:
                place = folder / f"{'warm' if warm else 'cold'}-{round_number}-{kinds[kind]}"
                seconds = gather_round(wine, place, names, kinds[kind], warm)
                if round_number:
                    times[kind].append(seconds)
        low, high = bootstrap_ratio(times["15 runs at once"], times["one run, 15 files"])
        results["warm" if warm else "cold"] = {
            "rounds": rounds,
            "median_s": {k: statistics.median(t) for k, t in times.items()},
            "ratio": statistics.median(times["15 runs at once"])
            / statistics.median(times["one run, 15 files"]),
            "ratio_95": [low, high],
        }
        print(f"wine_bench: gather {'warm' if warm else 'cold'}: "
              f"ratio {results['warm' if warm else 'cold']['ratio']:.3f}", file=sys.stderr)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--scan-runs", type=int, default=30)
    parser.add_argument("--sizes", default="10,100,1000")
    parser.add_argument("--many-rounds", type=int, default=10)
    parser.add_argument("--only", default="launch,scan,many,gather",
                        help="the figures to measure, of launch,scan,many,gather")
    options = parser.parse_args()
    only = options.only.split(",")
    for needed in (LUMBRA, WIN / "launch_floor.exe", WIN / "scan_floor.exe",
                   WIN / "bench_standin.exe", WIN / "window_owner.exe", EDITOR):
        if not needed.exists():
            raise SystemExit(f"wine_bench: {needed} is missing; run tools/bench.sh")

    wine = Wine()
    try:
        results = {}
        if "launch" in only:
            results["launch"] = bench_launch(wine, options.runs)
            print(f"wine_bench: launch: ratio {results['launch']['ratio']:.3f}", file=sys.stderr)
        if "scan" in only:
            sizes = [int(s) for s in options.sizes.split(",")]
            results["scan"] = bench_scan(wine, options.scan_runs, sizes)
        if "many" in only:
            results["many"] = bench_many(wine, options.many_rounds)
            print(f"wine_bench: {MANY} at once: editors per round {results['many']['editors']}",
                  file=sys.stderr)
        if "gather" in only:
            results["gather"] = bench_gather(wine, options.many_rounds)
    finally:
        wine.stop()
    Path(options.out).write_text(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
