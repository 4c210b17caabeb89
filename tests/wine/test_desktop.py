"""The desktop as users have it, made by the stand-in and read by the probe:
editor windows maximised, minimised (from normal or from maximised),
hidden or normal, a main window whose thread stops answering, and the file
association's "open" and "edit" keys. Then what a run of the launcher makes
of it: the editors' windows raised in their own state, the window nearest
the top in front, a run that ends whatever the editors do; the editor found
in a usual installation, or by a relative or an old path; and a run that
starts no editor saying so in its exit code, with the user's setting kept."""
import calendar
import os
import time
import unittest

import harness
from harness import DIALOG_TITLE, ERROR_TITLE, cp932, error_text, probe, run_launcher
from harness import DEBUG_ON, settings_bytes

COVERS = ("src/activate/", "src/locate/", "src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for

MAXIMISED, MINIMISED, RESTORED = 2, 1, 0  # WM_SIZE's kinds in the size events


class WindowStatesTest(harness.WineTestCase):
    STATES = [
        # (layout state, visible, iconic, maximised, the WM_SIZE kinds it went through)
        ("shown", True, False, False, [RESTORED]),
        ("normal", True, False, False, [RESTORED]),
        ("hidden", False, False, False, []),
        ("maximized", True, False, True, [MAXIMISED]),
        ("minimized", True, True, False, [MINIMISED]),
        ("maxmin", True, True, False, [MAXIMISED, MINIMISED]),
    ]

    def test_windows_start_in_each_state(self):
        case = self.new_case()
        windows = [(state.encode() + b" - GVIM", state) for state, *_ in self.STATES]
        owner = case.start_windows(case.install_standin(), windows)
        seen = probe(owner.hwnds)
        events = owner.events()
        top = {w.hwnd: w for w in seen.top}
        for hwnd, (state, visible, iconic, zoomed, sizes) in zip(owner.hwnds, self.STATES):
            with self.subTest(state):
                got = seen.windows[hwnd]
                self.assertEqual((got.visible, got.iconic, got.zoomed), (visible, iconic, zoomed))
                self.assertEqual((top[hwnd].visible, top[hwnd].iconic, top[hwnd].zoomed),
                                 (visible, iconic, zoomed))
                self.assertEqual(size_kinds(events, hwnd), sizes)
        # The last window shown holds the foreground, and the probe reports
        # its state there too.
        self.assertEqual(seen.foreground.hwnd, owner.hwnds[-1])
        self.assertEqual((seen.foreground.visible, seen.foreground.iconic), (True, True))


class HungWindowTest(harness.WineTestCase):
    def test_a_main_window_that_stops_answering(self):
        for when in ("now", "later"):
            with self.subTest(when):
                case = self.new_case()
                owner = case.start_windows(case.install_standin(), [(b"a.txt - GVIM", True)],
                                           hang=when)
                [hwnd] = owner.hwnds
                if when == "later":
                    self.assertTrue(probe([hwnd]).windows[hwnd].answers)
                    owner.hang()
                seen = probe([hwnd])
                self.assertFalse(seen.windows[hwnd].answers)
                # Its title still reads: GetWindowTextA asks nothing of it.
                self.assertEqual([w.title for w in seen.top if w.hwnd == hwnd], [b"a.txt - GVIM"])
                started = time.monotonic()
                owner.stop()
                self.assertIsNotNone(owner.process.poll())
                self.assertLess(time.monotonic() - started, 5)


class AssociationKeysTest(harness.WineTestCase):
    def test_open_and_edit_keys(self):
        case = self.new_case()
        opened = harness.association_for(case.path("vim/gvim.exe"))
        edited = '"%LUMBRA_EDITOR_DIR%\\gvim.exe" "%1"'
        case.set_association(opened)
        case.set_association(edited, "REG_EXPAND_SZ", verb="edit")
        self.assertEqual(harness.reg_query(harness.GVIM_VERB_KEY % "open"), ("REG_SZ", opened))
        self.assertEqual(harness.reg_query(harness.GVIM_VERB_KEY % "edit"),
                         ("REG_EXPAND_SZ", edited))
        case.clear_association()
        for verb in ("open", "edit"):
            self.assertIsNone(harness.reg_query(harness.GVIM_VERB_KEY % verb))


# ------------------------------------------------------ raising the windows

# What a run makes of a main window in each state: (visible, minimised,
# maximised) afterwards, and the WM_SIZE kinds it goes through meanwhile. A
# maximised window that was un-maximised for a moment shows a RESTORED kind.
AFTER_RAISE = {
    "shown": ((True, False, False), []),
    "maximized": ((True, False, True), []),
    "hidden": ((True, False, False), [RESTORED]),
    "minimized": ((True, False, False), [RESTORED]),
    "maxmin": ((True, False, True), [MAXIMISED]),
}


def size_kinds(events, hwnd):
    """The WM_SIZE kinds of one window, repeats of one kind collapsed (Wine
    sends some twice)."""
    kinds = [e.value for e in events if e.hwnd == hwnd and e.name == "size"]
    return [k for i, k in enumerate(kinds) if i == 0 or kinds[i - 1] != k]


class Editors:
    """Stand-in editor processes of one case, one main window each, and a
    bystander started last, which holds the foreground: a raise shows as a
    change of it."""

    def __init__(self, case, states, bits=None, hang=None):
        bits = bits or [32] * len(states)
        hang = hang or [None] * len(states)
        self.owners = []
        for number, (state, width, when) in enumerate(zip(states, bits, hang)):
            exe = case.install_standin("vim%d-%d/gvim.exe" % (width, number), bits=width)
            title = b"%d.txt - GVIM" % number
            self.owners.append(case.start_windows(exe, [(title, state)], hang=when))
        self.mains = [o.hwnds[0] for o in self.owners]
        self.state = dict(zip(self.mains, states))
        bystander = case.start_windows(case.install_standin("other/notepad.exe"), [(b"x", True)])
        self.bystander = bystander.hwnds[0]
        before = probe()
        if before.foreground.hwnd != self.bystander:
            raise AssertionError("the bystander is not in front: %r" % (before.foreground,))
        # The scan meets them in z-order, from the top.
        self.order = [w.hwnd for w in before.top if w.hwnd in self.mains]
        self.marks = [len(o.events()) for o in self.owners]

    def events(self):
        """The windows' messages from just before the run on, in time order."""
        return sorted(e for o, m in zip(self.owners, self.marks) for e in o.events()[m:])

    def settled(self):
        """The desktop once the posted shows have had time to be handled."""
        time.sleep(harness.SETTLE_SHORT)
        return probe(self.mains)


class RaiseTest(harness.WineTestCase):
    """Without arguments, each editor main window comes back in its own
    state, and the one nearest the top of the z-order ends in front."""

    def assertRaisedByState(self, editors, after):
        events = editors.events()
        for hwnd in editors.mains:
            state = editors.state[hwnd]
            got = after.windows[hwnd]
            with self.subTest(state=state, hwnd="%x" % hwnd):
                self.assertEqual((got.visible, got.iconic, got.zoomed), AFTER_RAISE[state][0])
                self.assertEqual(size_kinds(events, hwnd), AFTER_RAISE[state][1])

    def test_one_editor_in_each_state(self):
        for bits in (32, 64):
            for state in AFTER_RAISE:
                with self.subTest(state, bits=bits):
                    case = self.new_case()
                    editor = case.configure()
                    editors = Editors(case, [state], [bits])

                    self.assertEqual(run_launcher(case).exit_code, 0)
                    after = editors.settled()
                    self.assertEqual(after.foreground.hwnd, editors.mains[0])
                    self.assertRaisedByState(editors, after)
                    self.assertEqual(case.records(editor), [])

    # Editors of each scenario, in the order they are started: the last
    # started is nearest the top, and the scan meets it first.
    SEVERAL = [
        (("hidden", "hidden"), (32, 64)),
        (("maxmin", "minimized"), (64, 32)),
        (("maxmin", "maxmin", "maxmin"), (32, 64, 32)),
        (("maxmin", "minimized", "hidden"), (64, 64, 32)),
        (("hidden", "minimized", "maximized"), (32, 32, 64)),
        (("minimized", "hidden", "shown"), (64, 32, 32)),
    ]

    # Alone: it reads the stacking of several editors' main windows, which
    # under Wine came out of order on a loaded machine (the moves made in
    # order, the order read afterwards not), though each is made only once
    # its editor has answered.
    @harness.run_alone
    def test_several_editors_the_one_nearest_the_top_ends_in_front(self):
        for states, bits in self.SEVERAL:
            with self.subTest(states=states, bits=bits):
                case = self.new_case()
                editor = case.configure()
                editors = Editors(case, states, bits)

                self.assertEqual(run_launcher(case).exit_code, 0)
                after = editors.settled()
                first = editors.order[0]
                self.assertEqual(after.foreground.hwnd, first,
                                 "in front: %s, the top one was %s"
                                 % (editors.state.get(after.foreground.hwnd),
                                    editors.state[first]))
                # Every main window above the other program's, in its order.
                self.assertEqual(
                    [w.hwnd for w in after.top if w.hwnd in editors.mains + [editors.bystander]],
                    editors.order + [editors.bystander])
                self.assertRaisedByState(editors, after)
                self.assertEqual(case.records(editor), [])


class UnansweringEditorTest(harness.WineTestCase):
    """An editor whose main window does not answer (busy, or hung) holds no
    run up: its show is posted, and waited for at most for a moment."""

    CASES = [
        # (what, the editors' states from the back, which of them hang)
        ("a visible main window", ["shown"], ["now"]),
        ("a minimised main window", ["minimized"], ["now"]),
        # Behind the first window raised: its restore is awaited, within the
        # bound; under "later" the system does not yet take it for hung.
        ("minimised behind another editor", ["maxmin", "shown"], ["now", None]),
        ("stops answering just before the run", ["minimized", "hidden"], ["later", None]),
    ]

    def test_the_run_ends_whatever_the_editor_does(self):
        for what, states, hang in self.CASES:
            with self.subTest(what):
                case = self.new_case()
                editor = case.configure()
                editors = Editors(case, states, hang=hang)
                hung = [o for o, when in zip(editors.owners, hang) if when]
                for owner, when in zip(editors.owners, hang):
                    if when == "later":
                        owner.hang()

                started = time.monotonic()
                run = run_launcher(case, timeout=10)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(case.records(editor, settle=harness.SETTLE_SHORT), [])
                after = probe(editors.mains)
                for owner in hung:
                    window = after.windows[owner.hwnds[0]]
                    self.assertFalse(window.answers)
                    # Its show waits in its queue: nothing has changed yet.
                    self.assertEqual(window.iconic, editors.state[owner.hwnds[0]] != "shown")
                if editors.order[0] not in [o.hwnds[0] for o in hung]:
                    self.assertEqual(after.foreground.hwnd, editors.order[0])


# --------------------------------------------------------- finding the editor


class EditorSourcesTest(harness.WineTestCase):
    """The association's "open" key, then the "Open with" entry's "edit"
    key, each read the same way and a REG_EXPAND_SZ value expanded first;
    only after both the dialog, and the log line for the registry once."""

    CASES = [
        # (what, the open key's (value, type) or None, the edit key's, which
        # editor starts: "open", "edit" or None for the dialog). In values,
        # {open} and {edit} are the two editors' folders, which the
        # variables LUMBRA_OPEN and LUMBRA_EDIT hold too.
        ("the edit key alone", None, ('"{edit}\\gvim.exe" "%1"', "REG_SZ"), "edit"),
        ("both keys: the open key's editor", ('"{open}\\gvim.exe" "%1"', "REG_SZ"),
         ('"{edit}\\gvim.exe" "%1"', "REG_SZ"), "open"),
        ("an open key naming vim.exe, then the edit key", ('"{open}\\vim.exe" "%1"', "REG_SZ"),
         ('{edit}\\gvim.exe "%1"', "REG_SZ"), "edit"),
        ("REG_EXPAND_SZ in the open key", ('"%LUMBRA_OPEN%\\gvim.exe" "%1"', "REG_EXPAND_SZ"),
         None, "open"),
        ("REG_EXPAND_SZ in the edit key", None,
         ('"%LUMBRA_EDIT%\\gvim.exe" "%1"', "REG_EXPAND_SZ"), "edit"),
        ("an edit key of REG_DWORD gives no path and no error", None, (1, "REG_DWORD"), None),
        ("neither key names a usable editor", ('"{open}\\vim.exe" "%1"', "REG_SZ"),
         ('"%LUMBRA_NOWHERE%\\gvim.exe" "%1"', "REG_EXPAND_SZ"), None),
    ]

    def test_open_key_then_edit_key(self):
        for what, opened, edited, which in self.CASES:
            with self.subTest(what):
                case = self.new_case()
                editors = {verb: case.install_standin("%s/gvim.exe" % verb)
                           for verb in ("open", "edit")}
                case.install_standin("open/vim.exe")
                folders = {verb: case.win(e.parent).decode("cp932") for verb, e in editors.items()}
                case.clear_association()  # the keys of the case before
                for verb, key in (("open", opened), ("edit", edited)):
                    if key is not None:
                        value, type_ = key
                        if isinstance(value, str):
                            value = value.format(**folders)
                        case.set_association(value, type_, verb=verb)
                configured = case.win("gone/gvim.exe")
                case.configure(configured, DEBUG_ON)
                variables = {"LUMBRA_OPEN": folders["open"], "LUMBRA_EDIT": folders["edit"]}

                plan = ["none"] if which else ["cancel", "ok"]
                run = run_launcher(case, b"a.txt", dialogs=plan, dialog_timeout=1 if which else 10,
                                   extra_env=variables)
                head = [b"ininame=" + case.win(case.ini), b"sGvim=" + configured,
                        cp932("exeが見つからない")]
                log = case.read(case.log).split(b"\r\n")
                for verb, exe in editors.items():
                    count = 1 if verb == which else 0
                    settle = 0 if count else harness.SETTLE_SHORT
                    self.assertEqual(len(case.records(exe, count=count or None, settle=settle)),
                                     count, verb)
                if which:
                    self.assertEqual(run.exit_code, 0)
                    self.assertTrue(run.nodialog, run.dialogs)
                    self.assertEqual(case.read(case.ini),
                                     settings_bytes(case.win(editors[which]), DEBUG_ON))
                    self.assertEqual(log, head + [cp932('起動引数あり: "a.txt"'), cp932("受け渡し未確認"), b""])
                else:
                    self.assertEqual(run.exit_code, 1)
                    self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE, ERROR_TITLE])
                    self.assertEqual(run.dialogs[1].text, error_text(b""))
                    self.assertEqual(case.read(case.ini), settings_bytes(configured, DEBUG_ON))
                    self.assertEqual(log, head + [cp932("レジストリが見つからない"), b""])


