"""Runs of the launcher side by side, and an editor that follows gvim's
single-server protocol: the stand-in in editor mode, with no lock of its
own, so that what two starts at once do is what real ones do.

A file manager opens a multi-selection by starting the launcher once per
file, all within milliseconds, and a gvim that finds no editor running
becomes one, naming its server only once its start-up is done, a moment
after it is first ready for input. The launcher's runs therefore take one
mutex for the logon session, from before they read their settings until
after their final step, and each waits for the editor it started (at most
10 s, and as long again once it is ready for input) to hand its files on
and end, or to name its server. Waiting only until it is ready for input
gave two editors in every round.
The runs of one launcher also gather (test_gather.py): the first holds
the burst and hands over the files of all, in the order they were started.
So every file of a multi-selection reaches one editor, each run ends with
exit code 0, and the debug log is the holder's, whole. An editor that
never gets ready holds no run past the two bounds; a run that dies holding
the mutex holds up no other; an error report left open holds up none either.

More files than one start can carry (32,767 UTF-16 code units of the
editor's command line, its terminating zero included) go in several starts
of whole arguments, in order, each waited for; a diff, which one editor must
take at once, ends in the error report instead."""
import concurrent.futures
import random
import re
import shutil
import subprocess
import time
import unittest

import harness
from harness import (DEBUG_ON, DIALOG_TITLE, LONGEST_LINE, REMOTE_TAB, REPORT_TITLE, SETTLE, cp932,
                     probe, report_pattern, run_launcher, run_launchers)

