"""What became of a hand-over, against the real gvim 9.0 and 9.2: gvim holds
the files, or has taken them and not carried them out yet (busy, a dialog
up), or ended before it held them; and a run of more files than gvim opens
tabs for. Each state is read from gvim itself.
"""
import time

import harness
from harness import cp932, run_launcher

COVERS = ("src/", "tools/build_gvim.sh", "tools/gvim_state.vim")

WAITING = "処理待ち:".encode("cp932")
AGAIN = "再送:".encode("cp932")
UNUSUAL = [text.encode("cp932") for text in ("受け渡し未確認", "未着:", "受け渡し拒否")]


@harness.each_gvim
class RealHandOverTest(harness.RealGvimCase):
    def launch(self, paths, timeout=60, relative=False):
        """Runs the launcher on `paths`, by their names relative to the case
        folder when `relative` (a command line holds 32,767 characters)."""
        started = time.monotonic()
        names = [str(p.relative_to(self.case.root)) if relative else self.case.win_wide(p)
                 for p in paths]
        run = run_launcher(self.case, " ".join('"%s"' % n.replace("/", "\\") for n in names),
                           cwd=self.case.root if relative else None, timeout=timeout)
        log = self.case.read(self.case.log) if self.case.log.exists() else b""
        self.assertEqual(run.exit_code, 0, log)
        for line in UNUSUAL:
            self.assertNotIn(line, log)
        return log, time.monotonic() - started

    def running(self):
        first = self.make("first.txt")
        self.launch([first])
        return first, self.state(lambda s: len(s["tabs"]) == 1)

    def test_more_files_than_tabs_are_tabs_then_listed_buffers_with_no_prompt(self):
        for warm in (False, True):
            with self.subTest(warm=warm):
                harness.stop_gvims(version=self.GVIM_VERSION)
                first = [self.running()[0]] if warm else []
                paths = [self.make("%s/%03d.txt" % (warm, i)) for i in range(400)]
                log, _ = self.launch(paths, relative=True)
                self.assertNotIn(AGAIN, log)
                wanted = [self.case.win_wide(p) for p in first + paths]
                state = self.state(lambda s: s["buffers"] == wanted)
                self.assertEqual([t[0] for t in state["tabs"]], wanted[:10])
                self.assertFalse([m for m in state["messages"] if m.startswith("E")],
                                 state["messages"][-5:])

    @harness.mostly_waits
    def test_a_busy_gvim_keeps_the_files_and_the_run_ends_well(self):
        first, before = self.running()
        harness.gvim_send("<C-\\><C-N>:sleep 40<CR>", version=self.GVIM_VERSION)
        time.sleep(1)
        late = self.make("late.txt")
        log, took = self.launch([late])
        self.assertIn(WAITING, log)
        self.assertNotIn(AGAIN, log)
        self.assertLess(took, 30)
        # Once awake, gvim opens it, once.
        wanted = [self.case.win_wide(p) for p in (first, late)]
        after = self.state(lambda s: [t[0] for t in s["tabs"]] == wanted, timeout=60)
        self.assertEqual(after["pid"], before["pid"])

    def test_a_gvim_that_ends_as_it_takes_the_files_leaves_them_to_a_new_one(self):
        _, before = self.running()
        harness.gvim_send("<C-\\><C-N>:au BufAdd * cq<CR>", version=self.GVIM_VERSION)
        late = self.make("late.txt")
        log, _ = self.launch([late])
        self.assertIn(AGAIN, log)
        after = self.state(lambda s: s["buffers"] == [self.case.win_wide(late)])
        self.assertNotEqual(after["pid"], before["pid"])

    def test_a_hand_over_that_gvim_throws_away_is_handed_over_again(self):
        # A prompt between inputsave() and inputrestore(), as a plugin's
        # input() has it: gvim waits there as idle as anywhere, the keys end
        # the prompt and inputrestore() throws away the rest of them, so the
        # first hand-over is lost whole and the second is carried out. Then
        # gvim is idle at once, or, as when it throws them away in another
        # client's hand-over, it goes on opening other tabs past the bound
        # of the run's wait: gvim that still grows is not one that keeps the
        # keys waiting.
        for busy_after in (0, 12):
            with self.subTest(busy_after=busy_after):
                harness.stop_gvims(version=self.GVIM_VERSION)
                first, before = self.running()
                harness.gvim_send(
                    "<C-\\><C-N>:call inputsave()|call input('?')|call inputrestore()"
                    "|for i in range(%d)|tabnew|let t=reltime()"
                    "|while reltimefloat(reltime(t))<0.4|endwhile|endfor<CR>"
                    # The line is wider than gvim's screen: its ":" answers
                    # the Enter prompt that then comes.
                    ":redraw!<CR>" % busy_after,
                    version=self.GVIM_VERSION)
                deadline = time.monotonic() + 10
                while harness.ask_server(b"mode(1)") != (harness.RESULT, b"c"):
                    self.assertLess(time.monotonic(), deadline, "the prompt never came")
                    time.sleep(0.1)
                late = self.make("%d/late.txt" % busy_after)
                log, _ = self.launch([late])
                said = b' "%s"' % self.case.win(late)
                self.assertEqual(log.split(b"\r\n")[2:-1], [cp932("起動引数あり:") + said,
                                                            AGAIN + said])
                wanted = [self.case.win_wide(p) for p in (first, late)]
                after = self.state(lambda s: [b for b in s["buffers"] if b in wanted] == wanted)
                self.assertEqual(after["tabs"][-1], wanted[1:])  # after the tabs made
                self.assertEqual(after["pid"], before["pid"])

    @harness.mostly_waits
    def test_a_dialog_up_in_gvim_keeps_the_files_until_it_is_closed(self):
        first, before = self.running()
        harness.gvim_send("<C-\\><C-N>:browse e<CR>", version=self.GVIM_VERSION)
        time.sleep(2)
        late = self.make("late.txt")
        log, took = self.launch([late])
        self.assertIn(WAITING, log)
        self.assertNotIn(AGAIN, log)
        self.assertLess(took, 30)
        # Closed, the dialog lets gvim come to the files: they open, once.
        [dialog] = harness.answer_dialogs(self.case, ["cancel"], timeout=10)
        wanted = [self.case.win_wide(p) for p in (first, late)]
        after = self.state(lambda s: [t[0] for t in s["tabs"]] == wanted, timeout=30)
        self.assertEqual(after["pid"], before["pid"])