class RunningEditorPathTest(harness.WineTestCase):
    """A portable gvim that nothing names: when the settings and the registry
    give no usable path, the running editor's own path is used, before any
    dialog, logged and written to the settings file."""

    def test_the_running_editors_path(self):
        for code_page in (932, 1252):
            for args in (b"", b"a.txt"):
                with self.subTest(code_page=code_page, args=args):
                    case = self.new_case()
                    case.clear_association()
                    editor = case.install_standin("portable/vim/gvim.exe", bits=64)
                    owner = case.start_windows(editor, [(b"GVIM", False, harness.SERVER_CLASS),
                                                        (b"a.txt - GVIM", "minimized")])
                    case.configure(case.win("gone/gvim.exe"), DEBUG_ON)

                    run = run_launcher(case, args, dialogs=["none"], dialog_timeout=1,
                                       code_page=code_page)
                    self.assertEqual(run.exit_code, 0)
                    self.assertTrue(run.nodialog, run.dialogs)
                    found = case.win(editor)
                    self.assertEqual(case.read(case.ini), settings_bytes(found, DEBUG_ON))
                    log = case.read(case.log).split(b"\r\n")
                    self.assertEqual(log[2:5], [cp932("exeが見つからない"),
                                                cp932("レジストリが見つからない"),
                                                cp932("実行中のgvim=") + found])
                    if args:
                        [record] = case.records(editor, count=1)
                        self.assertEqual(record.parameters, harness.REMOTE_TAB + b' "a.txt"')
                    else:
                        # That editor comes to the front; none is started.
                        time.sleep(harness.SETTLE_SHORT)
                        after = probe(owner.hwnds)
                        self.assertEqual(after.foreground.hwnd, owner.hwnds[1])
                        self.assertFalse(after.windows[owner.hwnds[1]].iconic)
                        self.assertFalse(after.windows[owner.hwnds[0]].visible)
                        self.assertEqual(case.records(editor, settle=harness.SETTLE_SHORT), [])

    def test_no_main_window_no_path(self):
        # An editor with only its server window gives no path: the dialog comes.
        case = self.new_case()
        case.clear_association()
        editor = case.install_standin("portable/vim/gvim.exe")
        case.start_windows(editor, [(b"GVIM-WORK", False, harness.SERVER_CLASS)])
        case.configure(case.win("gone/gvim.exe"))
        run = run_launcher(case, b"a.txt", dialogs=["cancel", "ok"], dialog_timeout=10)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE, ERROR_TITLE])
        self.assertEqual(case.records(editor, settle=harness.SETTLE_SHORT), [])


