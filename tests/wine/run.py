#!/usr/bin/env python3
"""Runs the Wine end-to-end tests of Lumbra.exe, side by side.

    python3 tests/wine/run.py                 every tests/wine/test_*.py
    python3 tests/wine/run.py test_launch     one module (or several)
    python3 tests/wine/run.py test_launch.CommandLineTest.test_quotes
    python3 tests/wine/run.py -k pattern      tests whose name matches
    python3 tests/wine/run.py --changed       the modules that cover what
                                              changed since main (COVERS)
    python3 tests/wine/run.py -v              one line per test
    python3 tests/wine/run.py -j 4            four workers
    python3 tests/wine/run.py --shuffle 7     the tests in a shuffled order

Each worker is a process of its own with a Wine environment of its own
(harness.py's, under ROOT/workers/<n>: a clone of one template prefix, its
own wineserver and its own Xvfb display), made once and kept for every test
it is given; workers take the next test from one queue. There are as many
workers as cores, at most 8 (-j or LUMBRA_WINE_JOBS sets it). A test class
splits into single tests unless it has a class or module set-up of its own.
Classes marked @harness.run_alone (the tests that time what they run, or
whose result needs every run of a burst to join within the launcher's
wait) run after the others, on two workers (ALONE_JOBS), with the other
workers gone but for those that run the tests marked
@harness.mostly_waits beside them (a dialog left up for 40 s: their time is
a wait that uses no machine). The longest tests, by the times of the runs
before (ROOT/durations.json), go first; a test this tree has not run yet
takes its time from tests/wine/durations.json, as measured on the
development machine, so that a fresh clone's first run is ordered too.

A test that fails keeps its case folders and the report names them; a test
that passes has them removed. A test module may say which source folders it
covers, as COVERS = ("src/locate/", ...): --changed then takes it when a file
under one of them changed; a module without COVERS is taken on any change
under src/ or testhelpers/, and every module when the harness changed.

Builds nothing: tools/test.sh builds first. Ends with a line
"N passed, N failed" (", N skipped" when any were) and exits non-zero on any
failure or error.
"""
import argparse
import collections
import fcntl
import json
import os
import random
import shutil
import subprocess
import sys
import threading
import time
import traceback
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402

WORKER_STARTED = time.monotonic()
DEFAULT_JOBS = 8
# The part that runs alone runs on this many workers: a test there has at
# most one beside it, on an otherwise quiet machine.
ALONE_JOBS = 2
UNKNOWN_SECONDS = 20.0  # the guess for a test with no time recorded: early
DURATIONS = harness.ROOT / "durations.json"
MEASURED = HERE / "durations.json"  # measured on the development machine
WORKERS = harness.ROOT / "workers"
TEMPLATE = harness.ROOT / "template"
# Changes to these reach every test.
EVERYTHING = ("tests/wine/harness.py", "tests/wine/run.py", "tools/wine_setup.py",
              "testhelpers/", "CMakeLists.txt", "CMakePresets.json", "cmake/")
DEFAULT_COVERS = ("src/",)


# ------------------------------------------------------------------ the tests


def _flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _flatten(item)
        elif item is not None:
            yield item


def _class_fixture(cls):
    """Whether the class or its module has a set-up of its own that its
    tests share (then they stay together in one worker)."""
    base = harness.WineTestCase if issubclass(cls, harness.WineTestCase) else unittest.TestCase
    own = any(getattr(cls, name).__func__ is not getattr(base, name).__func__
              for name in ("setUpClass", "tearDownClass"))
    module = sys.modules.get(cls.__module__)
    return own or hasattr(module, "setUpModule") or hasattr(module, "tearDownModule")


def _marked(cls, test_id, mark):
    """Whether the class, or the test's method when a test is named, bears
    the mark."""
    method = getattr(cls, test_id.rsplit(".", 1)[-1], None) if test_id else None
    return getattr(cls, mark, False) or getattr(method, mark, False)


