"""The runs of a burst gather their files into one hand-over.

A file manager opens a multi-selection by starting the launcher once per
file, all at once. The runs of one launcher (one settings file) meet in a
queue: the first holds the burst, settles the editor path once (one dialog,
at most one error box) and hands over its own files and every other run's
in one start, in the order the runs were started; the others wait for its
answer as long as it lives, and end with the outcome of their own files.
When the holder ends without answering, a waiting run takes over, so that
no file is lost and none handed over twice. A diff never gathers; runs
without files gather into one scan.

They run beside the other tests (each worker has a desktop and a
wineserver of its own): one editor, every file once, each hand-over in
start order and few starts hold on a machine with other work too, as a
user's has. Only the order across hand-overs needs a quiet machine."""
import re
import time
import unittest

import harness
from harness import DEBUG_ON, DIALOG_TITLE, ERROR_TITLE, REMOTE_TAB, SETTLE, cp932, run_launchers
from test_runs_at_once import STARTUP, Background, window_titled

ROUNDS = 3


def names_of(count, stem="f"):
    return ["%s%02d.txt" % (stem, i) for i in range(count)]


class GatherTest(harness.WineTestCase):
    # Alone: the whole log is in start order only when every run has joined
    # within the holder's wait (kGatherWaitMs); on a machine loaded past its
    # cores (three test runs at once), a run took longer and came in the next
    # hand-over, after runs started later.
    @harness.run_alone
    def test_fifteen_runs_hand_over_in_start_order_with_one_whole_log(self):
        # No editor running, then one running; the log on.
        for running in (False, True):
            for round_number in range(ROUNDS):
                with self.subTest(running=running, round=round_number):
                    case = self.new_case()
                    editor = case.configure(case.install_standin(server=STARTUP), DEBUG_ON)
                    try:
                        settings = case.read(case.ini)
                        first = []
                        if running:
                            self.assertEqual(harness.run_launcher(case, b"first.txt").exit_code, 0)
                            case.servers(editor, count=1)
                            first = ["first.txt"]
                        names = names_of(15)
                        runs = run_launchers(case, [n.encode() for n in names], timeout=30)
                        self.assertEqual([r.exit_code for r in runs], [0] * 15)
                        held = case.held(editor, names, timeout=0)
                        [files] = held.values()
                        self.assertEqual(files[:len(first)], first)
                        self.assertEqual(sorted(files[len(first):]), names)
                        # Few starts, not one per run, each in the order the runs
                        # were started. (A run started before the holder that
                        # joins after its first hand-over comes in a later one.)
                        starts = case.records(editor)[len(first):]
                        self.assertLess(len(starts), 5)
                        for start in starts:
                            carried = case.here(start.parameters)[len(REMOTE_TAB) + 2:-1].split(b'" "')
                            self.assertEqual(carried, sorted(carried))
                        # The holder's log, whole: its settings, then every file
                        # in the hand-overs it made.
                        log = case.here(case.read(case.log))
                        head = (b"ininame=" + case.win(case.ini) + b"\r\nsGvim=" + case.win(editor)
                                + b"\r\n")
                        self.assertTrue(log.startswith(head), log[:200])
                        lines = log[len(head):].split(b"\r\n")
                        self.assertEqual(lines[-1], b"")
                        said = [line[len(cp932("起動引数あり:")):] for line in lines[:-1]]
                        self.assertTrue(all(l.startswith(cp932("起動引数あり:"))
                                            for l in lines[:-1]))
                        self.assertEqual(b"".join(said),
                                         b"".join(b' "' + n.encode() + b'"' for n in names))
                        self.assertEqual(case.read(case.ini), settings)
                    finally:
                        # Not left for the cleanup: the next round's runs ask the
                        # server named GVIM, which this editor would keep.
                        case.stop_editors(editor)

    def test_a_holder_killed_while_others_wait_leaves_no_file_lost_none_twice(self):
        # No usable path: the holder waits in its open-file dialog, the others
        # for it. Killed there, one of them takes over, asks once more, and
        # hands over every file that had not reached the editor.
        case = self.new_case()
        editor = case.install_standin(server=STARTUP)
        case.configure(case.path("gone/gvim.exe"))
        names = names_of(5)
        runs = Background(run_launchers, case, [n.encode() for n in names], timeout=60)
        dialog = window_titled(DIALOG_TITLE)
        time.sleep(SETTLE)  # the others have joined
        harness.run_wine([harness.helper("starter"), "-kill", str(dialog.pid)])
        [again] = harness.answer_dialogs(case, [("file", case.win(editor))], timeout=20)
        self.assertEqual(again.title, DIALOG_TITLE)
        codes = [r.exit_code for r in runs.result()]
        self.assertEqual(sorted(codes), [0] * 4 + [259], codes)
        held = case.held(editor, names)
        self.assertEqual(list(held.values()), [names])
        self.assertEqual(len(case.editors(editor)), 1)

    def test_an_editor_that_fails_to_start_fails_every_run_after_one_box(self):
        case = self.new_case()
        broken = case.path("vim/gvim.exe")
        broken.parent.mkdir(parents=True)
        broken.write_bytes(b"not a program\r\n")
        case.configure(broken)
        runs = Background(run_launchers, case, [n.encode() for n in names_of(5)], timeout=40)
        boxes = harness.answer_dialogs(case, ["ok", "none"], timeout=5)
        self.assertEqual([b.title for b in boxes if b.title], [ERROR_TITLE])
        self.assertEqual([r.exit_code for r in runs.result()], [1] * 5)

    def test_a_diff_among_other_runs_takes_its_own_turn(self):
        case = self.new_case()
        editor = case.configure(case.install_standin(server=STARTUP))
        names = names_of(4)
        args = [n.encode() for n in names[:2]] + [b"-d x.txt y.txt"] + [n.encode() for n in names[2:]]
        runs = run_launchers(case, args, timeout=30)
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        case.held(editor, names + ["x.txt", "y.txt"])
        editors = sorted((e.role, e.files) for e in case.editors(editor))
        self.assertEqual(editors, [("diff", ["x.txt", "y.txt"]), ("tab", names)])

    def test_runs_without_files_gather_into_one_start_or_one_scan(self):
        case = self.new_case()
        editor = case.configure(case.install_standin(server=STARTUP))
        runs = run_launchers(case, [b""] * 5, timeout=30)
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        case.servers(editor, count=1)
        self.assertEqual([e.role for e in case.editors(editor)], ["bare"])
        # With it running, they bring it to the front and start nothing.
        runs = run_launchers(case, [b""] * 5, timeout=30)
        self.assertEqual([r.exit_code for r in runs], [0] * 5)
        self.assertEqual(len(case.records(editor, settle=SETTLE)), 1)