class RelativePathTest(harness.WineTestCase):
    """A relative gvim_fullpath names a file in the launcher's folder,
    whichever folder the launcher is started in, and stays as written."""

    CASES = [
        # (the configured value, the editor's place from the launcher's folder)
        (b"gvim.exe", "gvim.exe"),
        (b"vim\\gvim.exe", "vim/gvim.exe"),
        (b"..\\shared\\vim\\gvim.exe", "../shared/vim/gvim.exe"),
    ]

    def test_relative_to_the_launchers_folder(self):
        for value, rel in self.CASES:
            for args in (b"a.txt", b""):
                with self.subTest(value, args=args):
                    case = self.new_case()
                    editor = case.install_standin(os.path.normpath("app/" + rel))
                    # Where the value leads from the current folder instead.
                    work = case.path("work/here")
                    work.mkdir(parents=True)
                    decoy = case.install_standin(os.path.normpath("work/here/" + rel))
                    case.configure(value)

                    run = run_launcher(case, args, cwd=work, dialogs=["none"], dialog_timeout=1)
                    self.assertEqual(run.exit_code, 0)
                    self.assertTrue(run.nodialog)
                    [record] = case.records(editor, count=1)
                    self.assertEqual(record.parameters,
                                     harness.REMOTE_TAB + b' "a.txt"' if args else b"")
                    # The editor starts in the launcher's current folder.
                    self.assertEqual(record.cwd, case.win(work))
                    self.assertEqual(case.records(decoy), [])
                    self.assertEqual(case.read(case.ini), settings_bytes(value))


