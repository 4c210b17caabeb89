#!/usr/bin/env python3
"""Runs the Wine end-to-end tests of Lumbra.exe.

    python3 tests/wine/run.py                 every tests/wine/test_*.py
    python3 tests/wine/run.py test_launch     one module (or several)
    python3 tests/wine/run.py test_launch.CommandLineTest.test_quotes
    python3 tests/wine/run.py -k pattern      tests whose name matches
    python3 tests/wine/run.py -v              one line per test

Builds nothing: tools/test.sh builds first. Ends with a line
"N passed, N failed" (", N skipped" when any were) and exits non-zero on any
failure or error.
"""
import argparse
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402


def _run_ids(suite):
    ids = set()
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            ids |= _run_ids(item)
        elif item is not None:
            ids.add(item.id())
    return ids


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("names", nargs="*", help="modules or tests (test_launch, test_launch.X.y)")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="run only tests whose name contains this pattern")
    parser.add_argument("-v", dest="verbose", action="store_true")
    options = parser.parse_args()

    missing = harness.missing_builds()
    if missing:
        print("run.py: build outputs missing; build first (tools/test.sh):", file=sys.stderr)
        for path in missing:
            print("  " + str(path), file=sys.stderr)
        print("0 passed, 1 failed")
        return 1

    loader = unittest.TestLoader()
    if options.patterns:
        loader.testNamePatterns = ["*%s*" % p for p in options.patterns]
    if options.names:
        suite = loader.loadTestsFromNames([n[:-3] if n.endswith(".py") else n for n in options.names])
    else:
        suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))

    test_ids = _run_ids(suite)
    try:
        harness.environment()
    except harness.HarnessError as error:
        print("run.py: %s" % error, file=sys.stderr)
        harness.stop()
        print("0 passed, %d failed" % max(1, len(test_ids)))
        return 1
    runner = unittest.TextTestRunner(verbosity=2 if options.verbose else 1, stream=sys.stdout)
    try:
        result = runner.run(suite)
    finally:
        harness.stop()

    # A test counts once, however many of its subtests failed; an error
    # outside any test (a module that does not import, a class set-up) counts
    # as one failed test of its own.
    failed_ids = set()
    for test, _ in result.failures + result.errors:
        failed_ids.add(getattr(test, "test_case", test).id())
    for test in result.unexpectedSuccesses:
        failed_ids.add(test.id())
    failed = len(failed_ids)
    skipped = len({test.id() for test, _ in result.skipped} - failed_ids)
    passed = max(0, result.testsRun - skipped - len(failed_ids & test_ids))
    line = "%d passed, %d failed" % (passed, failed)
    if skipped:
        line += ", %d skipped" % skipped
    print(line)
    return 1 if failed or result.testsRun == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
