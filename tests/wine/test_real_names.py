"""Names as they are, against the real gvim 9.0 and 9.2: every word that
names an existing file or folder opens exactly that file or folder, whatever
characters it holds, whether a gvim runs (the files go to its server by
keys) or not (a start of gvim). Each state is read from gvim itself.
"""
import harness
from harness import run_launcher

COVERS = ("src/", "tools/build_gvim.sh", "tools/gvim_state.vim")

UNUSUAL = [text.encode("cp932") for text in ("受け渡し未確認", "未着:", "再送:", "受け渡し拒否",
                                              "処理待ち:")]

# Names that gvim's own client lets gvim expand, each a file of its own. The
# files that the patterns among them would match stand beside them.
NAMES = ["[abc].txt", "br[ac].txt", "pay$HOME.txt", "-dash.txt", "tick`.txt", "50%.txt",
         "#1.txt", "bang!.txt", "it's.txt", "{x,y}.txt", "~tilde.txt", "é.txt", "😀.txt"]
DECOYS = ["a.txt", "b.txt", "c.txt", "bra.txt", "x.txt", "y.txt"]


@harness.each_gvim
class RealNamesTest(harness.RealGvimCase):
    def launch(self, args, cwd=None):
        run = run_launcher(self.case, args, cwd=cwd, timeout=40)
        log = self.case.read(self.case.log) if self.case.log.exists() else b""
        self.assertEqual(run.exit_code, 0, log)
        for line in UNUSUAL:
            self.assertNotIn(line, log)
        return log

    def quoted(self, paths):
        return " ".join('"%s"' % self.case.win_wide(p) for p in paths)

    def names_open_exactly(self, warm):
        for decoy in DECOYS:
            self.make("d/" + decoy)
        first = self.make("d/first.txt")
        if warm:
            self.launch(self.quoted([first]))
            self.state(lambda s: s["tabs"] == [[self.case.win_wide(first)]])
        paths = [self.make("d/" + name) for name in NAMES]
        self.launch(self.quoted(paths))
        wanted = [self.case.win_wide(p) for p in ([first] if warm else []) + paths]
        # Tabs up to 'tabpagemax' (10), the rest listed buffers, none unread.
        state = self.state(lambda s: s["buffers"] == wanted and
                           [t[0] for t in s["tabs"]] == wanted[:10])
        self.assertEqual(state["tab"], 2 if warm else 1)  # the run's first file
        # Not one of the files the patterns and variables would have given.
        for decoy in DECOYS:
            self.assertNotIn(self.case.win_wide(self.case.path("d/" + decoy)), state["buffers"])
        self.assertEqual(state["lines"][-len(NAMES):len(wanted[:10])],
                         [[p.name] for p in paths][:len(wanted[:10]) - len(wanted) + len(NAMES)])
        self.assertFalse([m for m in state["messages"] if m.startswith("E")], state["messages"])

    def test_names_open_exactly_into_a_running_gvim(self):
        self.names_open_exactly(warm=True)

    def test_names_open_exactly_in_a_gvim_that_the_run_starts(self):
        self.names_open_exactly(warm=False)

    def test_relative_names_from_a_folder_with_a_parenthesis_leave_gvims_folder_alone(self):
        first = self.make("first.txt")
        self.launch(self.quoted([first]))
        before = self.state(lambda s: len(s["tabs"]) == 1)
        plus = self.make("(p) q/+plus.txt")
        other = self.make("(p) q/other.txt")
        self.launch(b"+plus.txt other.txt", cwd=self.case.path("(p) q"))
        wanted = [self.case.win_wide(p) for p in (first, plus, other)]
        after = self.state(lambda s: [t[0] for t in s["tabs"]] == wanted)
        self.assertEqual(after["cwd"], before["cwd"])

    def test_a_folder_opens_in_a_tab_of_its_own(self):
        first = self.make("first.txt")
        self.launch(self.quoted([first]))
        self.state(lambda s: len(s["tabs"]) == 1)
        folder = self.case.path("sub")
        self.make("sub/inside.txt")
        self.launch(self.quoted([folder]))
        state = self.state(lambda s: len(s["tabs"]) == 2)
        self.assertTrue(state["tabs"][1][0].rstrip("\\/").endswith("sub"), state["tabs"])

    def test_a_shortcut_opens_its_target_once(self):
        # gvim names a shortcut's buffer after its target: the run must find
        # the file held by that name, not hand it over again.
        for warm in (True, False):
            with self.subTest(warm=warm):
                harness.stop_gvims(version=self.GVIM_VERSION)
                first = [self.make("%s/first.txt" % warm)] if warm else []
                if warm:
                    self.launch(self.quoted(first))
                    self.state(lambda s: len(s["tabs"]) == 1)
                target = self.make("%s/target.txt" % warm)
                link = self.case.path("%s/link.lnk" % warm)
                code, output = harness.run_wine(
                    [harness.helper("shortcut"), self.case.win_wide(link).encode("utf-16-le").hex(),
                     self.case.win_wide(target).encode("utf-16-le").hex()])
                self.assertEqual(code, 0, output)
                self.launch(self.quoted([link]))
                wanted = [self.case.win_wide(p) for p in first + [target]]
                state = self.state(lambda s: s["buffers"] == wanted)
                self.assertEqual([t[0] for t in state["tabs"]], wanted)
                self.assertEqual(state["lines"][-1], ["target.txt"])