class OldFileTimeTest(harness.WineTestCase):
    """A gvim.exe dated 1970, before any MS-DOS date: usable, as configured
    and as picked in the dialog."""

    def test_an_editor_dated_1970(self):
        year_1970 = calendar.timegm((1970, 6, 1, 12, 0, 0))
        for where in ("configured", "picked in the dialog"):
            with self.subTest(where):
                case = self.new_case()
                editor = case.install_standin("old/gvim.exe")
                os.utime(editor, (year_1970, year_1970))
                if where == "configured":
                    case.configure(editor)
                    plan, timeout = ["none"], 1
                else:
                    case.configure(case.path("gone/gvim.exe"))
                    plan, timeout = [("file", case.win(editor))], 5

                run = run_launcher(case, b"a.txt", dialogs=plan, dialog_timeout=timeout)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual([d.title for d in run.dialogs],
                                 [] if where == "configured" else [DIALOG_TITLE])
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))


# ---------------------------------------------------------- honest outcomes


class RunWithoutEditorTest(harness.WineTestCase):
    """A run that starts no editor because of a failure ends with exit code
    1, and leaves the user's gvim_fullpath as it was."""

    def test_a_gvim_exe_that_is_no_program(self):
        # The system's own box says so, in the launcher's process; the
        # launcher adds none of its own.
        for args in (b"a.txt", b""):
            with self.subTest(args=args):
                case = self.new_case()
                editor = case.path("vim/gvim.exe")
                case.write(editor, b"this is a text file, not a program\r\n")
                editor.chmod(0o755)
                case.configure(editor, DEBUG_ON)
                written = case.read(case.ini)

                run = run_launcher(case, args, dialogs=["ok"], dialog_timeout=10)
                self.assertEqual(run.exit_code, 1)
                [box] = run.dialogs
                self.assertEqual((box.pid, box.title), (run.pid, ERROR_TITLE))
                self.assertNotIn("場所が特定できません", box.wide_text)
                self.assertEqual(case.read(case.ini), written)
                road = [cp932('起動引数あり: "a.txt"')] if args else [cp932("起動引数なし:")]
                self.assertEqual(case.read(case.log).split(b"\r\n")[2:], road + [b""])

    def test_an_editor_that_ends_at_once_with_an_exit_code(self):
        # A broken installation: gvim.exe ends after 0.2 s with exit code 3.
        for code in (3, 0):
            for args in (b"a.txt", b""):
                with self.subTest(code=code, args=args):
                    case = self.new_case()
                    editor = case.install_standin(exit=(code, 200))
                    case.configure(editor, DEBUG_ON)
                    written = case.read(case.ini)

                    run = run_launcher(case, args, dialogs=["none"], dialog_timeout=1)
                    self.assertTrue(run.nodialog, run.dialogs)
                    self.assertEqual(run.exit_code, 1 if code else 0)
                    self.assertEqual(len(case.records(editor, count=1)), 1)
                    self.assertEqual(case.read(case.ini), written)
                    road = [cp932('起動引数あり: "a.txt"')] if args else [cp932("起動引数なし:")]
                    # An editor that took the files names no server: unconfirmed.
                    ending = ([cp932("gvim.exe の終了コード=3")] if code
                              else [cp932("受け渡し未確認")] if args else [])
                    self.assertEqual(case.read(case.log).split(b"\r\n")[2:], road + ending + [b""])

    def test_a_cancelled_dialog_leaves_a_hand_written_value(self):
        # Written by hand: a comment, blanks, LF line ends, a typing error.
        # Any write would give the file the system's normal form.
        case = self.new_case()
        written = (b"; my editor\n[Initialize]\ngvim_fullpath = C:\\Vim\\vim91\\gvmi.exe\n"
                   b"\ndebug=1\n")
        case.write(case.ini, written)

        run = run_launcher(case, b"a.txt", dialogs=["cancel", "ok"], dialog_timeout=10)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE, ERROR_TITLE])
        self.assertEqual(run.dialogs[1].text, error_text(b""))
        self.assertEqual(case.read(case.ini), written)
        # The rest of the final step stays: the log is written.
        self.assertEqual(case.read(case.log).split(b"\r\n"),
                         [b"ininame=" + case.win(case.ini), b"sGvim=C:\\Vim\\vim91\\gvmi.exe",
                          cp932("exeが見つからない"), cp932("レジストリが見つからない"), b""])


if __name__ == "__main__":
    unittest.main()
