"""Lumbra.exe with the real editor: Debian's gvim behind tools/gvim-bridge.

Each test gives the bridge a server name of its own (LUMBRA_VIM_SERVER
reaches it through the launcher's environment) and asks that server what it
holds. The editors run on the harness's display and are stopped in cleanup.
"""
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness
from harness import cp932, run_launcher

COVERS = ("src/", "tools/gvim-bridge/")  # what tools/test.sh --quick runs this module for

VIM = shutil.which("vim.gtk3")
BRIDGE = harness.REPO / "tools" / "gvim-bridge" / "gvim.exe"
_names = itertools.count(1)

# Each tab page with the full paths of the buffers in its windows.
TABS = ("json_encode(map(range(1, tabpagenr('$')),"
        " {_, t -> map(tabpagebuflist(t), {_, b -> fnamemodify(bufname(b), ':p')})}))")
# Each tab page with the full paths and the lines of the buffers in its windows.
CONTENTS = ("json_encode(map(range(1, tabpagenr('$')), {_, t -> map(tabpagebuflist(t),"
            " {_, b -> [fnamemodify(bufname(b), ':p'), getbufline(b, 1, '$')]})}))")
# Each window of the current tab page: its buffer's full path and &diff.
WINDOWS = ("json_encode(map(range(1, winnr('$')),"
           " {_, w -> [fnamemodify(bufname(winbufnr(w)), ':p'), getwinvar(w, '&diff')]}))")