# A unit's key: its class's name when its tests stay together, else its
# test's id; part: "alone", "waits" (beside the alone part) or "" (side by
# side); seconds: the time the unit took in the runs before, class set-up
# and clean-up included.
Unit = collections.namedtuple("Unit", "key ids part seconds")


def _part(cls, test_id=None):
    if _marked(cls, test_id, "run_alone"):
        return "alone"
    return "waits" if _marked(cls, test_id, "mostly_waits") else ""


def plan(tests, durations, shuffle):
    """Units of work in three parts: side by side, alone, and beside the
    alone part; each longest first (or shuffled with a seed). Without tests
    that run alone, the ones that mostly wait run side by side."""
    groups = collections.OrderedDict()
    for test in tests:
        cls = type(test)
        key = (cls.__module__, cls.__qualname__)
        groups.setdefault(key, (cls, []))[1].append(test.id())
    units = []
    for (module, name), (cls, ids) in groups.items():
        if _class_fixture(cls):
            parts = [("%s.%s" % (module, name), ids, _part(cls))]
        else:
            parts = [(i, [i], _part(cls, i)) for i in ids]
        for key, part_ids, part in parts:
            units.append(Unit(key, part_ids, part, durations.get(key, UNKNOWN_SECONDS)))
    if shuffle is not None:
        rng = random.Random(shuffle)
        rng.shuffle(units)
        for unit in units:
            rng.shuffle(unit.ids)
    else:
        units.sort(key=lambda u: -u.seconds)
    alone = [u for u in units if u.part == "alone"]
    waits = [u for u in units if u.part == "waits"]
    side = [u for u in units if u.part == "" or (u.part == "waits" and not alone)]
    return side, alone, waits if alone else []


def changed_files(base):
    """Files changed since the merge base with `base`, committed or not,
    and new files git does not ignore."""
    def git(*args):
        done = subprocess.run(["git", "-C", str(harness.REPO)] + list(args),
                              capture_output=True, text=True)
        return done.stdout.splitlines() if done.returncode == 0 else None
    merge_base = git("merge-base", "HEAD", base)
    files = set(git("diff", "--name-only", merge_base[0]) if merge_base else [])
    files |= set(git("diff", "--name-only", "HEAD") or [])
    files |= set(git("ls-files", "--others", "--exclude-standard") or [])
    return files


def changed_modules(base):
    """The test modules that cover a changed file."""
    files = changed_files(base)
    modules = []
    for path in sorted(HERE.glob("test_*.py")):
        module = path.stem
        if ("tests/wine/%s.py" % module) in files or any(f.startswith(EVERYTHING) for f in files):
            modules.append(module)
            continue
        covers = getattr(__import__(module), "COVERS", DEFAULT_COVERS)
        if any(f.startswith(tuple(covers)) for f in files):
            modules.append(module)
    return modules


# ------------------------------------------------------------------ a worker


class WorkerResult(unittest.TestResult):
    """Sends one message a test to the runner: outcome, what it saw, the
    time it took and its kept case folders."""

    def __init__(self, channel):
        super().__init__()
        self.channel = channel
        self.problems = []
        self.started = None
        self.first = True

    def send(self, message):
        self.channel.write(json.dumps(message) + "\n")
        self.channel.flush()

    def startTest(self, test):
        super().startTest(test)
        if self.first:
            # The worker's start, its environment's (made in the class set-up
            # before the first test) among it.
            self.first = False
            self.send({"ready": time.monotonic() - WORKER_STARTED})
        self.problems = []
        self.skip = None
        self.started = time.monotonic()

    def _problem(self, test, kind, err, subtest=None):
        text = self._exc_info_to_string(err, test)
        if subtest is not None:
            text = "%s\n%s" % (subtest._subDescription(), text)
        if self.started is None:  # a class or module set-up: no test started
            self.send({"test": str(test), "outcome": "error", "details": text, "seconds": 0,
                       "folders": []})
        else:
            self.problems.append((kind, text))

    def addError(self, test, err):
        self._problem(test, "error", err)

    def addFailure(self, test, err):
        self._problem(test, "fail", err)

    def addSubTest(self, test, subtest, err):
        if err is not None:
            failure = issubclass(err[0], test.failureException)
            self._problem(test, "fail" if failure else "error", err, subtest)

    def addSkip(self, test, reason):
        self.skip = reason

    def addUnexpectedSuccess(self, test):
        self.problems.append(("fail", "unexpected success"))

    def stopTest(self, test):
        super().stopTest(test)
        folders = harness.case_folders(test.id())
        if self.problems:
            outcome = "error" if all(k == "error" for k, _ in self.problems) else "fail"
        else:
            outcome = "skip" if self.skip is not None else "pass"
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)
            folders = []
        self.send({"test": test.id(), "outcome": outcome,
                   "details": "\n".join(t for _, t in self.problems) or self.skip or "",
                   "seconds": time.monotonic() - self.started,
                   "folders": [str(f) for f in folders if f.exists()]})
        self.started = None


