"""run.py itself, on fixture modules of plain tests (no Wine): what it counts,
what it reports of each failure, and that one worker or several give the
same report."""
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

COVERS = ("tests/wine/run.py",)  # what tools/test.sh --quick runs this module for

RUN = Path(__file__).resolve().parent / "run.py"

FIXTURE = '''
import os
import unittest


class Outcomes(unittest.TestCase):
    def test_passes(self):
        pass

    def test_fails(self):
        self.assertEqual(1, 2, "the fixture's failure")

    def test_errs(self):
        raise KeyError("the fixture's error")

    def test_fails_in_one_subtest(self):
        for number in range(3):
            with self.subTest(number=number):
                self.assertNotEqual(number, 1, "subtest failure")

    @unittest.skip("not here")
    def test_skipped(self):
        pass

    @unittest.expectedFailure
    def test_expected_failure(self):
        self.fail()

    def test_worker_dies(self):
        os._exit(3)


class BrokenSetUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise RuntimeError("no set-up")

    def test_never_runs(self):
        pass
'''


# A test that runs alone and one that mostly waits: with FIXTURE_MEET set
# (a folder), each waits for the other to have begun, so both pass only when
# they run at the same time.
PARTS = '''
import os
import time
import unittest
from pathlib import Path


def meet(me, other):
    folder = os.environ.get("FIXTURE_MEET")
    if folder:
        Path(folder, me).write_text("")
        deadline = time.monotonic() + 20
        while not Path(folder, other).exists():
            assert time.monotonic() < deadline, "ran without " + other
            time.sleep(0.05)


class Parts(unittest.TestCase):
    def test_side_by_side(self):
        pass

    def test_alone(self):
        meet("alone", "waits")
    test_alone.run_alone = True

    def test_waits(self):
        meet("waits", "alone")
    test_waits.mostly_waits = True
'''


class RunnerTest(unittest.TestCase):
    def run_py(self, *args, meet=False):
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "fixture_outcomes.py").write_text(FIXTURE)
            Path(folder, "fixture_broken.py").write_text("import no_such_module_here\n")
            Path(folder, "fixture_parts.py").write_text(PARTS)
            env = dict(os.environ, PYTHONPATH=folder, LUMBRA_WINE_ROOT=str(Path(folder, "root")))
            if meet:
                env["FIXTURE_MEET"] = folder
            done = subprocess.run([sys.executable, str(RUN)] + list(args), env=env,
                                  capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout

    def test_every_outcome_counted_and_reported(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                code, output = self.run_py("-j", jobs, "fixture_outcomes", "fixture_broken")
                self.assertEqual(code, 1)
                # Passed: the pass and the expected failure; failed: the
                # failure, the error, the subtest, the dead worker's test, the
                # class set-up and the module that does not import.
                self.assertEqual(output.splitlines()[-1], "2 passed, 6 failed, 1 skipped")
                headers = re.findall(r"^(?:FAIL|ERROR): (.*?)  \(worker", output, re.M)
                self.assertEqual(sorted(headers), [
                    "fixture_outcomes.Outcomes.test_errs",
                    "fixture_outcomes.Outcomes.test_fails",
                    "fixture_outcomes.Outcomes.test_fails_in_one_subtest",
                    "fixture_outcomes.Outcomes.test_worker_dies",
                    "setUpClass (fixture_outcomes.BrokenSetUp)",
                    "unittest.loader._FailedTest.fixture_broken"])
                for name, seen in (("test_fails", "the fixture's failure"),
                                   ("test_errs", "the fixture's error"),
                                   ("test_fails_in_one_subtest", "(number=1)"),
                                   ("test_worker_dies", "ended (exit 3)"),
                                   ("BrokenSetUp)", "no set-up"),
                                   ("fixture_broken", "no_such_module_here")):
                    # Each failure's own text follows its name.
                    section = output.split("%s  (worker" % name, 1)[1].split("=" * 70, 1)[0]
                    self.assertIn(seen, section)

    def test_the_tests_that_mostly_wait_run_beside_the_alone_ones(self):
        code, output = self.run_py("-j", "4", "fixture_parts", meet=True)
        self.assertEqual((code, output.splitlines()[-1]), (0, "3 passed, 0 failed"), output)
        # With no worker to spare, in the alone part; with none alone, side by
        # side.
        for args in (("-j", "1", "fixture_parts"), ("-j", "2", "fixture_parts"),
                     ("fixture_parts.Parts.test_waits",)):
            with self.subTest(args=args):
                code, output = self.run_py(*args)
                self.assertEqual(code, 0, output)

    def test_all_passing_ends_with_zero(self):
        code, output = self.run_py("fixture_outcomes.Outcomes.test_passes")
        self.assertEqual((code, output.splitlines()[-1]), (0, "1 passed, 0 failed"))


if __name__ == "__main__":
    unittest.main()