class Editor:
    """The gvim server of one test, reached as a remote client."""

    def __init__(self, test):
        self.name = "LUMBRA_TEST_%d_%d_S" % (os.getpid(), next(_names))
        self.pids = set()
        test.addCleanup(self.stop)

    def client(self, *args, server=None, timeout=10):
        try:
            done = subprocess.run([VIM, "--servername", server or self.name] + list(args),
                                  env=harness.wine_env(), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return ""  # a server held by a dialog answers nothing
        return done.stdout.decode("utf-8", "replace").strip()

    def expr(self, expression, server=None):
        return self.client("--remote-expr", expression, server=server)

    def servers(self):
        """The servers on the display that bear this name."""
        done = subprocess.run([VIM, "--serverlist"], env=harness.wine_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        # A second editor started with the same name registers as NAME1.
        return [line for line in done.stdout.decode("utf-8", "replace").splitlines()
                if re.fullmatch(re.escape(self.name) + r"\d*", line)]

    def wait(self, expression, wanted, timeout=15):
        """Polls the server until the expression gives `wanted` (JSON)."""
        deadline = time.monotonic() + timeout
        got = None
        while time.monotonic() < deadline:
            text = self.expr(expression)
            if text:
                self.pids.add(int(self.expr("getpid()") or 0))
                got = json.loads(text)
                if got == wanted:
                    return got
            time.sleep(0.1)
        raise AssertionError("server %s: %s gave %r, expected %r"
                             % (self.name, expression, got, wanted))

    def stop(self):
        """Quits every editor of this name (a faulty run may start two); kills
        one that does not quit, as one showing a dialog does not."""
        for server in self.servers():
            self.pids.add(int(self.expr("getpid()", server) or 0))
            self.client("--remote-send", "<C-\\><C-N>:qa!<CR>", server=server)
        deadline = time.monotonic() + 5
        for pid in self.pids - {0}:
            while _alive(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if _alive(pid):
                os.kill(pid, signal.SIGKILL)


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().split(") ", 1)[1][0] != "Z"
    except (OSError, IndexError):
        return False


@unittest.skipIf(VIM is None, "vim.gtk3 is not installed (tools/bootstrap.sh installs vim-gtk3)")
class RealEditorTest(harness.WineTestCase):
    def setUp(self):
        self.case = self.new_case()
        self.case.configure(editor=BRIDGE)
        self.editor = Editor(self)
        self.env = {"LUMBRA_VIM_SERVER": self.editor.name,
                    "LUMBRA_BRIDGE_LOG": str(self.case.path("bridge.log"))}

    def launch(self, args, code_page=932):
        run = run_launcher(self.case, args, extra_env=self.env, code_page=code_page)
        self.assertEqual(run.exit_code, 0)

    def test_two_runs_open_two_tabs_of_one_editor(self):
        # A name relative to the launcher's folder, then a full path with a
        # Japanese name: both reach the editor as the Unix files. The second
        # run comes while the first one's editor is still starting.
        first = self.case.app_dir / "first.txt"
        second = self.case.path("メモ/日本語.txt")
        self.case.write(first, "one\n")
        self.case.write(second, "two\n")
        self.launch(b"first.txt")
        self.launch(b'"' + self.case.win(second) + b'"')
        self.editor.wait(TABS, [[str(first)], [str(second)]])
        self.assertEqual(self.editor.servers(), [self.editor.name])

    def test_names_beyond_the_code_page_open_with_their_contents(self):
        # Given in UTF-16, as the shell gives them: names that the code page
        # lacks reach the bridge in UTF-8 and the editor opens the files
        # themselves, not new buffers under look-alike names. Under 1252,
        # "café.txt" fits the code page and goes the ANSI way.
        files = {"café.txt": ["café"], "한국 😀.txt": ["한국", "😀"]}
        for number, code_page in enumerate((932, 1252)):
            with self.subTest(code_page=code_page):
                if number:
                    self.editor = Editor(self)
                    self.env["LUMBRA_VIM_SERVER"] = self.editor.name
                paths = [self.case.path("%d/%s" % (code_page, name)) for name in files]
                for path, lines in zip(paths, files.values()):
                    self.case.write(path, "".join(line + "\n" for line in lines).encode("utf-8"))
                self.launch(" ".join('"%s"' % self.case.win_wide(path) for path in paths),
                            code_page)
                self.editor.wait(CONTENTS, [[[str(path), lines]]
                                            for path, lines in zip(paths, files.values())])

    def test_d_opens_the_files_in_diff_mode(self):
        old, new = self.case.path("old.txt"), self.case.path("new.txt")
        self.case.write(old, "a\nb\nc\n")
        self.case.write(new, "a\nB\nc\n")
        self.launch(b"-d " + self.case.win(old) + b" " + self.case.win(new))
        self.editor.wait(WINDOWS, [[str(old), 1], [str(new), 1]])

    def test_bare_runs_start_one_editor_then_raise_it(self):
        self.launch(b"")
        self.editor.wait("json_encode(1)", 1)
        pid = self.editor.expr("getpid()")
        self.launch(b"")
        time.sleep(1)  # a second editor would have registered by now
        self.assertEqual(self.editor.servers(), [self.editor.name])
        self.assertEqual(self.editor.expr("getpid()"), pid)


class BridgeArgumentsTest(unittest.TestCase):
    """What the bridge hands to vim for the arguments Wine gives it, with a
    recording stand-in for vim whose server always answers. No Wine needed."""

    def test_paths_and_modes(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            prefix = tmp / "prefix"
            (prefix / "drive_c").mkdir(parents=True)
            (prefix / "dosdevices").mkdir()
            os.symlink("../drive_c", prefix / "dosdevices" / "c:")
            os.symlink("/", prefix / "dosdevices" / "z:")
            calls = tmp / "calls"
            fake = tmp / "vim"
            fake.write_text(
                '#!/bin/bash\n'
                'printf "%s\\0" "$@" >>"$CALLS"; printf "\\n" >>"$CALLS"\n'
                'case " $* " in *" --remote-expr "*) echo 1;; esac\n')
            fake.chmod(0o755)
            env = dict(os.environ, WINEPREFIX=str(prefix), LUMBRA_VIM=str(fake),
                       LUMBRA_VIM_SERVER="S", CALLS=str(calls), TMPDIR=str(tmp))
            drive_c = str((prefix / "drive_c").resolve())
            head = [b"-g", b"--servername", b"S"]
            cases = [
                # (arguments from Wine, what vim gets)
                ([b"--remote-tab-silent", b"Z:\\home\\u\\a b.txt"],
                 head + [b"--remote-tab-silent", b"/home/u/a b.txt"]),
                ([b"--remote-tab-silent", b"z:\\x", b"C:\\users\\f.txt"],
                 head + [b"--remote-tab-silent", b"/x", drive_c.encode() + b"/users/f.txt"]),
                ([b"--remote-tab-silent", b"sub\\\xe6\x97\xa5\xe6\x9c\xac.txt", b"+10"],
                 head + [b"--remote-tab-silent", b"sub/\xe6\x97\xa5\xe6\x9c\xac.txt", b"+10"]),
                ([b"-d", b"Z:\\a", b"b"], head + [b"-d", b"/a", b"b"]),
                ([], [b"--servername", b"S", b"--remote-expr", b"foreground()"]),
            ]
            for args, wanted in cases:
                with self.subTest(args=args):
                    calls.unlink(missing_ok=True)
                    subprocess.run([str(BRIDGE)] + args, env=env, cwd=tmp, timeout=30,
                                   check=True)
                    # Leave out the bridge's "is it running?" questions.
                    got = [call.split(b"\0")[:-1] for call in calls.read_bytes().splitlines()]
                    got = [call for call in got if call[-2:] != [b"--remote-expr", b"1"]]
                    self.assertEqual(got, [wanted])
