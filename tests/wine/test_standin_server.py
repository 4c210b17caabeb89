"""The stand-in editor answers gvim's server questions as the real gvim does.

The launcher confirms a hand-over by asking the editor's server window
(class VIM_MESSAGES, titled GVIM) whether each file is one of its buffers
and whether it is idle; these tests ask the stand-in with asker.exe, as the
launcher will, so that the launcher's tests can lean on its answers: held
files by their full names, its state while a hand-over is carried out, a
hand-over lost while it is busy (gvim 9.0) or kept for later (gvim 9.2),
and a server that answers nothing. The last class asks the real gvim the
same question, to show that the stand-in answers as it does.

The stand-ins are started directly (clients through starter.exe), not
through the launcher, so that what they are asked does not depend on how
the launcher spaces its hand-overs.
"""
import time

import harness
from harness import (ERROR_RESULT, GVIM, RESULT, TAB_QUESTION, ask, ask_server, delivery_question,
                     run_launcher)

# What tools/test.sh --quick runs this module for (a change to the helpers or
# the harness takes every module).
COVERS = ("tools/build_gvim.sh",)

STARTUP = 0.1  # the stand-in's start-up, seconds
BUSY_MS = 1500  # a file's busy time, where a test reads the editor while it is busy
KOREAN = "한글.txt"  # beyond code page 932


class StandinCase:
    """A case with a stand-in editor in editor mode, and folders to start it
    and its clients in."""

    def __init__(self, test, **modes):
        self.test = test
        self.case = test.new_case()
        self.editor = self.case.install_standin(server=STARTUP, **modes)
        for folder in ("one", "two"):
            self.case.path(folder).mkdir()

    def full(self, folder, name):
        return self.case.win_wide(self.case.path(folder) / name)

    def start(self, folder, *files):
        """A new editor with these start files, made in `folder`; returns once
        its server is named."""
        self.case.start(self.editor, ["--remote-tab-silent", *files], cwd=self.case.path(folder))
        self.case.servers(self.editor, count=1)
        [editor] = self.case.editors(self.editor)
        return editor

    def hand_over(self, folder, args):
        """A client started in `folder` with '--remote-tab-silent ' + args
        (bytes: CreateProcessA, str: CreateProcessW); returns once it has
        handed them over and ended."""
        head = "--remote-tab-silent " if isinstance(args, str) else b"--remote-tab-silent "
        run = run_launcher(self.case, head + args, launcher=self.editor,
                           cwd=self.case.path(folder))
        self.test.assertEqual(run.exit_code, 0)

    def record(self):
        [editor] = self.case.editors(self.editor)
        return editor

    def title(self):
        """The editor's main window's title."""
        main = self.record().server
        return [w.title for w in harness.probe().top if w.hwnd == main][0]

    def idle_answer(self, names, timeout=15):
        """The answer to the delivery question once the editor is idle."""
        deadline = time.monotonic() + timeout
        while True:
            answer = ask_server(delivery_question(names))
            if answer is not None and answer[1].endswith(b"|") or time.monotonic() > deadline:
                return answer
            time.sleep(0.1)


