"""The debug log of the real Lumbra.exe: the file that a run leaves beside
the launcher, compared byte for byte with the lines the run's decisions give,
and the error report when the file cannot be created or written."""
import os
import re
import shutil
import subprocess
import unittest

import harness
from harness import DEBUG_ON, REPORT_TITLE, cp932, report_pattern, run_launcher, settings_bytes

COVERS = ("src/diag/", "src/locate/", "src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for

# The recording stand-in names no server: no delivery of it is confirmed.
UNCONFIRMED = "受け渡し未確認"



def log_bytes(lines):
    """The file for these lines: CP932, each ended by CR LF, no BOM."""
    return b"".join(cp932(line) + b"\r\n" for line in lines)


def win(case, path):
    """The Windows path of a case path as text (the case paths are ASCII)."""
    return case.win(path).decode("cp932")


def head(case, sgvim):
    """Lines 1 and 2: the settings file in use and the path it gave."""
    return ["ininame=" + win(case, case.ini), "sGvim=" + sgvim]


class SwitchOffTest(harness.WineTestCase):
    """With the switch off nothing is created, replaced or removed."""

    CASES = [
        # (what, lines after gvim_fullpath, an earlier log or None)
        ("key absent, no earlier log", b"", None),
        ("debug=0, no earlier log", b"debug=0\r\n", None),
        ("key absent, earlier log", b"", b"ininame=old\r\nsGvim=old\r\n"),
        ("debug=0, earlier log", b"debug=0\r\n", b"ininame=old\r\nsGvim=old\r\n"),
    ]

    def test_no_log_is_written(self):
        for what, extra, earlier in self.CASES:
            with self.subTest(what):
                case = self.new_case()
                editor = case.configure(extra=extra)
                earlier = case.earlier_log(earlier)

                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertLogUntouched(earlier)


class RoadLinesTest(harness.WineTestCase):
    """A usable configured path: lines 1 and 2, then the road's line."""

    ARGUMENT_CASES = [
        # (what, launcher arguments, what follows "起動引数あり:")
        ("two arguments", b'a.txt "my notes.txt"', ' "a.txt" "my notes.txt"'),
        ("-d first", b'-d a.txt "my notes.txt"', ' "-d" "a.txt" "my notes.txt"'),
        ("-d last", b"a.txt -d", ' "a.txt" "-d"'),
        # The second byte of 表 is a backslash: the bytes pass unchanged.
        ("Japanese names", cp932('表.txt "ソース 表.txt"'), ' "表.txt" "ソース 表.txt"'),
    ]

    def test_with_arguments(self):
        case = self.new_case()
        editor = case.configure(extra=DEBUG_ON)
        calls = editor.with_name(editor.name + ".calls")
        for what, args, gvim_args in self.ARGUMENT_CASES:
            with self.subTest(what):
                case.log.unlink(missing_ok=True)
                calls.unlink(missing_ok=True)
                self.assertEqual(run_launcher(case, args).exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(
                    case.read(case.log),
                    log_bytes(head(case, win(case, editor)) + ["起動引数あり:" + gvim_args]
                              # A diff is a new editor of its own: nothing to confirm.
                              + ([] if '"-d"' in gvim_args else [UNCONFIRMED])),
                )

    def test_without_arguments_and_no_editor_running(self):
        case = self.new_case()
        editor = case.configure(extra=DEBUG_ON)
        self.assertEqual(run_launcher(case).exit_code, 0)
        [record] = case.records(editor, count=1)
        self.assertEqual(record.parameters, b"")
        self.assertEqual(
            case.read(case.log), log_bytes(head(case, win(case, editor)) + ["起動引数なし:"])
        )


class ScanLinesTest(harness.WineTestCase):
    """Without arguments, each titled window of a running editor gives a line
    in the scan's order (the z-order from the top), and a main window a
    second line right after its first."""

    CASES = [
        # (what, the editor's windows: (title, shown)); the stand-in makes
        # them in this order, and the last one made is on top.
        ("main window made first", [("a.txt - GVIM", True), ("vim tooltip", True)]),
        ("main window made last", [("vim tooltip", True), ("メモ.txt + (C:\\表) - GVIM", True)]),
        ("hidden and untitled windows", [("", True), ("hidden helper", False), ("b.txt - GVIM", True)]),
        # Lines 7 only; the editor still counts as running.
        ("no title passes the filter", [("GVIM", True), ("a.txt - gvim", True)]),
    ]

    def test_window_lines(self):
        for what, windows in self.CASES:
            with self.subTest(what):
                case = self.new_case()
                editor = case.configure(extra=DEBUG_ON)
                running = case.start_windows(editor, [(cp932(t), shown) for t, shown in windows])
                ours = set(running.hwnds)
                order = [w.title for w in harness.probe().top if w.hwnd in ours]

                expected = head(case, win(case, editor)) + ["起動引数なし:"]
                for title in order:
                    if not title:
                        continue
                    text = title.decode("cp932")
                    expected.append("---gvim全部:" + text)
                    if "-" in text and "GVIM" in text:
                        expected.append("フィルタ後:" + text)

                self.assertEqual(run_launcher(case).exit_code, 0)
                self.assertEqual(case.read(case.log), log_bytes(expected))
                # An editor runs, so none is started.
                self.assertEqual(case.records(editor, settle=harness.SETTLE_SHORT), [])
                running.stop()


class PathResolutionLinesTest(harness.WineTestCase):
    """When the configured path is not usable, line 3 follows lines 1 and 2;
    a usable registry path then leads to the road's line, and no line shows
    the path the registry gave."""

    def test_registry_road(self):
        cases = [
            # (what, how the settings are written, line 2's value, arguments)
            ("configured file missing", "missing", "gone", b"a.txt"),
            ("configured file not gvim.exe", "other", "other", b""),
            ("key absent: the default", "absent", "c:\\", b"a.txt"),
        ]
        for what, kind, sgvim, args in cases:
            with self.subTest(what):
                case = self.new_case()
                registry_editor = case.install_standin("registry/gvim.exe")
                case.set_association(harness.association_for(registry_editor))
                if kind == "missing":
                    configured = case.win("gone/gvim.exe")
                    case.configure(configured, DEBUG_ON)
                elif kind == "other":
                    configured = case.win(case.install_standin("vim/vim.exe"))
                    case.configure(configured, DEBUG_ON)
                else:
                    configured = b"c:\\"
                    case.write(case.ini, b"[Initialize]\r\n" + DEBUG_ON)

                run = run_launcher(case, args)
                self.assertEqual(run.exit_code, 0)
                [record] = case.records(registry_editor, count=1)
                road = ["起動引数あり:" + ' "a.txt"', UNCONFIRMED] if args else ["起動引数なし:"]
                expected = head(case, configured.decode("cp932")) + ["exeが見つからない"] + road
                log = case.read(case.log)
                self.assertEqual(log, log_bytes(expected))
                self.assertNotIn(case.win(registry_editor), log)

    def test_all_three_sources_fail(self):
        case = self.new_case()
        case.clear_association()
        configured = case.win("gone/gvim.exe")
        case.configure(configured, DEBUG_ON)

        run = run_launcher(case, b"a.txt", dialogs=["cancel", "ok"])
        self.assertEqual(run.exit_code, 1)
        self.assertEqual([d.answer for d in run.dialogs], ["cancel", "ok"])
        self.assertEqual(
            case.read(case.log),
            log_bytes(
                head(case, configured.decode("cp932"))
                + ["exeが見つからない", "レジストリが見つからない"]
            ),
        )


class ReplacedLogTest(harness.WineTestCase):
    def test_second_run_replaces_the_first_runs_lines(self):
        case = self.new_case()
        editor = case.configure(extra=DEBUG_ON)
        # The first log is the longer one, so a file that was not cut would
        # keep its tail.
        self.assertEqual(run_launcher(case, b"first.txt second.txt third.txt").exit_code, 0)
        first = case.read(case.log)
        self.assertEqual(
            first,
            log_bytes(
                head(case, win(case, editor))
                + ["起動引数あり:" + ' "first.txt" "second.txt" "third.txt"', UNCONFIRMED]
            ),
        )
        self.assertEqual(run_launcher(case, b"x").exit_code, 0)
        self.assertEqual(
            case.read(case.log),
            log_bytes(head(case, win(case, editor)) + ["起動引数あり:" + ' "x"', UNCONFIRMED]),
        )
        self.assertEqual(len(case.records(editor, count=2)), 2)


class UnwritableSettingsTest(harness.WineTestCase):
    """The settings are saved first: when that fails, no log is written."""

    def test_no_log_after_a_refused_settings_write(self):
        for earlier in (None, b"ininame=old\r\n"):
            with self.subTest(earlier_log=earlier is not None):
                case = self.new_case()
                editor = case.configure(extra=DEBUG_ON)
                case.make_immutable(case.ini)
                earlier = case.earlier_log(earlier)

                run = run_launcher(case, b"a.txt", dialogs=["ok"])
                self.assertEqual(run.exit_code, 1)
                [report] = run.dialogs
                self.assertEqual(report.title, REPORT_TITLE)
                self.assertRegex(
                    report.text,
                    report_pattern("Exception", case.win(case.ini) + cp932(" に書き込めません.")),
                )
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertLogUntouched(earlier)


class HeldLogTest(harness.WineTestCase):
    def test_log_held_open_by_another_program(self):
        case = self.new_case()
        registry_editor = case.install_standin("registry/gvim.exe")
        case.set_association(harness.association_for(registry_editor))
        case.configure(case.win("gone/gvim.exe"), DEBUG_ON)
        held = case.earlier_log(b"held by another program\r\n")
        case.hold_open(case.log)

        run = run_launcher(case, b"a.txt", dialogs=["ok"])
        self.assertEqual(run.exit_code, 1)
        [report] = run.dialogs
        self.assertEqual(report.title, REPORT_TITLE)
        message = cp932("ファイル ") + case.win(case.log) + cp932(" を作成できません.")
        self.assertRegex(report.text, report_pattern("EFCreateError", message))
        # The report shows the stop sign, as the system's own error boxes do.
        self.assertEqual(report.icons, ["hand"])
        self.assertEqual(len(case.records(registry_editor, count=1)), 1)
        # The settings were saved before the log was tried.
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(registry_editor), DEBUG_ON))
        self.assertLogUntouched(held)


