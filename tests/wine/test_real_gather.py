"""A multi-selection with the real gvim: the runs of a burst gather their
files into one hand-over, and none is lost.

gvim 9.0 drops the keys of a remote hand-over that arrives while it still
carries out the one before (Vim issue 20810): 15 runs that each handed over
their own file lost files in most rounds; 9.2 holds such keys back until it
is done. Each test runs against both (RealGatherTest_9_0, _9_2). Gathered, the runs hand over once,
in the order they were started; a hand-over that follows another waits until
gvim has retitled its main window. Every state is read from gvim itself.

They run beside the other tests (each worker has a desktop and a wineserver
of its own), but for the one that reads the order across hand-overs, which
runs alone; the dialog left up waits, and uses no machine while it does, so
those tests run beside the ones that run alone."""
import threading
import time
import unittest

import harness
from harness import DIALOG_TITLE, ERROR_TITLE, run_launchers

# What tools/test.sh --quick runs this module for.
COVERS = ("src/", "tools/build_gvim.sh", "tools/gvim_state.vim")
ROUNDS = 3
DIALOG_UP = 40  # seconds: past the 30 s the runs once waited for each other


@harness.each_gvim
class RealGatherTest(harness.WineTestCase):
    NEEDS_REAL_EDITOR = True

    def setUp(self):
        self.case = self.new_case()
        self.case.install_gvim()

    def files(self, stem, count):
        paths = [self.case.path("%s%02d.txt" % (stem, i)) for i in range(count)]
        for path in paths:
            self.case.write(path, (path.name + "\n").encode())
        return paths

    def args(self, paths):
        return [b'"' + self.case.win(p) + b'"' for p in paths]

    def buffers(self, count, timeout=20):
        """gvim's listed buffers once it lists `count` (or its last state)."""
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            state = harness.gvim_state("GVIM", timeout=5, version=self.GVIM_VERSION) or state
            if state is not None and len(state["buffers"]) >= count:
                break
            time.sleep(0.2)
        self.assertIsNotNone(state, "gvim gave no state")
        self.assertEqual(state["release"], harness.gvim_release(self.GVIM_VERSION))
        return state["buffers"]

    def dialogs(self):
        return [w.title for w in harness.probe().top if w.visible and w.cls == b"#32770"]

    # Alone: gvim's buffers are in start order only when every run has joined
    # within the holder's wait; on a machine loaded past its cores, a run
    # took longer and came in the next hand-over, after runs started later.
    @harness.run_alone
    def test_fifteen_runs_at_once_reach_one_gvim_in_start_order(self):
        for running in (False, True):
            for round_number in range(ROUNDS):
                with self.subTest(running=running, round=round_number):
                    self.case.configure(editor=self.gvim[64].encode("cp932"))
                    first = []
                    if running:
                        first = self.files("first", 1)
                        self.assertEqual(
                            harness.run_launcher(self.case, self.args(first)[0], timeout=30).exit_code, 0)
                        self.buffers(1)
                    paths = self.files("f%d" % round_number, 15)
                    runs = run_launchers(self.case, self.args(paths), timeout=60)
                    self.assertEqual([r.exit_code for r in runs], [0] * 15)
                    wanted = [self.case.win_wide(p) for p in first + paths]
                    self.assertEqual(self.buffers(len(wanted)), wanted)
                    self.assertEqual(len(harness.editors()), 1, harness.gvims())
                    self.assertEqual(self.dialogs(), [])
                    harness.stop_gvims(version=self.GVIM_VERSION)

    # Alone: 110 launchers and gvim at once load the machine past its cores.
    @harness.run_alone
    def test_more_runs_than_the_queue_has_slots_all_reach_one_gvim_and_end_well(self):
        # The runs past the 64 slots wait their turn in the burst. They once
        # waited on one another under a 30 s bound and then handed over side
        # by side into a gvim still busy with the others' files: within 30 s
        # every run has ended (all took 5-6 s here), or one waited that bound out.
        self.case.configure(editor=self.gvim[64].encode("cp932"))
        paths = self.files("m", 110)
        runs = run_launchers(self.case, self.args(paths), timeout=30)
        self.assertEqual([r.exit_code for r in runs], [0] * 110)
        wanted = [self.case.win_wide(p) for p in paths]
        self.assertEqual(sorted(self.buffers(110)), sorted(wanted))
        self.assertEqual(len(harness.editors()), 1, harness.gvims())
        self.assertEqual(self.dialogs(), [])

    def test_two_bursts_200_ms_apart_lose_no_file(self):
        self.case.configure(editor=self.gvim[64].encode("cp932"))
        first, second = self.files("a", 5), self.files("b", 5)
        results = {}
        earlier = threading.Thread(target=lambda: results.setdefault(
            "a", run_launchers(self.case, self.args(first), timeout=60)))
        earlier.start()
        time.sleep(0.2)
        later = run_launchers(self.case, self.args(second), timeout=60)
        earlier.join()
        self.assertEqual([r.exit_code for r in results["a"] + later], [0] * 10)
        wanted = [self.case.win_wide(p) for p in first + second]
        self.assertEqual(sorted(self.buffers(10)), sorted(wanted))
        self.assertEqual(len(harness.editors()), 1)

    def check_dialog_left_up(self, answer):
        """No usable path, 4 runs: the first run's dialog stays up 40 s, the
        only dialog all the while; then `answer` serves every run."""
        self.case.configure(editor=self.case.win(self.case.path("gone/gvim.exe")))
        self.case.clear_association()  # nor the installer's "Open with" key
        paths = self.files("d", 4)
        results = {}
        burst = threading.Thread(target=lambda: results.setdefault(
            "runs", run_launchers(self.case, self.args(paths), timeout=DIALOG_UP + 60)))
        burst.start()
        seen = []
        started = time.monotonic()
        while time.monotonic() - started < DIALOG_UP:
            seen.append(self.dialogs().count(DIALOG_TITLE))
            time.sleep(2)
        self.assertEqual(max(seen), 1)
        self.assertEqual(seen[-1], 1)
        boxes = harness.answer_dialogs(self.case, answer, timeout=10)
        burst.join()
        return [r.exit_code for r in results["runs"]], [b.title for b in boxes if b.title], paths

    @harness.mostly_waits
    def test_a_dialog_left_up_serves_every_run_once_answered(self):
        codes, titles, paths = self.check_dialog_left_up(
            [("file", self.gvim[64].encode("cp932"))])
        self.assertEqual(titles, [DIALOG_TITLE])
        self.assertEqual(codes, [0] * 4)
        self.assertEqual(self.buffers(4), [self.case.win_wide(p) for p in paths])
        self.assertEqual(len(harness.editors()), 1)

    @harness.mostly_waits
    def test_a_dialog_cancelled_gives_one_error_box_and_fails_every_run(self):
        codes, titles, _ = self.check_dialog_left_up(["cancel", "ok", "none"])
        self.assertEqual(titles, [DIALOG_TITLE, ERROR_TITLE])
        self.assertEqual(codes, [1] * 4)
        self.assertEqual(harness.editors(), [])


if __name__ == "__main__":
    unittest.main()
