"""Lumbra.exe with the real editor: the Windows gvim.exe built from Vim's
source (tools/build_gvim.sh), installed in the prefix as Vim's installer
leaves a machine (C:\\Program Files\\Vim\\vim90 or vim92, the "Open with"
key), on a display that runs openbox. Each test runs against gvim 9.0 and
9.2 (harness.each_gvim: RealEditorTest_9_0, RealEditorTest_9_2).

Every state is read from gvim itself (harness.gvim_state: its tabs, buffers,
windows and 'diff'; harness.editors: its processes by their windows; the
probe: its main window's state), never from a record of the launcher's.
Each test stops its gvims in cleanup, so the next one starts with none.
"""
import time
import unittest

import harness
from harness import run_launcher, run_launchers

COVERS = ("src/", "tools/build_gvim.sh", "tools/gvim_state.vim")  # what tools/test.sh --quick runs this module for

SERVER = "GVIM"  # the server name of the first gvim; the next one is GVIM1
UNCONFIRMED = "受け渡し未確認".encode("cp932")  # the log's line for a delivery gvim did not confirm
NOT_DELIVERED = "未着:".encode("cp932")  # and for files it still lacked at the end


@harness.each_gvim
class RealEditorTest(harness.WineTestCase):
    NEEDS_REAL_EDITOR = True

    def setUp(self):
        self.case = self.new_case()
        self.case.install_gvim()

    def configure(self, bits=64):
        self.case.configure(editor=self.gvim[bits].encode("cp932"), extra=b"debug=1\r\n")

    def launch(self, args, code_page=932, timeout=30):
        run = run_launcher(self.case, args, code_page=code_page, timeout=timeout)
        self.assertEqual(run.exit_code, 0)
        # gvim itself confirmed every file the run handed over.
        if self.case.log.exists():
            log = self.case.read(self.case.log)
            self.assertNotIn(UNCONFIRMED, log)
            self.assertNotIn(NOT_DELIVERED, log)

    def held_now(self, paths, server=SERVER):
        """gvim holds every one of `paths` as a buffer the moment the run
        that handed them over has ended: read once, not waited for."""
        state = harness.gvim_state(server, timeout=5, version=self.GVIM_VERSION)
        self.assertIsNotNone(state)
        for path in self.wanted(paths):
            self.assertIn(path, state["buffers"])

    def files(self, *names, text=None):
        """Files under the case folder, each holding its name (or `text`)."""
        paths = [self.case.path(name) for name in names]
        for path in paths:
            self.case.write(path, (text or path.name + "\n").encode("utf-8"))
        return paths

    def quoted(self, paths):
        return b" ".join(b'"' + self.case.win(p) + b'"' for p in paths)

    def wanted(self, paths):
        return [self.case.win_wide(p) for p in paths]

    def wait_state(self, check, server=SERVER, timeout=20, code_page=932):
        """Reads gvim's state until check(state) holds; gives the state."""
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            state = harness.gvim_state(server, timeout=5, code_page=code_page,
                                       version=self.GVIM_VERSION) or state
            if state is not None and check(state):
                # The gvim of this class's version, not another one left.
                self.assertEqual(state["release"], harness.gvim_release(self.GVIM_VERSION))
                return state
            time.sleep(0.2)
        self.fail("gvim %s never came to the state wanted; last: %r; gvims: %r; windows: %r"
                  % (server, state, harness.gvims(),
                     [(w.cls, w.title) for w in harness.probe().top if w.visible]))

    def wait_tabs(self, tabs, **kw):
        return self.wait_state(lambda s: s["tabs"] == tabs, **kw)

    def one_editor(self, pid=None):
        """Exactly one gvim runs (clients that hand files over have ended),
        and it is the one with `pid` when given."""
        deadline = time.monotonic() + 10
        while True:
            found = harness.editors()
            clients = [g for g in harness.gvims() if g not in found]
            if (len(found) == 1 and not clients) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(len(found), 1, found)
        if pid is not None:
            self.assertEqual(found[0].pid, pid)
        return found[0]

    def test_files_open_as_tabs_with_no_editor_running_and_with_one(self):
        # A name relative to the launcher's folder and a full Japanese path
        # start gvim; a later run's file becomes a third tab of that gvim.
        first, second, third = self.files("app/first.txt", "メモ/日本語.txt", "third.txt")
        self.configure()
        self.launch(b"first.txt " + self.quoted([second]))
        self.held_now([first, second])
        cold = self.wait_tabs([[p] for p in self.wanted([first, second])])
        self.one_editor()
        self.launch(self.quoted([third]))
        self.held_now([third])
        # gvim opens the new tab after its current one, and makes it current.
        wanted = self.wanted([first, third, second])
        warm = self.wait_tabs([[p] for p in wanted])
        self.assertEqual(warm["tabs"][warm["tab"] - 1], [wanted[1]])
        self.assertEqual(warm["pid"], cold["pid"])
        self.assertEqual(warm["lines"], [["first.txt"], ["日本語.txt"], ["third.txt"]])
        self.one_editor(cold["pid"])

    def test_d_opens_one_tab_of_two_diff_windows_in_an_editor_of_its_own(self):
        old, new = self.files("old.txt", "new.txt")
        old2, new2 = self.files("old2.txt", "new2.txt")
        self.configure()
        self.launch(b"-d " + self.quoted([old, new]))
        wanted = [[p, 1] for p in self.wanted([old, new])]
        first = self.wait_state(lambda s: s["windows"] == wanted)
        self.assertEqual(first["tabs"], [self.wanted([old, new])])
        # With one running, -d starts a second editor, GVIM1; the first
        # keeps what it had.
        self.launch(b"-d " + self.quoted([old2, new2]))
        wanted2 = [[p, 1] for p in self.wanted([old2, new2])]
        second = self.wait_state(lambda s: s["windows"] == wanted2, server=SERVER + "1")
        self.assertEqual(second["tabs"], [self.wanted([old2, new2])])
        self.assertNotEqual(second["pid"], first["pid"])
        self.assertEqual(harness.gvim_state(SERVER, version=self.GVIM_VERSION)["tabs"],
                         first["tabs"])
        self.assertEqual(sorted(g.server for g in harness.editors()), [SERVER, SERVER + "1"])

    def test_a_bare_run_starts_gvim_then_raises_it_in_every_state(self):
        self.configure()
        self.launch(b"")
        state = self.wait_state(lambda s: s["hwnd"] != 0)
        gvim = self.one_editor()
        window = state["hwnd"]
        self.assertEqual(gvim.window, window)
        # Its window in each state as a user leaves it (ShowWindow: restore,
        # minimise, maximise), and a window of another program on top.
        other = self.case.install_standin("other/other.exe")
        for name, show in (("normal", 9), ("minimized", 6), ("maximized", 3)):
            with self.subTest(name):
                harness.probe(show=(window, show))
                self.wait_window(window, iconic=name == "minimized",
                                 zoomed=name == "maximized")
                front = self.case.start_windows(other, [(b"other", "shown")])
                self.wait_foreground(front.hwnds[0])
                self.launch(b"")
                self.wait_foreground(window)
                # Raised as it was: visible, not minimised, maximised kept.
                time.sleep(0.5)
                self.assertEqual(harness.probe([window]).windows[window],
                                 harness.WindowState(True, True, False, name == "maximized",
                                                     True))
                self.one_editor(gvim.pid)
                front.stop()

    def wait_window(self, window, iconic, zoomed, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            got = harness.probe([window]).windows[window]
            if (got.iconic, got.zoomed) == (iconic, zoomed):
                return
            if time.monotonic() > deadline:
                self.fail("gvim's window is %r, wanted iconic=%s zoomed=%s"
                          % (got, iconic, zoomed))
            time.sleep(0.1)

    def wait_foreground(self, window, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            foreground = harness.probe().foreground
            if foreground is not None and foreground.hwnd == window:
                return
            if time.monotonic() > deadline:
                self.fail("the foreground window is %r, not %x" % (foreground, window))
            time.sleep(0.1)

    def test_names_beyond_the_code_page_open_with_their_contents(self):
        # Given in UTF-16, as the shell gives them: gvim opens the files
        # themselves, not new buffers under look-alike names. Under 1252,
        # "café.txt" fits the code page and goes the ANSI way.
        names = {"café.txt": ["café"], "한국 😀.txt": ["한국", "😀"]}
        self.configure()
        for code_page in (932, 1252):
            with self.subTest(code_page=code_page):
                paths = [self.case.path("%d/%s" % (code_page, name)) for name in names]
                for path, lines in zip(paths, names.values()):
                    self.case.write(path, "".join(line + "\n" for line in lines).encode("utf-8"))
                self.launch(" ".join('"%s"' % self.case.win_wide(path) for path in paths),
                            code_page)
                state = self.wait_tabs([[p] for p in self.wanted(paths)], code_page=code_page)
                self.assertEqual(state["lines"], list(names.values()))
                harness.stop_gvims(version=self.GVIM_VERSION)

    def test_files_that_take_two_starts_are_every_one_a_buffer_in_order(self):
        # Names relative to the launcher's folder, long enough that the
        # launcher's command line holds them and gvim's, with a quote pair
        # more per name and gvim's path and option, does not.
        self.configure()
        # gvim says each file's name and size as it opens it; for this many
        # long names that fills its screen and it waits at "-- More --" for
        # a key. A plugin of the machine's ($VIM/vimfiles) keeps it quiet.
        plugin = (harness.ROOT / "prefix" / "drive_c" / "Program Files" / "Vim" / "vimfiles"
                  / "plugin" / "quiet.vim")
        plugin.parent.mkdir(parents=True, exist_ok=True)
        plugin.write_text("set shortmess+=F nomore\n")
        self.addCleanup(plugin.unlink)
        head = len(b'"' + self.case.win(self.case.launcher) + b'"')
        stem = "n" * 100  # a full path within gvim's 260 characters
        names, length = [], head
        while length + len(stem) + 9 <= harness.LONGEST_LINE:
            names.append("%s%04d.txt" % (stem, len(names)))
            length += len(names[-1]) + 1
        paths = self.files(*("app/" + name for name in names), text="x\n")
        self.assertGreater(sum(len(n) + 3 for n in names) + len(self.gvim[64]) + 24,
                           harness.LONGEST_LINE)
        self.launch(" ".join(names).encode(), timeout=60)
        # Compared by number: the lists are long.
        wanted = list(range(len(names)))
        deadline = time.monotonic() + 15
        while True:
            state = harness.gvim_state(SERVER, timeout=5, version=self.GVIM_VERSION)
            held = [int(b[-8:-4]) if b.startswith(str(self.case.win_wide(self.case.app_dir)))
                    else b for b in (state or {"buffers": []})["buffers"]]
            if held == wanted or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertEqual(held, wanted)
        self.one_editor()

    def test_a_first_run_finds_gvim_through_the_edit_key_and_keeps_its_path(self):
        # No settings file: the "Open with" command that Vim's installer
        # writes names gvim; the run starts it and writes its path down.
        # The 32-bit gvim lives under Program Files (x86). 9.2 is built for
        # 64 bits only: where a 32-bit gvim lives is the same for every Vim.
        for bits in self.gvim:
            with self.subTest(bits=bits):
                self.case.ini.unlink(missing_ok=True)
                self.case.install_gvim(bits)
                (path,) = self.files("first-%d.txt" % bits)
                self.launch(self.quoted([path]))
                state = self.wait_tabs([[self.case.win_wide(path)]])
                self.assertEqual(self.case.read(self.case.ini),
                                 harness.settings_bytes(self.gvim[bits].encode("cp932")))
                self.assertEqual(len(state["tabs"]), 1)
                harness.stop_gvims(version=self.GVIM_VERSION)

    def test_five_runs_at_once_reach_one_editor_with_every_file(self):
        self.configure()
        paths = self.files(*("at-once-%d.txt" % n for n in range(5)))
        runs = run_launchers(self.case, [b'"' + self.case.win(p) + b'"' for p in paths],
                             timeout=60)
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        wanted = sorted(self.wanted(paths))
        state = self.wait_state(lambda s: sorted(s["buffers"]) == wanted)
        self.assertEqual(sorted(t[0] for t in state["tabs"]), wanted)
        self.one_editor()