def worker(channel_fd):
    """Runs the units that come on stdin, one JSON list of test ids a line,
    and answers on `channel_fd`; a line {"unit": "done"} ends each unit."""
    channel = os.fdopen(channel_fd, "w")
    result = WorkerResult(channel)
    loader = unittest.TestLoader()
    try:
        for line in sys.stdin:
            ids = json.loads(line)
            try:
                suite = loader.loadTestsFromNames(ids)
            except Exception:
                for test_id in ids:
                    result.send({"test": test_id, "outcome": "error",
                                 "details": traceback.format_exc(), "seconds": 0, "folders": []})
            else:
                suite.run(result)
            result.send({"unit": "done"})
    finally:
        harness.stop()
    return 0


# ------------------------------------------------------------------ the runner


class Worker:
    def __init__(self, number):
        self.number = number
        self.ready = None  # seconds until it began its first test
        self.root = WORKERS / str(number)
        self.root.mkdir(parents=True)
        self.log = self.root / "worker.log"
        read_fd, write_fd = os.pipe()
        env = dict(os.environ, LUMBRA_WINE_ROOT=str(self.root),
                   LUMBRA_WINE_TEMPLATE=str(TEMPLATE / "prefix"))
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [sys.executable, str(Path(__file__).resolve()), "--worker", str(write_fd)],
                stdin=subprocess.PIPE, stdout=log, stderr=log, env=env, pass_fds=(write_fd,),
                text=True, cwd=str(harness.REPO))
        os.close(write_fd)
        self.channel = os.fdopen(read_fd, "r")

    def run(self, unit, report):
        """Runs one unit; gives False when the worker ended before it did."""
        started = time.monotonic()
        try:
            self.process.stdin.write(json.dumps(unit.ids) + "\n")
            self.process.stdin.flush()
        except OSError:
            pass
        seen = set()
        for line in self.channel:
            message = json.loads(line)
            if message.get("unit") == "done":
                unit_seconds[unit.key] = round(time.monotonic() - started, 2)
                return True
            if "ready" in message:
                self.ready = message["ready"]
                continue
            seen.add(message["test"])
            message["worker"] = self.number
            report(message)
        # The channel closes as the worker ends; its exit code comes a moment
        # later.
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            pass
        tail = self.log.read_text(errors="replace")[-2000:] if self.log.exists() else ""
        for test_id in unit.ids:
            if test_id not in seen:
                report({"test": test_id, "outcome": "error", "seconds": 0, "folders": [],
                        "worker": self.number,
                        "details": "worker %d ended (exit %s); the end of %s:\n%s"
                        % (self.number, self.process.poll(), self.log, tail)})
        return False

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass

    def wait(self):
        self.close()
        try:
            self.process.wait(120)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.channel.close()


