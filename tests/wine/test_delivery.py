"""A run's files count as delivered only once the editor says it holds them:
against the stand-in editor, which answers the question as gvim does, a
hand-over it loses is handed over again, one it keeps losing ends the run
with exit code 1, an editor that answers nothing is not waited for, and a
name with a backtick goes in a start of its own end, and a start after
another to an editor that answers nothing waits for its title; an editor
that refuses one question while busy is asked again. A running editor of
the configured gvim.exe gets the files by keys, by their exact names, and
one that refuses keys by a start; files still waiting in a busy editor when
the run's bound passes are not handed again, and files it lost while busy
are, only they. What gvim itself answers is test_real_delivery's."""
import time
import unittest

import harness
from harness import DEBUG_ON, REMOTE_TAB, cp932, run_launcher

COVERS = ("src/run/", "src/burst/", "src/launch/", "src/platform/", "testhelpers/standin_editor.c")

STARTUP = 0.1  # the stand-in's start-up, seconds
# How long a start after another to an editor that answers nothing waits
# at most for the editor's new title: 100 ms, and 250 ms for each file of
# the start before.
SPACING, PER_FILE = 0.1, 0.25


class DeliveryTest(harness.WineTestCase):
    def running_editor(self, case, **modes):
        """A stand-in editor started by a first run, which is confirmed."""
        editor = case.configure(case.install_standin(server=STARTUP, **modes), DEBUG_ON)
        self.assertEqual(run_launcher(case, b"first.txt").exit_code, 0)
        case.servers(editor, count=1)
        return editor

    def tail(self, case):
        """The log's lines after ininame= and sGvim=."""
        return case.here(case.read(case.log)).split(b"\r\n")[2:-1]

    def test_lost_hand_overs_are_handed_over_again_then_the_run_ends_one(self):
        for lose, code in ((1, 0), (2, 0), (3, 1)):
            with self.subTest(lose=lose):
                case = self.new_case()
                editor = self.running_editor(case, lose=lose)
                run = run_launcher(case, b"a.txt b.txt", timeout=30)
                self.assertEqual(run.exit_code, code)
                [gvim] = case.editors(editor)
                self.assertEqual(gvim.dropped, ["a.txt", "b.txt"] * lose)
                self.assertEqual(gvim.files, ["first.txt"] + (["a.txt", "b.txt"] if lose < 3 else []))
                said = b' "a.txt" "b.txt"'
                self.assertEqual(self.tail(case),
                                 [cp932("起動引数あり:") + said]
                                 + [cp932("再送:") + said] * min(lose, 2)
                                 + ([cp932("未着:") + said] if lose == 3 else []))
                case.stop_editors(editor)

    def test_an_editor_that_answers_nothing_is_taken_at_its_word(self):
        # The configured gvim's own server counts as busy while it answers
        # nothing: the run waits for it, cannot set the list of its keys, and
        # hands the file over by a start, unconfirmed.
        case = self.new_case()
        editor = self.running_editor(case, answers=False)
        run = run_launcher(case, b"a.txt", timeout=40)
        self.assertEqual(run.exit_code, 0)
        case.held(editor, ["a.txt"])
        self.assertEqual(self.tail(case), [cp932('起動引数あり: "a.txt"'), cp932("受け渡し拒否"),
                                           cp932("受け渡し未確認")])

    def test_a_name_with_a_backtick_ends_its_hand_over(self):
        # By keys to the running editor, all in one hand-over, or, when it
        # refuses keys, by the start through the shell, whose client would
        # swallow the names after it into one buffer.
        for takes_keys in (True, False):
            with self.subTest(takes_keys=takes_keys):
                case = self.new_case()
                editor = self.running_editor(case, keys=takes_keys)
                run = run_launcher(case, b'"one`b.txt" c.txt d.txt', timeout=30)
                self.assertEqual(run.exit_code, 0)
                case.held(editor, ["one`b.txt", "c.txt", "d.txt"])
                records = case.records(editor, settle=harness.SETTLE)[1:]  # after the first run's
                [gvim] = [e for e in case.editors(editor) if e.role == "tab" and e.server]
                named = [(case.win_wide(case.app_dir / n), False)
                         for n in ("one`b.txt", "c.txt", "d.txt")]
                if takes_keys:
                    self.assertEqual(records, [])
                    self.assertHandedByKeys(gvim, [harness.ByKeys(named)])
                    self.assertEqual(self.tail(case), [cp932('起動引数あり: "one`b.txt" "c.txt" "d.txt"')])
                else:
                    self.assertEqual([r.parameters for r in records],
                                     [REMOTE_TAB + b' "one`b.txt"', REMOTE_TAB + b' "c.txt" "d.txt"'])
                    # Refused once, the run does not offer keys again.
                    self.assertHandedByKeys(gvim, [harness.ByKeys(named, taken=False)])
                    self.assertEqual(self.tail(case), [cp932('起動引数あり: "one`b.txt" "c.txt" "d.txt"'),
                                                       cp932("受け渡し拒否")])
                case.stop_editors(editor)


    def test_an_editor_that_refuses_one_question_while_busy_is_asked_again(self):
        # The refusal comes in the wait before the run's first start (the
        # editor still busy with the first run's file), or in the first
        # start's confirmation: the run still confirms, its files in one
        # hand-over by keys.
        for refuse in (2, 1):
            with self.subTest(refuse=refuse):
                case = self.new_case()
                editor = self.running_editor(case, busy_ms_per_file=300, refuse=refuse)
                run = run_launcher(case, b'"one`b.txt" c.txt', timeout=30)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(self.tail(case), [cp932('起動引数あり: "one`b.txt" "c.txt"')])
                case.held(editor, ["first.txt", "one`b.txt", "c.txt"])
                [gvim] = case.editors(editor)
                self.assertEqual(gvim.files, ["first.txt", "one`b.txt", "c.txt"])
                self.assertEqual(gvim.tablasts, [])
                case.stop_editors(editor)

    def test_a_start_after_another_waits_out_the_spacing_for_a_title_that_stays(self):
        # Another editor holds the server's name, answers nothing and stays
        # busy with its first file, so its main window keeps its title: the
        # second start of the run (the backtick ends the first, of eight
        # files) waits the whole bound. (The configured gvim's own server
        # counts as one that answers: a run waits for it, not for a title.)
        # The editor the first start makes answers nothing either.
        case = self.new_case()
        other = case.install_standin("other/gvim.exe", server=STARTUP, answers=False,
                                     busy_ms_per_file=60000)
        case.start(other, ["--remote-tab-silent", "first.txt"], cwd=case.app_dir)
        case.servers(other, count=1)
        editor = case.configure(case.install_standin(server=STARTUP, answers=False), DEBUG_ON)
        first = [b"%d.txt" % n for n in range(7)] + [b"b`7.txt"]
        started = time.monotonic()
        run = run_launcher(case, b" ".join(first) + b" last.txt", timeout=30)
        spent = time.monotonic() - started
        self.assertEqual(run.exit_code, 0)
        starts = [r.parameters for r in case.records(editor)]
        self.assertEqual(starts, [REMOTE_TAB + b"".join(b' "%s"' % n for n in first),
                                  REMOTE_TAB + b' "last.txt"'])
        bound = SPACING + PER_FILE * len(first)
        self.assertGreaterEqual(spent, bound, "the second start did not wait for the title")
        self.assertLess(spent, bound + 5, "the second start waited past its bound")