class FullDiskTest(harness.WineTestCase):
    """The launcher's folder on a small filesystem with little room left: the
    log is created, its one write falls short, and the run ends with the
    write error. The file keeps what was written."""

    PAGE = 4096

    def small_folder(self, case):
        folder = case.path("small")
        folder.mkdir()
        done = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(folder)], capture_output=True
        )
        if done.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here: %s" % done.stderr.decode(errors="replace"))

        def unmount():
            if subprocess.run(["umount", str(folder)], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", str(folder)], capture_output=True)

        self.addCleanup(unmount)
        return folder

    def fill(self, folder, room):
        """Fills the filesystem, then frees `room` bytes (whole pages)."""
        filler = os.open(folder / "filler", os.O_WRONLY | os.O_CREAT)
        try:
            chunk = b"\0" * self.PAGE
            try:
                while True:
                    os.write(filler, chunk)
            except OSError:
                pass
            size = os.fstat(filler).st_size
            os.ftruncate(filler, size - size % self.PAGE - room)
        finally:
            os.close(filler)

    def test_short_write(self):
        # Three long words make the log longer than the room left.
        args = b" ".join(c * 2000 for c in (b"a", b"b", b"c"))
        for room in (0, self.PAGE):
            with self.subTest(room=room):
                case = self.new_case()
                folder = self.small_folder(case)
                launcher = folder / "Lumbra.exe"
                shutil.copyfile(case.launcher, launcher)
                editor = case.install_standin()
                ini, log = folder / "Lumbra.ini", folder / "Lumbra.log"
                # Already in the system's normal form: the settings save then
                # leaves the file as it is and needs no room.
                case.write(ini, settings_bytes(case.win(editor), DEBUG_ON))
                self.fill(folder, room)

                run = run_launcher(case, args, dialogs=["ok"], launcher=launcher)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                written = case.read(log)
                expected = log_bytes(
                    ["ininame=" + win(case, ini), "sGvim=" + win(case, editor)]
                    + ["起動引数あり:" + "".join(' "%s"' % (c * 2000) for c in "abc"), UNCONFIRMED]
                )
                self.assertEqual(run.exit_code, 1)
                [report] = run.dialogs
                self.assertRegex(
                    report.text, report_pattern("EWriteError", cp932("ストリームへの書き込みエラー."))
                )
                # Wine's write stops at the room left: nothing, or one page.
                self.assertEqual(written, expected[:room])


class LogPathTest(harness.WineTestCase):
    """The log bears the launcher's name: only a dot in the file name counts,
    and a name without one gets ".log" appended to the whole path."""

    CASES = [
        # (launcher file name, its folder, the settings file's and the log's names)
        ("Lumbra", "app", "Lumbra.ini", "Lumbra.log"),
        ("Lumbra", "tools.old", "Lumbra.ini", "Lumbra.log"),
        ("a.b.exe", "app", "a.b.ini", "a.b.log"),
    ]

    def test_log_beside_the_launcher(self):
        for name, folder, ini_name, log_name in self.CASES:
            with self.subTest(launcher=name, folder=folder):
                case = self.new_case(launcher_name=name, folder=folder)
                ini = case.app_dir / ini_name
                editor = case.install_standin()
                case.write(ini, settings_bytes(case.win(editor), DEBUG_ON))

                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(
                    case.read(case.app_dir / log_name),
                    log_bytes(
                        ["ininame=" + win(case, ini), "sGvim=" + win(case, editor)]
                        + ["起動引数あり:" + ' "a.txt"', UNCONFIRMED]
                    ),
                )
                self.assertEqual(sorted(os.listdir(case.app_dir)), sorted([name, ini_name, log_name]))


class BurstLogTest(harness.WineTestCase):
    """After a burst the log is the holder's account of every run it served.
    A burst of more runs than the queue's slots, or whose later runs came
    once its holder had let it go, is told by each of its holders in turn,
    each account after the one before: the log names every file once."""

    RUNS = 70  # more than the queue's 64 slots

    def test_a_burst_past_the_queues_slots_leaves_the_holders_account_of_every_run(self):
        case = self.new_case()
        # An editor that answers whether it holds the files, and needs a
        # moment to start: every run arrives while the holder waits for it.
        editor = case.configure(case.install_standin(server=0.4), DEBUG_ON)
        names = ["s%02d.txt" % i for i in range(self.RUNS)]
        runs = harness.run_launchers(case, [n.encode() for n in names], timeout=120)
        self.assertEqual([r.exit_code for r in runs], [0] * self.RUNS)
        log = case.here(case.read(case.log))
        self.assertTrue(log.endswith(b"\r\n"), log[-200:])
        # Each run's account begins with its two lines; the holder's is first.
        head = b"ininame=" + case.win(case.ini) + b"\r\nsGvim=" + case.win(editor) + b"\r\n"
        accounts = [a.split(b"\r\n")[:-1] for a in log.split(head)]
        self.assertEqual(accounts.pop(0), [], log[:300])
        prefix = cp932("起動引数あり:")
        for account in accounts:
            self.assertTrue(account and all(line.startswith(prefix) for line in account), account)
        # The holder hands over the others' names made full in their folder.
        said = [[name.split(b"\\")[-1] for name in re.findall(rb'"([^"]*)"', b"".join(account))]
                for account in accounts]
        self.assertEqual(sorted(f for files in said for f in files),
                         [n.encode() for n in names])


if __name__ == "__main__":
    unittest.main()