class Report:
    def __init__(self, verbose):
        self.verbose = verbose
        self.lock = threading.Lock()
        self.results = []
        self.column = 0

    def __call__(self, message):
        with self.lock:
            self.results.append(message)
            if self.verbose:
                print("%-5s %6.1fs  [%d] %s" % (message["outcome"], message["seconds"],
                                                message["worker"], message["test"]), flush=True)
            else:
                sys.stdout.write({"pass": ".", "fail": "F", "error": "E", "skip": "s"}
                                 [message["outcome"]])
                self.column += 1
                if self.column == 70:
                    sys.stdout.write("\n")
                    self.column = 0
                sys.stdout.flush()


phases = {}  # when each part ended
unit_seconds = {}  # unit key: the time it took


def run_parallel(parallel, alone, waits, jobs, report):
    """Runs the parallel units on `jobs` workers; then the ones that run
    alone on at most ALONE_JOBS of them, and beside them the ones that mostly
    wait, on the workers left (after the alone ones when none are left)."""
    lock = threading.Lock()
    workers = [Worker(n) for n in range(max(1, min(jobs, len(parallel))) if parallel else 1)]
    dead = set()

    def serve(worker_, queue, replace):
        while True:
            with lock:
                if not queue:
                    return
                unit = queue.popleft()
            if not worker_.run(unit, report):
                dead.add(worker_.number)
                if not replace:
                    return
                with lock:
                    worker_ = Worker(len(workers))
                    workers.append(worker_)

    def serve_all(lanes, replace):
        threads = [threading.Thread(target=serve, args=(w, queue, replace), daemon=True)
                   for w, queue in lanes]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    queue = collections.deque(parallel)
    serve_all([(w, queue) for w in workers], False)
    # Whatever a dead worker left in the queue goes to the alone part.
    queue.extend(alone)
    beside = collections.deque(waits)
    spare = max(0, jobs - ALONE_JOBS)
    if not spare:  # none beside the alone part: they run in it, last
        queue.extend(beside)
        beside.clear()
    alone_count = max(1, min(ALONE_JOBS, jobs, len(queue))) if queue else 0
    beside_count = min(spare, len(beside))
    alive = [w for w in workers if w.number not in dead]
    lanes = alive[:alone_count + beside_count]
    for w in workers:
        if w not in lanes:
            w.close()  # it stops its environment while the rest runs
    phases["parallel"] = time.monotonic()
    if queue:
        while len(lanes) < alone_count + beside_count:
            lanes.append(Worker(len(workers)))
            workers.append(lanes[-1])
        serve_all([(w, queue) for w in lanes[:alone_count]]
                  + [(w, beside) for w in lanes[alone_count:]], True)
        phases["alone"] = time.monotonic()
    for w in workers:
        w.wait()
    ready = [w.ready for w in workers if w.ready is not None]
    if ready:
        phases["ready"] = max(ready)


def _durations():
    """The tests' times: this tree's own record over the committed one."""
    durations = {}
    for record in (MEASURED, DURATIONS):
        try:
            durations.update(json.loads(record.read_text()))
        except (OSError, ValueError):
            pass
    return durations