class KeysTest(harness.WineTestCase):
    """A running stand-in of the configured gvim.exe takes a run's files by
    keys (no start); one that refuses keys is DeliveryTest's backtick case."""

    def test_a_running_editor_takes_the_files_by_keys_by_their_exact_names(self):
        # Existing names that gvim would expand or that the keys must type
        # as they are, one beyond the code page, and a word that names
        # nothing, which gvim may expand.
        case = self.new_case()
        editor = case.configure(case.install_standin(server=STARTUP), DEBUG_ON)
        existing = ["it's.txt", "50% #1.txt", "[ab].txt", "pay$HOME.txt", "한글.txt", "a.txt"]
        for name in existing:
            case.write(case.app_dir / name, b"text\n")
        self.assertEqual(run_launcher(case, b"first.txt").exit_code, 0)
        case.servers(editor, count=1)
        names = existing + ["new.txt"]
        run = run_launcher(case, " ".join('"%s"' % n for n in names), timeout=30)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(case.records(editor, settle=harness.SETTLE)), 1, "a start was made")
        [gvim] = case.editors(editor)
        self.assertHandedByKeys(gvim, [harness.ByKeys(
            [(case.win_wide(case.app_dir / n), n != "new.txt") for n in names])])
        self.assertEqual(gvim.files, ["first.txt"] + names)
        self.assertEqual(len(self.tail(case)), 1, self.tail(case))  # its arguments, nothing else

    @harness.run_alone  # the editor's busy times are set against the run's bounds
    def test_an_editor_busy_past_the_bound_keeps_the_files_or_loses_them(self):
        # Busy opening the first file past the confirmation's bound: the
        # second waits in it, and the run ends without handing it again.
        # Busy past the wait for idle (10 s) and lost while busy (gvim 9.0):
        # the hand-over goes again, whole, as its list still waits in the
        # editor (the question tells nothing held while it does); the file
        # the editor holds already takes it no time.
        for what, modes, start_files, args, said, handed, dropped in [
            ("waiting", dict(busy_ms_per_file=6000), [], ["a.txt", "b.txt"],
             ['処理待ち: "b.txt"'], [["a.txt", "b.txt"]], []),
            ("lost", dict(busy_ms_per_file=6000, drop=True), ["s1.txt", "s2.txt"],
             ["s1.txt", "a.txt"], ['再送: "s1.txt" "a.txt"'], [["s1.txt", "a.txt"]] * 2,
             ["s1.txt", "a.txt"]),
        ]:
            with self.subTest(what):
                case = self.new_case()
                editor = case.configure(case.install_standin(server=STARTUP, **modes), DEBUG_ON)
                case.start(editor, ["--remote-tab-silent", *start_files], cwd=case.app_dir)
                case.servers(editor, count=1)
                run = run_launcher(case, " ".join(args).encode(), timeout=40)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(self.tail(case),
                                 [cp932("起動引数あり:" + "".join(' "%s"' % a for a in args))]
                                 + [cp932(line) for line in said])
                case.held(editor, args, timeout=15)
                self.assertEqual(len(case.records(editor)), 1, "a start was made")
                [gvim] = case.editors(editor)
                self.assertHandedByKeys(gvim, [
                    harness.ByKeys([(case.win_wide(case.app_dir / n), False) for n in names],
                                   after_last_tab=n > 0)
                    for n, names in enumerate(handed)])
                self.assertEqual(gvim.dropped, dropped)
                self.assertEqual(gvim.files, start_files + handed[-1])
                case.stop_editors(editor)

    tail = DeliveryTest.tail


if __name__ == "__main__":
    unittest.main()