class NamesBeyondTheCodePageTest(harness.WineTestCase):
    """A launcher whose own name or folder the code page lacks gathers as
    Lumbra.exe does, and copies in folders the code page writes alike keep
    queues of their own."""

    def test_a_launcher_named_beyond_the_code_page_gathers_every_file_once(self):
        for name, code_page in (("Lümbra.exe", 932), ("Lumbrā.exe", 1252)):
            with self.subTest(name, code_page=code_page):
                case = self.new_case(launcher_name=name)
                editor = case.configure(case.install_standin(server=STARTUP))
                names = names_of(5)
                runs = run_launchers(case, names, timeout=30, code_page=code_page)
                self.assertEqual([r.exit_code for r in runs], [0] * 5)
                held = case.held(editor, names)
                [files] = held.values()
                self.assertEqual(sorted(files), names)
                case.stop_editors(editor)

    def test_copies_in_folders_the_code_page_writes_alike_keep_their_own_files(self):
        case = self.new_case(folder="Ā")
        first = case.configure(case.install_standin("one/gvim.exe"))
        other = case.path("Ē/Lumbra.exe")
        other.parent.mkdir()
        other.write_bytes(case.launcher.read_bytes())
        second = case.install_standin("two/gvim.exe")
        case.write(other.with_suffix(".ini"), harness.settings_bytes(case.win(second)))
        args = ["a%d.txt" % i if i % 2 == 0 else "b%d.txt" % i for i in range(6)]
        launchers = [case.launcher if i % 2 == 0 else other for i in range(6)]
        runs = run_launchers(case, args, timeout=30, launcher=launchers)
        self.assertEqual([r.exit_code for r in runs], [0] * 6)

        def carried(editor):
            return sorted(name.rsplit(b"\\", 1)[-1]
                          for start in case.records(editor, settle=SETTLE)
                          for name in re.findall(rb'"([^"]*)"', start.parameters))
        self.assertEqual(carried(first), [b"a0.txt", b"a2.txt", b"a4.txt"])
        self.assertEqual(carried(second), [b"b1.txt", b"b3.txt", b"b5.txt"])


if __name__ == "__main__":
    unittest.main()