def summary(results, started, jobs):
    failed = [m for m in results if m["outcome"] in ("fail", "error")]
    print()
    shown = {}
    for message in failed:
        print("=" * 70)
        print("%s: %s  (worker %d)" % ({"fail": "FAIL"}.get(message["outcome"], "ERROR"),
                                        message["test"], message["worker"]))
        print("-" * 70)
        details = message["details"].rstrip()
        if details in shown:
            print("the same as %s" % shown[details])
        else:
            print(details)
            shown[details] = message["test"]
        for folder in message["folders"]:
            print("case folder kept: %s" % folder)
    if failed:
        print("=" * 70)
    slowest = sorted(results, key=lambda m: -m["seconds"])[:5]
    ended = time.monotonic()
    parts = ""
    if "alone" in phases:
        parts = " (side by side %.0f s, alone %.0f s)" % (
            phases["parallel"] - started, phases["alone"] - phases["parallel"])
    if "ready" in phases:
        parts += "; the slowest worker began in %.0f s" % phases["ready"]
    print("%d tests in %.0f s on %d worker(s)%s; slowest: %s" % (
        len(results), ended - started, jobs, parts,
        ", ".join("%s %.0f s" % (m["test"].split(".", 1)[-1], m["seconds"]) for m in slowest)))
    passed = sum(m["outcome"] == "pass" for m in results)
    skipped = sum(m["outcome"] == "skip" for m in results)
    line = "%d passed, %d failed" % (passed, len(failed))
    if skipped:
        line += ", %d skipped" % skipped
    print(line)
    return 1 if failed or not results else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("names", nargs="*", help="modules or tests (test_launch, test_launch.X.y)")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="run only tests whose name contains this pattern")
    parser.add_argument("-v", dest="verbose", action="store_true")
    parser.add_argument("-j", dest="jobs", type=int,
                        default=int(os.environ.get("LUMBRA_WINE_JOBS") or 0)
                        or min(os.cpu_count() or 1, DEFAULT_JOBS),
                        help="workers (default: LUMBRA_WINE_JOBS, else cores, at most 8)")
    parser.add_argument("--shuffle", type=int, metavar="SEED",
                        help="run the tests in an order shuffled with this seed")
    parser.add_argument("--changed", nargs="?", const="main", metavar="BASE",
                        help="only the modules that cover files changed since BASE (main)")
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.worker is not None:
        return worker(options.worker)

    missing = harness.missing_builds()
    if missing:
        print("run.py: build outputs missing; build first (tools/test.sh):", file=sys.stderr)
        for path in missing:
            print("  " + str(path), file=sys.stderr)
        print("0 passed, 1 failed")
        return 1

    names = [n[:-3] if n.endswith(".py") else n for n in options.names]
    if options.changed:
        names += changed_modules(options.changed)
        print("run.py: changed since %s: %s" % (options.changed, " ".join(names) or "nothing"))
        if not names:
            print("0 passed, 0 failed")
            return 0
    loader = unittest.TestLoader()
    if options.patterns:
        loader.testNamePatterns = ["*%s*" % p for p in options.patterns]
    if names:
        suite = loader.loadTestsFromNames(names)
    else:
        suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    tests = list(_flatten(suite))

    started = time.monotonic()
    harness.ROOT.mkdir(parents=True, exist_ok=True)
    lock = open(harness.ROOT / "harness.lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("run.py: another test run uses %s; waiting (set LUMBRA_WINE_ROOT to run beside it)"
              % harness.ROOT, file=sys.stderr)
        fcntl.flock(lock, fcntl.LOCK_EX)

    report = Report(options.verbose)
    # Tests that did not load (a module that does not import) fail here.
    broken = [t for t in tests if type(t).__module__ == "unittest.loader"]
    for test in broken:
        result = unittest.TestResult()
        test.run(result)
        for _, text in result.errors + result.failures:
            report({"test": test.id(), "outcome": "error", "details": text, "seconds": 0,
                    "folders": [], "worker": -1})
    tests = [t for t in tests if t not in broken]
    durations = _durations()
    parallel, alone, waits = plan(tests, durations, options.shuffle)
    if options.shuffle is not None:
        print("run.py: shuffled with seed %d" % options.shuffle)
    jobs = max(1, options.jobs)
    try:
        if any(isinstance(t, harness.WineTestCase) for t in tests):
            harness.wine_setup.template_prefix(TEMPLATE)
    except harness.HarnessError as error:
        print("run.py: %s" % error, file=sys.stderr)
        print("0 passed, %d failed" % max(1, len(tests)))
        return 1
    shutil.rmtree(WORKERS, ignore_errors=True)
    if tests:
        run_parallel(parallel, alone, waits, jobs, report)

    durations.update(unit_seconds)
    DURATIONS.write_text(json.dumps(durations, indent=0, sort_keys=True))
    return summary(report.results, started, min(jobs, len(parallel)) if parallel else 1)


if __name__ == "__main__":
    sys.exit(main())
