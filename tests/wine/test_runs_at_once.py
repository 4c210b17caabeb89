"""Runs of the launcher side by side, and an editor that follows gvim's
single-server protocol: the stand-in in editor mode, with no lock of its
own, so that what two starts at once do is what real ones do.

These are what today's Lumbra.exe already gets right: one run makes one
editor, a later run hands its files to it, a bare run raises it, and runs
started at once each end and each start the editor."""
import time
import unittest

import harness
from harness import SETTLE, probe, run_launcher, run_launchers

STARTUP = 0.4  # the editor's start-up, about what gvim needs


class SingleServerEditorTest(harness.WineTestCase):
    def setUp(self):
        self.case = self.new_case()
        self.editor = self.case.configure(self.case.install_standin(server=STARTUP))

    def test_first_run_starts_the_editor_a_later_run_hands_its_files_to_it(self):
        case, editor = self.case, self.editor
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        [server] = case.servers(editor, count=1)
        self.assertEqual(run_launcher(case, b'b.txt "c d.txt"').exit_code, 0)
        self.assertEqual(case.held(editor, ["b.txt", "c d.txt"]),
                         {server: ["a.txt", "b.txt", "c d.txt"]})
        # The second start was a client: it ended, and no editor came of it.
        records = case.records(editor, count=2)
        self.assertNotEqual(records[1].pid, server)
        self.assertEqual([(e.pid, e.role) for e in case.editors(editor)], [(server, "tab")])

    def test_the_editors_main_window_is_what_a_bare_run_raises(self):
        case, editor = self.case, self.editor
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        case.servers(editor, count=1)
        [running] = case.editors(editor)
        bystander = case.start_windows(case.install_standin("other/notepad.exe"),
                                       [(b"b - GVIM", True)])
        self.assertEqual(probe().foreground.hwnd, bystander.hwnds[0])

        self.assertEqual(run_launcher(case).exit_code, 0)
        self.assertEqual(len(case.records(editor, settle=SETTLE)), 1, "an editor was started")
        window = [w for w in probe().top if w.hwnd == running.server]
        self.assertEqual([(w.title, w.visible) for w in window], [(b"a.txt - GVIM", True)])
        self.assertEqual(probe().foreground.hwnd, running.server)

    def test_diff_and_bare_starts_are_editors_of_their_own(self):
        case, editor = self.case, self.editor
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        [first] = case.servers(editor, count=1)
        self.assertEqual(run_launcher(case, b"-d x.txt y.txt").exit_code, 0)
        # gvim started bare starts a new editor too, whether one runs or not.
        case.start(editor)
        case.servers(editor, count=3)
        editors = {e.pid: (e.role, e.files) for e in case.editors(editor)}
        self.assertEqual(editors.pop(first), ("tab", ["a.txt"]))
        self.assertEqual(sorted(editors.values()), [("bare", []), ("diff", ["x.txt", "y.txt"])])

    def test_an_editor_that_never_gets_ready_is_no_server_and_is_stopped(self):
        case = self.case
        editor = case.configure(case.install_standin("slow/gvim.exe", server="never"))
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        case.held(editor, ["a.txt"])
        time.sleep(SETTLE)
        self.assertEqual(case.servers(editor), [])
        # A start meanwhile finds no server: it becomes an editor as well.
        self.assertEqual(run_launcher(case, b"b.txt").exit_code, 0)
        held = case.held(editor, ["b.txt"])
        self.assertEqual(sorted(held.values()), [["a.txt"], ["b.txt"]])
        pids = set(held)
        self.assertEqual([w for w in probe().top if w.pid in pids], [], "windows of a would-be editor")

        started = time.monotonic()
        case.stop_editors(editor)
        self.assertLess(time.monotonic() - started, 5)
        self.assertTrue(all(e.ended for e in case.editors(editor)))


class RunsAtOnceTest(harness.WineTestCase):
    def test_runs_started_at_once_each_start_the_editor(self):
        case = self.new_case()
        editor = case.configure()
        names = [b"f%d.txt" % i for i in range(5)]
        runs = run_launchers(case, names)
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        self.assertEqual(len({r.pid for r in runs}), 5)
        records = case.records(editor, count=5)
        self.assertEqual(sorted(r.parameters for r in records),
                         [harness.REMOTE_TAB + b' "' + n + b'"' for n in names])

    def test_runs_that_do_not_end_are_reported_each(self):
        # No usable editor path and no association: each run waits in its
        # open-file dialog, which nobody answers.
        case = self.new_case()
        case.configure(case.path("gone/gvim.exe"))
        with self.assertRaises(harness.LauncherHung) as hung:
            run_launchers(case, [b"a.txt", b"b.txt"], timeout=3)
        message = str(hung.exception)
        for number in (0, 1):
            self.assertIn("run %d of the launcher did not end within 3 s; its windows: "
                          % number + harness.DIALOG_TITLE.decode("cp932"), message)


if __name__ == "__main__":
    unittest.main()
