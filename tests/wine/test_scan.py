"""Started without arguments, the launcher looks through the top-level windows
for a running editor: it shows and brings to the front each main window of a
gvim.exe process, and starts an editor only when no editor window was met.

The editors are stand-in processes, 32-bit and 64-bit, owning real windows.
What was raised is read from the desktop (the real foreground window, the
windows' visibility) and from the messages the windows received; whether an
editor was started, from the configured stand-in's records."""
import contextlib
import unittest

import harness
from harness import SERVER_CLASS, cp932, probe, run_launcher

COVERS = ("src/activate/", "src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for

BITS = (32, 64)
MAIN = b"a.txt - GVIM"
POPUP = b"vim - popup"


def activations(events, hwnds=None):
    """The windows that were made active, in the order it happened."""
    return [e.hwnd for e in events if e.name == "activate" and e.value != 0
            and (hwnds is None or e.hwnd in hwnds)]


def shows(events):
    return [e.hwnd for e in events if e.name == "showwindow" and e.value != 0]


class Desktop:
    """Window owners started for one scenario, stopped when it ends, and the
    messages their windows got from the launcher's run on."""

    def __init__(self, case, stack):
        self.case = case
        self.stack = stack
        self.owners = []
        self.marks = {}

    def start(self, rel, windows, bits=32):
        exe = self.case.path(rel)
        if not exe.exists():
            self.case.install_standin(rel, bits=bits)
        owner = self.case.start_windows(exe, windows)
        self.stack.callback(owner.stop)
        self.owners.append(owner)
        return owner

    def bystander(self):
        """A program that is no editor, with an editor-like title, started
        last so that it holds the foreground: a raise shows as a change."""
        return self.start("other/notepad.exe", [(MAIN, True)])

    def mark(self):
        """Forgets the messages so far: the run's come after this."""
        self.marks = {id(o): len(o.events()) for o in self.owners}

    def events(self):
        """The messages since the mark, of all owners, in time order."""
        return sorted(e for o in self.owners for e in o.events()[self.marks.get(id(o), 0):])


class ScanTestCase(harness.WineTestCase):
    @contextlib.contextmanager
    def desktop(self, case):
        with contextlib.ExitStack() as stack:
            yield Desktop(case, stack)

    def assertNothingStarted(self, case, editor):
        self.assertEqual(case.records(editor, settle=harness.SETTLE), [], "an editor was started")

    def assertStartedBareOnce(self, case, editor):
        [record] = case.records(editor, count=1)
        self.assertEqual(record.command_line, b'"' + case.win(editor) + b'"')
        self.assertEqual(record.parameters, b"")
        self.assertEqual(len(case.records(editor, settle=harness.SETTLE)), 1, "started more than once")


class OneEditorTest(ScanTestCase):
    """The windows of one editor process: which one is raised, if any."""

    CASES = [
        # (what, the editor's windows (title, shown), index of its main window or None)
        ("main window among further titled windows",
         [(MAIN, True), (b"GVIM", False), (POPUP, True)], 0),
        ("hidden main window is made visible",
         [(POPUP, True), (b"b.txt - GVIM", False)], 1),
        ("GVIM ahead of the dash", [(b"GVIM1 - [No Name]", True)], 0),
        # gvim --servername GVIM-WORK: its hidden server window bears the name.
        ("server window titled like a main window",
         [(b"GVIM-WORK", False, SERVER_CLASS), (b"a.txt - GVIM-WORK", True)], 1),
        ("only a server window: nothing is raised, no editor started",
         [(b"GVIM-WORK", False, SERVER_CLASS)], None),
        ("GVIM ending at byte 1999", [(b"-" + b"a" * 1994 + b"GVIM", True)], 0),
        # 0x83 0x47 is one character whose second byte is "G".
        ("double-byte character ending in G before VIM", [(cp932("エVIM - メモ.txt"), True)], 0),
        ("no title has both dash and GVIM", [(b"a.txt - gvim", True), (b"GVIM", True)], None),
        ("GVIM across the 1999-byte cut", [(b"-" + b"a" * 1995 + b"GVIM", True)], None),
        ("GVIM far beyond the cut", [(b"-" + b"a" * 2040 + b"GVIM", True)], None),
    ]

    def test_windows_of_one_editor(self):
        for bits in BITS:
            for what, windows, main in self.CASES:
                with self.subTest(what, bits=bits):
                    self.check_one_editor(bits, windows, main)

    def check_one_editor(self, bits, windows, main):
        case = self.new_case()
        editor = case.configure()
        with self.desktop(case) as desktop:
            owner = desktop.start("vim%d/gvim.exe" % bits, windows, bits=bits)
            bystander = desktop.bystander()
            before = probe()
            self.assertEqual(before.foreground.hwnd, bystander.hwnds[0])
            desktop.mark()

            self.assertEqual(run_launcher(case).exit_code, 0)
            self.assertNothingStarted(case, editor)

            after = probe(owner.hwnds)
            events = desktop.events()
            raised = [] if main is None else [owner.hwnds[main]]
            self.assertEqual(activations(events, owner.hwnds + bystander.hwnds), raised)
            self.assertEqual(after.foreground.hwnd, raised[0] if raised else bystander.hwnds[0])
            hidden_before = [h for h, (_, shown, *_) in zip(owner.hwnds, windows) if not shown]
            self.assertEqual(shows(events), [h for h in raised if h in hidden_before])
            for hwnd, (_, shown, *_) in zip(owner.hwnds, windows):
                visible = after.windows[hwnd][1]
                self.assertEqual(visible, shown or hwnd in raised, "visibility of %x" % hwnd)


# Alone: it reads the stacking of several editors' main windows (see
# test_desktop.RaiseTest).
@harness.run_alone
class SeveralEditorsTest(ScanTestCase):
    """Main windows of several editor processes: each shown once, in the
    order the enumeration meets them, which goes from the top of the
    z-order; all of them then above the other program's window in that
    order, and the first, the one nearest the top, the foreground window and
    the only one activated.

    The main windows start hidden. The shows are posted, so the order in
    which different processes handle them is left to chance: the order of
    the launcher's calls shows in its log, a line per main window raised."""

    PROCESSES = [
        [(MAIN, False), (b"b.txt - GVIM", False)],
        [(b"c.txt - GVIM", False), (POPUP, True)],
        [(b"d.txt - GVIM", False)],
    ]

    def test_each_main_window_raised_in_enumeration_order(self):
        for bits_of_each in ((32, 32, 32), (64, 64, 64), (64, 32, 64)):
            with self.subTest(bits=bits_of_each):
                case = self.new_case()
                editor = case.configure(extra=b"debug=1\r\n")
                with self.desktop(case) as desktop:
                    mains, others, titles = [], [], {}
                    for number, (bits, windows) in enumerate(zip(bits_of_each, self.PROCESSES)):
                        owner = desktop.start("vim%d-%d/gvim.exe" % (bits, number), windows, bits)
                        for hwnd, (title, _) in zip(owner.hwnds, windows):
                            (mains if title.endswith(b"GVIM") else others).append(hwnd)
                            titles[hwnd] = title
                    bystander = desktop.bystander().hwnds[0]
                    # The newest window is on top: the z-order is not the
                    # order in which the windows were made.
                    order = [w.hwnd for w in probe().top if w.hwnd in mains]
                    self.assertEqual(sorted(order), sorted(mains))
                    self.assertNotEqual(order, mains)
                    desktop.mark()

                    self.assertEqual(run_launcher(case).exit_code, 0)
                    self.assertNothingStarted(case, editor)

                    raised = cp932("フィルタ後:")
                    log = case.read(case.log).split(b"\r\n")
                    self.assertEqual([line[len(raised):] for line in log if line.startswith(raised)],
                                     [titles[h] for h in order])
                    events = desktop.events()
                    self.assertEqual(sorted(shows(events)), sorted(mains))
                    self.assertEqual(set(activations(events, mains + others)), {order[0]})
                    after = probe(mains)
                    self.assertEqual(after.foreground.hwnd, order[0])
                    self.assertTrue(all(after.windows[h][1] for h in mains), after.windows)
                    self.assertEqual([w.hwnd for w in after.top if w.hwnd in mains + [bystander]],
                                     order + [bystander])


class StartTest(ScanTestCase):
    """When no window of an editor process is met, the editor is started bare."""

    def test_no_editor_running(self):
        case = self.new_case()
        editor = case.configure()
        self.assertEqual(run_launcher(case).exit_code, 0)
        self.assertStartedBareOnce(case, editor)

    def test_image_name_differing_in_letter_case_is_no_editor(self):
        for bits in BITS:
            for name in ("GVIM.EXE", "Gvim.exe"):
                with self.subTest(name, bits=bits):
                    case = self.new_case()
                    editor = case.configure()
                    with self.desktop(case) as desktop:
                        owner = desktop.start("other/" + name, [(MAIN, True), (POPUP, True)], bits)
                        self.assertEqual(probe().foreground.hwnd, owner.hwnds[1])
                        desktop.mark()

                        self.assertEqual(run_launcher(case).exit_code, 0)
                        self.assertStartedBareOnce(case, editor)
                        self.assertEqual(activations(desktop.events()), [])
                        self.assertEqual(probe().foreground.hwnd, owner.hwnds[1])


class PlantedPsapiTest(ScanTestCase):
    """A PSAPI.dll beside the launcher is not what the scan uses, even where
    Wine is told to prefer a DLL found by the search path (as Windows does
    for a DLL that is not on its known-DLL list)."""

    def test_planted_psapi_is_not_loaded(self):
        case = self.new_case()
        editor = case.configure()
        marker, native_first = case.plant_dll("PSAPI.dll")

        with self.desktop(case) as desktop:
            owner = desktop.start("vim32/gvim.exe", [(MAIN, True)])
            bystander = desktop.bystander()
            self.assertEqual(probe().foreground.hwnd, bystander.hwnds[0])
            desktop.mark()

            self.assertEqual(run_launcher(case, extra_env=native_first).exit_code, 0)
            self.assertIsNone(case.read(marker), "the planted PSAPI.dll was loaded")
            self.assertNothingStarted(case, editor)
            self.assertEqual(activations(desktop.events()), owner.hwnds)
            self.assertEqual(probe().foreground.hwnd, owner.hwnds[0])


if __name__ == "__main__":
    unittest.main()
