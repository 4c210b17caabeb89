"""The settings file of the real Lumbra.exe: where it lies, what a run reads
from it and leaves in it, and the report when it cannot be written."""
import os
import unittest

import harness
from harness import REPORT_TITLE, cp932, report_pattern, run_launcher
from harness import settings_bytes

COVERS = ("src/locate/", "src/launch/", "src/platform/")  # what tools/test.sh --quick runs this module for


class SettingsPathTest(harness.WineTestCase):
    """The settings file bears the launcher's name: only the last dot of the
    file name counts, and a name without one gets ".ini" appended."""

    CASES = [
        # (launcher file name, its folder, the settings file's name)
        ("Lumbra.exe", "app", "Lumbra.ini"),
        ("a.b.exe", "app", "a.b.ini"),
        ("launcher", "app", "launcher.ini"),
        ("launcher", "Tools.old", "launcher.ini"),
        ("Lumbra.exe", "v1.2", "Lumbra.ini"),
    ]

    def test_settings_file_beside_the_launcher(self):
        for name, folder, ini_name in self.CASES:
            with self.subTest(launcher=name, folder=folder):
                case = self.new_case(launcher_name=name, folder=folder)
                editor = case.install_standin()
                # Should the launcher read another file, the registry's
                # editor would start instead of the configured one.
                decoy = case.install_standin("registry/gvim.exe")
                case.set_association(harness.association_for(decoy))
                settings = case.app_dir / ini_name
                case.write(settings, settings_bytes(case.win(editor)))

                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.records(decoy, settle=harness.SETTLE_SHORT), [])
                self.assertEqual(case.read(settings), settings_bytes(case.win(editor)))
                self.assertEqual(sorted(os.listdir(case.app_dir)), sorted([name, ini_name]))


class SettingsLifecycleTest(harness.WineTestCase):
    def test_first_run_creates_the_file_with_the_registry_path(self):
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        self.assertFalse(case.ini.exists())

        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

        # The next run takes the stored path without the registry.
        case.clear_association()
        self.assertEqual(run_launcher(case, b"b.txt", dialogs=["none"], dialog_timeout=1).exit_code, 0)
        self.assertEqual(len(case.records(editor, count=2)), 2)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

    def test_hand_written_debug_line_survives_runs(self):
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        # Written by hand: LF line ends, blanks around the key, a blank line,
        # and a stored path that no longer exists, so the first run changes
        # it. The system's profile routines then rewrite the file in their
        # normal form; later runs store the same path and leave it alone.
        case.write(case.ini, b"[Initialize]\n gvim_fullpath = C:\\gone\\gvim.exe\n\ndebug=1\n")
        for run in range(3):
            with self.subTest(run=run):
                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor), b"debug=1\r\n"))
                # The switch still reads as on: the run wrote its log.
                self.assertTrue(case.log.exists())
                case.log.unlink()
        self.assertEqual(len(case.records(editor, count=3)), 3)

    def test_unchanged_file_keeps_its_bytes(self):
        case = self.new_case()
        editor = case.install_standin()
        content = b"; mine\n[Initialize]\ngvim_fullpath=" + case.win(editor) + b"\n"
        case.write(case.ini, content)
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), content)

    def test_other_sections_and_keys_are_kept(self):
        case = self.new_case()
        editor = case.install_standin()
        stale = case.install_standin("old/gvim.exe")
        case.write(
            case.ini,
            b"[Other]\r\nkey=value\r\n[Initialize]\r\nfirst=1\r\ngvim_fullpath="
            + case.win(stale)
            + b"\r\nlast=2\r\n",
        )
        case.set_association(harness.association_for(editor))
        stale.unlink()  # the stored path is no longer usable

        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(
            case.read(case.ini),
            b"[Other]\r\nkey=value\r\n[Initialize]\r\nfirst=1\r\ngvim_fullpath="
            + case.win(editor)
            + b"\r\nlast=2\r\n",
        )

    def test_what_the_run_reads_for_the_editor_path(self):
        # The debug log's "sGvim=" line shows the value as the settings gave
        # it; the registry then supplies a usable path and is written back.
        long_value = b"x" * 3000
        cases = [
            ("key absent", b"[Initialize]\r\ndebug=1\r\n", b"c:\\",
             b"[Initialize]\r\ndebug=1\r\ngvim_fullpath=%s\r\n"),
            ("key empty: not the default", b"[Initialize]\r\ngvim_fullpath=\r\ndebug=1\r\n", b"",
             b"[Initialize]\r\ngvim_fullpath=%s\r\ndebug=1\r\n"),
            ("value cut to 2047 bytes", b"[Initialize]\r\ngvim_fullpath=" + long_value + b"\r\ndebug=1\r\n",
             long_value[:2047], b"[Initialize]\r\ngvim_fullpath=%s\r\ndebug=1\r\n"),
            ("Japanese path", b"[Initialize]\r\ngvim_fullpath=" + cp932("C:\\表示\\ソフト\\gvim.exe") + b"\r\ndebug=1\r\n",
             cp932("C:\\表示\\ソフト\\gvim.exe"), b"[Initialize]\r\ngvim_fullpath=%s\r\ndebug=1\r\n"),
        ]
        for what, written, read, left in cases:
            with self.subTest(what):
                case = self.new_case()
                editor = case.install_standin()
                case.set_association(harness.association_for(editor))
                case.write(case.ini, written)

                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertIn(b"sGvim=" + read, case.read(case.log).splitlines())
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.read(case.ini), left % case.win(editor))


class UnwritableSettingsTest(harness.WineTestCase):
    """A settings file that cannot be written ends the run with the error
    report, after the editor was started, and without a debug log."""

    def check_report(self, case, run):
        self.assertEqual(run.exit_code, 1)
        [report] = run.dialogs
        self.assertEqual(report.title, REPORT_TITLE)
        self.assertRegex(report.text,
                         report_pattern("Exception", case.win(case.ini) + cp932(" に書き込めません.")))
        self.assertTrue(report.closed)

    def test_immutable_file(self):
        for args in (b"a.txt", b""):
            with self.subTest(args=args):
                case = self.new_case()
                editor = case.install_standin()
                content = settings_bytes(case.win(editor), b"debug=1\r\n")
                case.write(case.ini, content)
                case.make_immutable(case.ini)

                run = run_launcher(case, args, dialogs=["ok"])
                self.check_report(case, run)
                [record] = case.records(editor, count=1)
                self.assertEqual(record.parameters, b'--remote-tab-silent  "a.txt"' if args else b"")
                self.assertEqual(case.read(case.ini), content)
                self.assertFalse(case.log.exists())

    def test_folder_in_place_of_the_file(self):
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        case.ini.mkdir()

        run = run_launcher(case, b"a.txt", dialogs=["ok"])
        self.check_report(case, run)
        self.assertEqual(len(case.records(editor, count=1)), 1)


if __name__ == "__main__":
    unittest.main()