class DeliveryQuestionTest(harness.WineTestCase):
    def test_held_files_count_by_their_full_names(self):
        s = StandinCase(self)
        s.start("one", "a.txt")
        # Relative names from another folder, one with a quote and one
        # beyond the code page (a wide start), as the client wrote them.
        s.hand_over("two", '"it\'s.txt" ' + KOREAN)
        names = [s.full("one", "a.txt"), s.full("two", "it's.txt"), s.full("two", KOREAN),
                 s.full("one", "a.txt").upper(), s.full("two", "a.txt"), s.full("one", "it's.txt")]
        asked = ask(delivery_question(names))
        self.assertIsNotNone(asked.server)
        # The answer comes to the asker's window from the server window
        # during the send: its encoding, then the result with its NUL.
        self.assertEqual(asked.copies, [harness.Copy(harness.ENCODING, asked.server, b"utf-8\0"),
                                        harness.Copy(RESULT, asked.server, b"111100|\0")])
        self.assertEqual([(x.kind, x.ok, x.result) for x in asked.sent],
                         [(harness.ENCODING, True, 1), (harness.EXPRESSION, True, 1)])
        self.assertEqual(s.record().files, ["a.txt", "it's.txt", KOREAN])

    def test_a_question_of_32_kb_is_answered_at_once_among_30000_held_files(self):
        # As the launcher asks: names of a full question. The launcher gives
        # an answer a second; a scan of every held file per name takes 0.2 to
        # 0.5 s here, a look-up under 20 ms.
        s = StandinCase(self)
        names = ["%04x" % n for n in range(30000)]
        s.start("one", *names[:6000])
        for at in range(6000, len(names), 6000):
            s.hand_over("one", " ".join(names[at:at + 6000]))
        asked, expected, size = [], b"", 0
        for n, name in enumerate(names[::-97]):
            # Held ones in other letter case, and ones of another folder.
            asked.append(s.full("one", name).upper() if n % 2 else s.full("two", name))
            expected += b"1" if n % 2 else b"0"
            size += len(asked[-1]) + 3
            if size > 32000:
                break
        answer = ask(delivery_question(asked), timeout=0.15)
        self.assertEqual([(x.kind, x.ok) for x in answer.sent],
                         [(harness.ENCODING, True), (harness.EXPRESSION, True)])
        self.assertEqual(answer.copies[-1].data, expected + b"|\0")

    def test_the_tab_question_and_expressions_it_does_not_know(self):
        s = StandinCase(self)
        s.start("one", "a.txt")
        question = delivery_question([s.full("one", "a.txt")])
        for expression, answer in [
            (TAB_QUESTION, (RESULT, b"")),
            (delivery_question([]), (RESULT, b"|")),  # the idle question
            (question, (RESULT, b"1|")),
            (b"1+", (ERROR_RESULT, b'E449: Invalid expression received: "1+"')),
            (question.replace(b"?bufexists(v:val):", b"?buflisted(v:val):"), None),
            (question.replace(b"'|'", b"'-'"), None),
            (question[:-1], None),
            (question.replace(b"a.txt'", b"a.txt"), None),  # a quote left open
        ]:
            with self.subTest(expression=expression):
                if answer is None:
                    answer = (ERROR_RESULT, b'E449: Invalid expression received: "%s"' % expression)
                self.assertEqual(ask_server(expression), answer)


class ListTest(harness.WineTestCase):
    """The lists that the launcher sets before keys that take them, and the
    question that waits on one."""

    def test_lists_are_set_piece_by_piece_and_the_question_waits_on_one(self):
        s = StandinCase(self)
        s.start("one", "a.txt")
        held, folder = s.full("one", "a.txt"), s.full("one", "")
        listed = harness.list_name(0x1234, 1)
        first, more = harness.list_expressions(
            listed, [(held, True)] + [("C:\\%05d-it's.txt" % n, False) for n in range(2000)])
        for expression, answer in [
            (first, (RESULT, b"1")),  # the number of variables, as len(g:)
            (more, (RESULT, b"2001")),  # the list's length
            (b"len(extend(g:_lumbra_1_9.f, [['x',0]]))",
             (ERROR_RESULT, b"E121: Undefined variable: g:_lumbra_1_9")),
        ]:
            self.assertEqual(ask_server(expression), answer)
        # While the list is there, all zeros; a question of another list, or
        # none, answers which names are held: a pair by either name, an
        # empty second name by the first alone.
        names = [held, s.full("one", "b.txt"), (folder, held), (held, ""), (folder, "")]
        for of, answer in [(listed, b"00000|"), (harness.list_name(0x1234, 2), b"10110|"),
                           (None, b"10110|")]:
            with self.subTest(list=of):
                self.assertEqual(ask_server(delivery_question(names, of)), (RESULT, answer))
        self.assertEqual([listed.data for listed in s.record().lists][:2], [first, more])


