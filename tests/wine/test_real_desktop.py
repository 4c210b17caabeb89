"""The desktop with the real gvim under openbox: several gvims and another
program's window in front, a run without files brings every gvim main
window above it in their own order and the top one into the foreground,
never gvim's hidden server window; and a gvim that runs where nothing names
its path gives the launcher that path, with no dialog.

The gvims and their windows are read from the desktop (harness.editors, the
probe), the path from the settings file and the log the run wrote. Each test
runs against gvim 9.0 and 9.2 (RealDesktopTest_9_0, RealDesktopTest_9_2)."""
import time
import unittest

import harness
from harness import DEBUG_ON, SERVER_CLASS, cp932, probe, run_launcher, settings_bytes

COVERS = ("src/activate/", "src/locate/", "src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for
SW_MINIMIZE = 6  # ShowWindow's


@harness.each_gvim
class RealDesktopTest(harness.WineTestCase):
    NEEDS_REAL_EDITOR = True

    def setUp(self):
        self.case = self.new_case()
        self.case.install_gvim()

    def start_gvim(self, *args):
        """A gvim started by hand, by its Windows path as a user's shortcut
        starts it; gives it once it has its main window and server."""
        known = {g.pid for g in harness.editors()}
        self.case.start(self.gvim[64], list(args))
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            new = [g for g in harness.editors() if g.pid not in known and g.window and g.server]
            if new:
                return new[0]
            time.sleep(0.1)
        self.fail("gvim %r made no main window" % (args,))

    def bystander(self):
        """Another program's window, started last: in front of the gvims."""
        return self.case.start_windows(self.case.install_standin("other/notepad.exe"),
                                       [(b"memo.txt - Notepad", True, "Notepad")])

    def settled(self):
        time.sleep(harness.SETTLE_SHORT)
        return probe()

    # Alone: it reads the stacking of two real gvims under a window manager,
    # which came out of order beside the other workers on a quiet machine.
    @harness.run_alone
    def test_every_main_window_ends_above_another_programs_in_its_order(self):
        # Minimised, the window manager may place the one behind, restored,
        # below the focused window after the launcher has stacked it: the
        # launcher stacks them once more a moment later.
        self.case.configure(self.gvim[64].encode("cp932"))
        for state in ("normal", "minimised"):
            with self.subTest(state):
                try:
                    self.check_order(state)
                finally:
                    # What a round left, failed or not, reaches no other.
                    harness.stop_gvims(version=self.GVIM_VERSION)

    def check_order(self, state):
        first = self.start_gvim()
        # A server named like a main window's title: never raised.
        second = self.start_gvim("--servername", "GVIM-WORK")
        mains = [first.window, second.window]
        if state == "minimised":
            for window in mains:
                probe(show=(window, SW_MINIMIZE))
        bystander = self.bystander()
        try:
            other = bystander.hwnds[0]
            before = self.settled()
            order = [w.hwnd for w in before.top if w.hwnd in mains]
            self.assertEqual([w.hwnd for w in before.top if w.hwnd in mains + [other]][0],
                             other, "the other program is not in front")

            self.assertEqual(run_launcher(self.case).exit_code, 0)
            after = self.settled()
            self.assertEqual([w.hwnd for w in after.top if w.hwnd in mains + [other]],
                             order + [other])
            self.assertEqual(after.foreground.hwnd, order[0])
            self.assertEqual([w.iconic for w in after.top if w.hwnd in mains], [False, False])
            server = [w for w in after.top
                      if w.cls == SERVER_CLASS.encode() and w.title == b"GVIM-WORK"]
            self.assertEqual([w.visible for w in server], [False])
            self.assertEqual(sorted(g.pid for g in harness.editors()),
                             sorted([first.pid, second.pid]))
        finally:
            bystander.stop()

    def test_a_running_gvim_that_nothing_names_gives_its_path(self):
        self.case.clear_association()  # the installer's "Open with" key
        self.case.configure(self.case.win("gone/gvim.exe"), DEBUG_ON)
        gvim = self.start_gvim()
        probe(show=(gvim.window, SW_MINIMIZE))
        self.bystander()

        run = run_launcher(self.case, dialogs=["none"], dialog_timeout=2)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog, run.dialogs)
        path = self.gvim[64].encode("cp932")
        self.assertEqual(self.case.read(self.case.ini), settings_bytes(path, DEBUG_ON))
        log = self.case.read(self.case.log).split(b"\r\n")
        self.assertEqual(log[2:6], [cp932("exeが見つからない"), cp932("レジストリが見つからない"),
                                    cp932("実行中のgvim=") + path, cp932("起動引数なし:")])
        after = self.settled()
        self.assertEqual(after.foreground.hwnd, gvim.window)
        self.assertFalse({w.hwnd: w for w in after.top}[gvim.window].iconic)
        self.assertEqual([g.pid for g in harness.editors()], [gvim.pid])


if __name__ == "__main__":
    unittest.main()
