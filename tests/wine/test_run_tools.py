"""How tools/run.sh ends the real gvim and tells its swap files
(tools/wine_setup.py: quit_gvim, gvim_processes, swap_owner), against gvim
9.0 and 9.2 (harness.each_gvim: RunEndTest_9_0, RunEndTest_9_2). gvim is
started here by itself, not through the launcher: what is tested is the
run's end, read from gvim's own files and processes.
"""
import os
import re
import subprocess
import time

import harness
import wine_setup

COVERS = ("tools/run.sh", "tools/wine_setup.py", "tools/build_gvim.sh")


@harness.each_gvim
class RunEndTest(harness.WineTestCase):
    NEEDS_REAL_EDITOR = True

    def setUp(self):
        self.case = self.new_case()
        self.exe = self.case.install_gvim()
        self.env = harness.wine_env()
        self.prefix = self.env["WINEPREFIX"]

    def files(self, *names):
        paths = [self.case.path("files") / name for name in names]
        for path in paths:
            self.case.write(path, path.name.encode() + b"\n")
        return paths

    def start_gvim(self, server, paths):
        """gvim -p on the files (none: an empty gvim), as a user starts it;
        gives its Unix pid."""
        running = set(wine_setup.gvim_processes(self.prefix))
        subprocess.Popen(["wine", str(self.exe), "--servername", server, "-p"]
                         + [wine_setup.win_path_text(p) for p in paths], env=self.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            new = set(wine_setup.gvim_processes(self.prefix)) - running
            if new:
                return new.pop()
            time.sleep(0.1)
        self.fail("gvim --servername %s did not start" % server)

    def viminfo(self):
        """{path: bytes} of the viminfo files in the prefix's user folders."""
        users = os.path.join(self.prefix, "drive_c", "users")
        found = {}
        for user in os.listdir(users):
            path = os.path.join(users, user, "_viminfo")
            if os.path.exists(path):
                with open(path, "rb") as notes:
                    found[path] = notes.read()
        return found

    def state(self, server, paths):
        """gvim's state once it holds every one of the files."""
        wanted = {wine_setup.win_path_text(p).lower() for p in paths}
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            state = harness.gvim_state(server, timeout=5, version=self.GVIM_VERSION)
            if state and wanted <= {b.lower() for b in state["buffers"]}:
                return state
            time.sleep(0.2)
        self.fail("gvim %s never held %s" % (server, sorted(wanted)))

    def test_gvim_quits_through_its_server_and_leaves_the_folder_as_it_was(self):
        paths = self.files("a.txt", "b.txt")
        folder = paths[0].parent
        before = sorted(os.listdir(folder))
        notes = self.viminfo()
        self.start_gvim("GVIM", paths)
        state = self.state("GVIM", paths)
        # While gvim runs, the swap file beside each file names gvim's
        # process and the file: what run.sh proves before it removes one.
        for path in paths:
            owner = wine_setup.swap_owner(path.with_name("." + path.name + ".swp"))
            self.assertIsNotNone(owner, path)
            self.assertEqual(owner[0], state["pid"])
            self.assertEqual(re.split(r"[\\/]", owner[1])[-1], path.name)
        self.assertIsNone(wine_setup.swap_owner(paths[0]))  # a text file is no swap file

        self.assertTrue(wine_setup.quit_gvim(self.env, "GVIM", timeout=10,
                                             version=self.GVIM_VERSION))
        self.assertEqual(wine_setup.gvim_processes(self.prefix), [])
        self.assertEqual(sorted(os.listdir(folder)), before)
        self.assertEqual(self.viminfo(), notes)  # gvim wrote no viminfo

    @harness.mostly_waits
    def test_a_gvim_at_its_swap_file_question_is_not_taken_for_ended(self):
        paths = self.files("a.txt")
        first = self.start_gvim("GVIM", paths)
        self.state("GVIM", paths)
        # A second gvim handed the same file stops at its question about the
        # first one's swap file, as a run's gvim does at another editor's,
        # and no longer answers.
        second = self.start_gvim("ASKS", [])
        self.state("ASKS", [])
        harness.run_wine([self.exe, "--servername", "ASKS", "--remote-tab",
                          wine_setup.win_path_text(paths[0])], timeout=20)
        self.assertIsNone(harness.gvim_state("ASKS", timeout=5, version=self.GVIM_VERSION))
        harness.run_wine([self.exe, "--servername", "GVIM", "--remote-send",
                          wine_setup.QUIT_KEYS], timeout=20)
        deadline = time.monotonic() + 10
        while first in wine_setup.gvim_processes(self.prefix):
            self.assertLess(time.monotonic(), deadline, "the first gvim did not quit")
            time.sleep(0.1)

        began = time.monotonic()
        self.assertFalse(wine_setup.quit_gvim(self.env, "ASKS", timeout=3,
                                              version=self.GVIM_VERSION))
        self.assertLess(time.monotonic() - began, 8)
        # Nothing was ended: ending it is the caller's choice.
        self.assertEqual(wine_setup.gvim_processes(self.prefix), [second])