class BusyTest(harness.WineTestCase):
    def test_busy_with_start_files_then_with_a_hand_over_that_waits(self):
        s = StandinCase(self, busy_ms_per_file=BUSY_MS)
        s.start("one", "a.txt", "b.txt")
        names = [s.full("one", n) for n in ("a.txt", "b.txt", "c.txt")]
        # Its start files are held at once and keep it busy.
        self.assertEqual(ask_server(delivery_question(names)), (RESULT, b"110|S"))
        s.hand_over("one", b"c.txt")
        # The hand-over waits in its typeahead, not held yet.
        self.assertEqual(ask_server(delivery_question(names)), (RESULT, b"110|mS"))
        self.assertEqual(s.idle_answer(names), (RESULT, b"111|"))
        self.assertEqual(s.title(), b"c.txt - GVIM")
        self.assertEqual(s.record().files, ["a.txt", "b.txt", "c.txt"])

    def test_a_hand_over_while_busy_is_lost_in_drop_mode_and_kept_without(self):
        for drop in (True, False):
            with self.subTest(drop=drop):
                s = StandinCase(self, busy_ms_per_file=BUSY_MS, drop=drop)
                s.start("one")
                names = [s.full("one", n) for n in ("a.txt", "b.txt")]
                s.hand_over("one", b"a.txt")
                # Held from the start of the hand-over; the title comes at
                # its end.
                self.assertEqual(ask_server(delivery_question(names)), (RESULT, b"10|S"))
                self.assertEqual(s.title(), b"[No Name] - GVIM")
                s.hand_over("one", b"b.txt")
                if drop:
                    self.assertEqual(s.idle_answer(names), (RESULT, b"10|"))
                    self.assertEqual(s.title(), b"a.txt - GVIM")
                    self.assertEqual((s.record().files, s.record().dropped), (["a.txt"], ["b.txt"]))
                else:
                    self.assertEqual(s.idle_answer(names), (RESULT, b"11|"))
                    self.assertEqual(s.title(), b"b.txt - GVIM")
                    self.assertEqual((s.record().files, s.record().dropped),
                                     (["a.txt", "b.txt"], []))
                s.case.stop_editors(s.editor)  # before the next round's editor

    def test_a_server_that_answers_nothing(self):
        s = StandinCase(self, answers=False)
        s.start("one", "a.txt")
        s.hand_over("one", b"b.txt")
        for expression in (delivery_question([s.full("one", "a.txt")]), TAB_QUESTION):
            with self.subTest(expression=expression):
                asked = ask(expression)
                self.assertIsNotNone(asked.server)
                self.assertEqual(asked.copies, [])
                self.assertEqual([(x.ok, x.result) for x in asked.sent], [(True, 0), (True, 0)])
        self.assertEqual(s.record().files, ["a.txt", "b.txt"])  # hand-overs still work


class RealGvimServerTest(harness.WineTestCase):
    NEEDS_REAL_EDITOR = True

    def test_the_real_gvim_answers_the_same_questions(self):
        case = self.new_case()
        case.install_gvim()
        case.configure(editor=GVIM[64].encode("cp932"))
        files = [case.path(name) for name in ("a.txt", "it's.txt", KOREAN)]
        for path in files:
            case.write(path, b"text\n")
        run = run_launcher(case, " ".join('"%s"' % case.win_wide(p) for p in files), timeout=30)
        self.assertEqual(run.exit_code, 0)
        names = [case.win_wide(p) for p in files] + [case.win_wide(case.path("other.txt"))]
        # Asked again until it holds them and is idle (an idle gvim may be
        # busy, "S", for a moment).
        deadline = time.monotonic() + 20
        while True:
            answer = ask_server(delivery_question(names))
            if answer == (RESULT, b"1110|") or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(answer, (RESULT, b"1110|"))
        self.assertEqual(ask_server(TAB_QUESTION), (RESULT, b""))
        self.assertEqual(ask_server(b"1+"),
                         (ERROR_RESULT, b'E449: Invalid expression received: "1+"'))