COVERS = ("src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for

STARTUP = 0.4  # the editor's start-up, about what gvim needs
TABS = 10  # the files a start carries when more follow by keys: gvim's default 'tabpagemax'
# The launcher's two bounds, in seconds: for the mutex, and for the editor.
RUN_LOCK_WAIT = 30
EDITOR_READY_WAIT = 10
# Rounds of each kind of runs at once. Without the mutex or without the
# wait, runs with no editor running gave several editors (nearly one each) in
# every round; runs in Wine loaders of their own with an editor running and
# the log on, 15 at once, met each other's log open in 3 of 5 rounds (5 of
# 5 in a second try).
ROUNDS = 3
LOG_ROUNDS = 5
# Long enough for 16 runs that wait for each other, short of the bounds.
AT_ONCE_TIMEOUT = 25


def log_of(case, editor, args):
    """The whole log of a run with these arguments (bytes, as passed on)."""
    return (b"ininame=" + case.win(case.ini) + b"\r\nsGvim=" + case.win(editor) + b"\r\n"
            + cp932("起動引数あり:") + b"".join(b' "' + a + b'"' for a in args) + b"\r\n")


def window_titled(title, timeout=20):
    """The first top-level window with this title, once it is there."""
    deadline = time.monotonic() + timeout
    while True:
        found = [w for w in probe().top if w.title == title and w.visible]
        if found:
            return found[0]
        if time.monotonic() > deadline:
            raise AssertionError("no window titled %r came" % title)
        time.sleep(0.2)


def runs_in_wine(case, args_list, timeout):
    """Starts the launcher once per argument, each through a `wine` of its
    own, in a tight loop, and waits for them all; gives a Run each (exit code
    only). Fails, naming the windows on the desktop, when a run does not end
    within `timeout`."""
    processes = [subprocess.Popen(["wine", str(case.launcher), args.decode("cp932")],
                                  cwd=case.app_dir, env=harness.wine_env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
                 for args in args_list]
    deadline = time.monotonic() + timeout
    runs = []
    for process in processes:
        run = harness.Run()
        try:
            run.exit_code = process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
        runs.append(run)
    hung = [i for i, run in enumerate(runs) if run.exit_code is None]
    if hung:
        shown = [w.title.decode("cp932", "replace") for w in probe().top if w.visible and w.title]
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        raise harness.LauncherHung("runs %s of the launcher did not end within %s s; windows: %s"
                                   % (hung, timeout, shown))
    return runs


class Background:
    """A call made in a thread of its own; result() waits for it and gives
    what it gave (or raises what it raised); ended is when it returned."""

    def __init__(self, call, *args, **kw):
        self.ended = None
        self._pool = concurrent.futures.ThreadPoolExecutor(1)
        self._future = self._pool.submit(self._run, call, args, kw)

    def _run(self, call, args, kw):
        try:
            return call(*args, **kw)
        finally:
            self.ended = time.monotonic()

    def result(self, timeout=90):
        try:
            return self._future.result(timeout)
        finally:
            self._pool.shutdown(wait=False)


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
        # The second run handed them to the running editor by keys: no
        # second start, and no editor came of it.
        self.assertEqual(len(case.records(editor, settle=SETTLE)), 1, "an editor was started")
        [running] = case.editors(editor)
        self.assertEqual((running.pid, running.role), (server, "tab"))
        self.assertHandedByKeys(running, [harness.ByKeys(
            [(case.win_wide(case.app_dir / name), False) for name in ("b.txt", "c d.txt")])])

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
    def test_runs_started_at_once_hand_over_in_few_starts_in_their_order(self):
        case = self.new_case()
        editor = case.configure()
        names = [b"f%d.txt" % i for i in range(5)]
        runs = run_launchers(case, names)
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        self.assertEqual(len({r.pid for r in runs}), 5)
        # The first run holds the burst and starts the editor for the files
        # that have joined it; each file once, in the order the runs started.
        records = case.records(editor, settle=SETTLE)
        self.assertLess(len(records), 5)
        self.assertTrue(all(r.parameters.startswith(REMOTE_TAB) for r in records))
        starts = [case.here(r.parameters)[len(REMOTE_TAB) + 2:-1].split(b'" "') for r in records]
        self.assertEqual(sorted(n for start in starts for n in start), names)
        for start in starts:
            self.assertEqual(start, sorted(start))

    # 5 and 15 files (the most a file manager opens at once), with no editor
    # running and with one, the log off and on, started as a file manager
    # starts them. A test each for the count and the running editor, so that
    # they run side by side.
    def test_a_multi_selection_of_5_reaches_the_editor_it_starts(self):
        self.check_multi_selections(5, running=False)

    def test_a_multi_selection_of_5_reaches_the_running_editor(self):
        self.check_multi_selections(5, running=True)

    def test_a_multi_selection_of_15_reaches_the_editor_it_starts(self):
        self.check_multi_selections(15, running=False)

    def test_a_multi_selection_of_15_reaches_the_running_editor(self):
        self.check_multi_selections(15, running=True)

    def check_multi_selections(self, count, running):
        for debug in (False, True):
            for round_number in range(ROUNDS):
                with self.subTest(debug=debug, round=round_number):
                    self.check_multi_selection(count, running, debug, run_launchers)

    def test_runs_that_start_at_the_same_moment_write_one_whole_log(self):
        # Wine loaders of their own bring the runs closer together than one
        # process's starts do: this is where runs that did not take turns
        # met each other's log open (EFCreateError) in most rounds.
        for round_number in range(LOG_ROUNDS):
            with self.subTest(round=round_number):
                self.check_multi_selection(15, True, True, runs_in_wine)

    def check_multi_selection(self, count, running, debug, start):
        case = self.new_case()
        editor = case.configure(case.install_standin(server=STARTUP), DEBUG_ON if debug else b"")
        settings = case.read(case.ini)
        first = []
        if running:
            self.assertEqual(run_launcher(case, b"first.txt").exit_code, 0)
            case.servers(editor, count=1)
            first = ["first.txt"]
        names = ["f%02d.txt" % i for i in range(count)]

        runs = start(case, [n.encode() for n in names], timeout=AT_ONCE_TIMEOUT)
        self.assertEqual([r.exit_code for r in runs], [0] * count)
        # Each run waited for its start, so every file is held once it ended,
        # by the one editor, each once.
        held = case.held(editor, names, timeout=0)
        self.assertEqual(len(held), 1, "the files reached several editors: %r" % held)
        [(pid, files)] = held.items()
        self.assertEqual([(e.pid, e.role) for e in case.editors(editor)], [(pid, "tab")])
        self.assertEqual(files[:len(first)], first)
        # Every file once; the order of each hand-over is test_gather's.
        self.assertEqual(sorted(files[len(first):]), names)
        self.assertEqual(case.read(case.ini), settings)
        if debug:
            # The runs gathered: the log is the run's that held the burst, and
            # names every file it handed over, in the order handed over.
            head = log_of(case, editor, [])[:-len(cp932("起動引数あり:") + b"\r\n")]
            log = case.here(case.read(case.log))
            self.assertTrue(log.startswith(head), log[:300])
            lines = log[len(head):].split(b"\r\n")
            self.assertEqual(lines.pop(), b"")
            prefix = cp932("起動引数あり:")
            self.assertTrue(all(line.startswith(prefix) for line in lines), lines)
            self.assertEqual(b"".join(line[len(prefix):] for line in lines),
                             b"".join(b' "' + f.encode() + b'"' for f in files[len(first):]))
        else:
            self.assertIsNone(case.read(case.log))
        case.stop_editors(editor)  # not left for the cleanup: the rounds add up

    def test_an_editor_that_never_gets_ready_holds_no_run_past_the_bounds(self):
        # The run holding the burst starts an editor for each hand-over, since
        # none ever registers, and waits for each the whole editor bound while
        # the others wait for its answer: a hand-over for the first run's
        # file, and one for the files that joined meanwhile. So the runs end
        # within two editor bounds, not one per run.
        case = self.new_case()
        editor = case.configure(case.install_standin(server="never"))
        settings = case.read(case.ini)
        names = ["f%d.txt" % i for i in range(5)]
        started = time.monotonic()
        runs = run_launchers(case, [n.encode() for n in names],
                             timeout=RUN_LOCK_WAIT + EDITOR_READY_WAIT + 10)
        spent = time.monotonic() - started
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        self.assertGreater(spent, EDITOR_READY_WAIT, "the runs did not wait for their editors")
        self.assertLess(spent, 3 * EDITOR_READY_WAIT, "the runs waited for an editor each")
        self.assertEqual(sorted(f for files in case.held(editor, names).values() for f in files),
                         names)
        self.assertEqual(case.servers(editor), [])
        self.assertEqual(case.read(case.ini), settings)

    @harness.run_alone  # it measures how soon the waiting run goes on
    def test_a_run_killed_while_it_holds_the_mutex_holds_up_no_other(self):
        # A copy of the launcher elsewhere that finds no editor waits in its
        # open-file dialog, inside its held part; a run of the other copy
        # waits for it, and goes on as soon as it dies.
        case = self.new_case()
        editor = case.configure(case.install_standin(server=STARTUP))
        lost = case.path("lost/Lumbra.exe")
        lost.parent.mkdir()
        shutil.copyfile(harness.LUMBRA_EXE, lost)
        case.write(lost.with_suffix(".ini"), harness.settings_bytes(case.win("gone/gvim.exe")))
        holding = Background(run_launcher, case, b"x.txt", launcher=lost, timeout=60)
        dialog = window_titled(DIALOG_TITLE)

        waiting = Background(run_launcher, case, b"a.txt", timeout=60)
        time.sleep(SETTLE)
        self.assertEqual(case.records(editor), [], "a run went on while another held the mutex")
        killed = time.monotonic()
        harness.run_wine([harness.helper("starter"), "-kill", str(dialog.pid)])
        self.assertEqual(holding.result().exit_code, 259)
        self.assertEqual(waiting.result().exit_code, 0)
        self.assertLess(waiting.ended - killed, EDITOR_READY_WAIT,
                        "the next run waited for a mutex that nobody held")
        self.assertEqual(list(case.held(editor, timeout=0).values()), [["a.txt"]])

    def test_runs_that_do_not_end_are_reported_each(self):
        # No usable editor path and no association: the first run waits in
        # its open-file dialog, which nobody answers, and the second for the
        # first, showing nothing.
        case = self.new_case()
        case.configure(case.path("gone/gvim.exe"))
        with self.assertRaises(harness.LauncherHung) as hung:
            run_launchers(case, [b"a.txt", b"b.txt"], timeout=3)
        message = str(hung.exception)
        shown = "(; its windows: %s: )?" % DIALOG_TITLE.decode("cp932")
        each = re.fullmatch("run 0 of the launcher did not end within 3 s%s; "
                            "run 1 of the launcher did not end within 3 s%s" % (shown, shown),
                            message)
        self.assertIsNotNone(each, message)
        self.assertEqual(sum(g is not None for g in each.groups()), 1, "not one dialog at a time")


# --------------------------------------------------- more than one start takes



def parameter_words(parameters):
    """The arguments of a start's parameters: each a space, a double quote,
    the argument and a double quote."""
    assert parameters.startswith(b' "') and parameters.endswith(b'"'), parameters[:40]
    return parameters[2:-1].split(b'" "')


class ManyFilesTest(harness.WineTestCase):
    def check_starts(self, case, editor, args):
        """The editor got the arguments in order and holds them all: the
        files of its tabs by the start that made it, the rest by keys in one
        hand-over, however long (keys know no command line's limit)."""
        records = case.records(editor, settle=SETTLE)
        self.assertEqual(len(records), 1, "more than one editor was started")
        [record] = records
        self.assertTrue(record.parameters.startswith(REMOTE_TAB))
        self.assertEqual(parameter_words(record.parameters[len(REMOTE_TAB):]), args[:TABS])
        [running] = case.editors(editor)
        self.assertHandedByKeys(running, [harness.ByKeys(
            [(case.win_wide(case.app_dir / a.decode("cp932")), False) for a in args[TABS:]],
            after_last_tab=True)])
        held = case.held(editor, timeout=0)
        self.assertEqual(list(held.values()), [[a.decode("cp932") for a in args]])

    def test_files_past_a_start_of_two_and_three_go_by_keys_in_order(self):
        rng = random.Random(32767)
        # Names of every kind, most of them short, so that the quotes make the
        # parameters half as long again as the launcher's command line.
        pool = [b"%d" % n for n in range(100)] + [b"my notes.txt", cp932("表示.txt"),
                                                   cp932("ソース 表.c"), b"x" * 300]
        varied, line = [], b"L"
        while True:
            name = rng.choice(pool)
            piece = b' "' + name + b'"' if b" " in name else b" " + name
            if len(line) + len(piece) > LONGEST_LINE:
                break
            line += piece
            varied.append(name)
        # One-byte names: the parameters come out twice as long as the
        # command line, a little more than two starts carry.
        letters = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        short = [bytes([rng.choice(letters)]) for _ in range((LONGEST_LINE - 1) // 2)]
        cases = [("two starts", line, varied),
                 ("three starts", b"L" + b"".join(b" " + a for a in short), short)]
        for what, command_line, args in cases:
            with self.subTest(what):
                # The program word is short, so that the line holds the most.
                self.assertLessEqual(len(command_line), LONGEST_LINE)
                case = self.new_case()
                editor = case.configure(case.install_standin(server=STARTUP), DEBUG_ON)
                try:
                    run = run_launcher(case, command_line=command_line, timeout=60)
                    self.assertEqual(run.exit_code, 0)
                    self.check_starts(case, editor, args)
                    self.assertEqual(case.read(case.log), log_of(case, editor, args))
                finally:
                    # Not left for the cleanup: the runs of the next case ask
                    # the server named GVIM, which this editor would keep.
                    case.stop_editors(editor)

    def test_a_diff_that_one_start_cannot_carry_ends_in_the_report(self):
        # The report comes after the mutex is let go: a run meanwhile goes on.
        case = self.new_case()
        editor = case.configure(case.install_standin(server=STARTUP), DEBUG_ON)
        settings = case.read(case.ini)
        args = [b"-d"] + [b"%d" % (n % 10) for n in range((LONGEST_LINE - 4) // 2)]
        reporting = Background(run_launcher, case, command_line=b"L " + b" ".join(args),
                               timeout=60)
        report = window_titled(REPORT_TITLE)
        self.assertEqual(case.records(editor), [])
        self.assertEqual(case.read(case.ini), settings)
        self.assertEqual(case.read(case.log), log_of(case, editor, args))

        self.assertEqual(run_launcher(case, b"b.txt").exit_code, 0)
        self.assertEqual(list(case.held(editor, timeout=0).values()), [["b.txt"]])
        [box] = harness.answer_dialogs(case, ["ok"], pid=report.pid)
        self.assertRegex(box.text, report_pattern("Exception", cp932("gvim.exe に渡す引数が長すぎます.")))
        self.assertEqual(reporting.result().exit_code, 1)
        self.assertEqual(len(case.records(editor)), 1)


if __name__ == "__main__":
    unittest.main()
