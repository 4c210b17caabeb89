"""The settings file of the real Lumbra.exe: where it lies, what a run reads
from it and leaves in it, and the report when it cannot be written."""
import os
import re
import unittest

import harness
from harness import REPORT_TITLE, cp932, report_pattern, run_launcher
from harness import DEBUG_ON, settings_bytes

COVERS = ("src/locate/", "src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for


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
        # it: that value alone, the rest of the file as it was. Later runs
        # store the same path and leave it alone.
        case.write(case.ini, b"[Initialize]\n gvim_fullpath = C:\\gone\\gvim.exe\n\ndebug=1\n")
        for run in range(3):
            with self.subTest(run=run):
                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(case.read(case.ini),
                                 b"[Initialize]\n gvim_fullpath = " + case.win(editor) + b"\n\ndebug=1\n")
                # The switch still reads as on: the run wrote its log.
                self.assertTrue(case.log.exists())
                case.log.unlink()
        self.assertEqual(len(case.records(editor, count=3)), 3)

    def test_unchanged_file_keeps_its_bytes(self):
        # The run writes its usable path back, the same value: nothing is
        # written at all, so the file keeps its bytes and its date (a
        # backup or a sync tool sees no change).
        cases = [
            ("LF, a comment", b"; mine\n[Initialize]\ngvim_fullpath=%s\n"),
            ("blanks around the key, CR LF", b"[Initialize]\r\n gvim_fullpath = %s\r\ndebug=0\r\n"),
            ("no line end at the end", b"[Initialize]\r\ngvim_fullpath=%s"),
        ]
        for what, form in cases:
            with self.subTest(what):
                case = self.new_case()
                editor = case.install_standin()
                content = form % case.win(editor)
                case.write(case.ini, content)
                day = 1_500_000_000 * 10**9  # 2017: well before the run
                os.utime(case.ini, ns=(day, day))
                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.read(case.ini), content)
                self.assertEqual(os.stat(case.ini).st_mtime_ns, day)

    def run_from_registry(self, written):
        """A run with a file, the settings file holding `written` and the
        registry naming a stand-in: it started the editor once; gives the
        case and the editor."""
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        case.write(case.ini, written)
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        return case, editor

    def test_a_new_line_takes_the_files_line_end(self):
        # The key is missing: its line goes in with the line end the file
        # uses, LF or CR, not the system's CR LF.
        cases = [
            ("LF, the section without the key", b"; mine\n[Initialize]\ndebug=0\n",
             b"; mine\n[Initialize]\ndebug=0\ngvim_fullpath=%s\n"),
            ("LF, no section", b"; mine\n[Other]\nk=v\n",
             b"; mine\n[Other]\nk=v\n[Initialize]\ngvim_fullpath=%s\n"),
            ("CR, the section without the key", b"[Initialize]\rdebug=0\r",
             b"[Initialize]\rdebug=0\rgvim_fullpath=%s\r"),
        ]
        for what, written, left in cases:
            with self.subTest(what):
                case, editor = self.run_from_registry(written)
                self.assertEqual(case.read(case.ini), left % case.win(editor))

    def test_a_section_past_the_first_64_kib_is_read(self):
        # The file is read 64 KiB at a time: a section in a later piece, or
        # a line cut by the piece's end, reads as any other. Were it missed,
        # the registry's editor would start and be written in.
        piece = 65536

        def padded(head, rest):
            # Comment lines up to `head` bytes, then `rest`.
            lines = []
            while head > 0:
                width = min(head, 80)
                lines.append(b";" + b"x" * (width - 3) + b"\r\n" if width >= 3 else b"\r\n"[:width])
                head -= width
            return b"".join(lines) + rest
        for what, where in (("the section in the second piece", piece + 5000),
                            ("the section's line across the pieces' border", piece - 5),
                            ("the key's line across the pieces' border", piece - 20)):
            with self.subTest(what):
                case = self.new_case()
                editor = case.install_standin()
                decoy = case.install_standin("registry/gvim.exe")
                case.set_association(harness.association_for(decoy))
                section = b"[Initialize]\r\ngvim_fullpath=" + case.win(editor) + b"\r\n"
                content = padded(where, section)
                self.assertEqual(content.index(b"[Initialize]"), where)
                case.write(case.ini, content)

                self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.records(decoy, settle=harness.SETTLE_SHORT), [])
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
                case, editor = self.run_from_registry(written)
                self.assertIn(b"sGvim=" + read, case.read(case.log).splitlines())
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


class FolderWithoutNewFilesTest(harness.WineTestCase):
    def test_a_writable_file_in_a_folder_that_takes_no_new_file(self):
        # The file is written beside itself and then put in place, where the
        # folder lets it; here it is written in place, as before.
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        # A value longer than the new one: the file ends where the new bytes do.
        case.write(case.ini, b"[Initialize]\r\ngvim_fullpath=C:\\gone\\" + b"x" * 300 + b"\\gvim.exe\r\n")
        case.make_immutable(case.app_dir)  # no file made, removed or renamed in it

        run = run_launcher(case, b"a.txt", dialogs=["none"], dialog_timeout=1)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog, run.dialogs)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))
        self.assertEqual(sorted(os.listdir(case.app_dir)), ["Lumbra.exe", "Lumbra.ini"])


class WhatTheFileIsTest(harness.WineTestCase):
    """A write keeps what the settings file is: the names and links that
    lead to it, its access and its owner; and it removes what a run that
    ended midway left beside it."""

    def setup_case(self):
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        return case, editor, b"[Initialize]\r\ngvim_fullpath=C:\\gone\\gvim.exe\r\ndebug=1\r\n"

    def run_once(self, case, editor):
        run = run_launcher(case, b"a.txt", dialogs=["none"], dialog_timeout=1)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog, run.dialogs)
        self.assertEqual(len(case.records(editor, count=1)), 1)

    def test_a_hard_linked_file_keeps_all_its_names(self):
        # Two copies of the launcher share one settings file.
        case, editor, content = self.setup_case()
        other = case.path("other/Lumbra.ini")
        case.write(other, content)
        os.link(other, case.ini)
        self.run_once(case, editor)
        expected = settings_bytes(case.win(editor), b"debug=1\r\n")
        self.assertEqual(case.read(case.ini), expected)
        self.assertEqual(case.read(other), expected)
        self.assertTrue(os.path.samefile(case.ini, other))
        self.assertEqual(sorted(os.listdir(case.app_dir)), ["Lumbra.exe", "Lumbra.ini", "Lumbra.log"])

    def test_a_symbolic_link_keeps_leading_to_its_target(self):
        case, editor, content = self.setup_case()
        target = case.path("real/Lumbra.ini")
        case.write(target, content)
        os.symlink(target, case.ini)
        self.run_once(case, editor)
        self.assertTrue(case.ini.is_symlink())
        self.assertEqual(os.readlink(case.ini), str(target))
        self.assertEqual(case.read(target), settings_bytes(case.win(editor), b"debug=1\r\n"))
        self.assertEqual(os.listdir(target.parent), ["Lumbra.ini"])

    def test_the_files_access_stays(self):
        # Wine keeps a file's access list in its Unix rights. A file with the
        # rights that a new file gets is replaced (a new file, whole or not
        # at all); one with rights of its own is written in place.
        for mode, replaced in ((0o644, True), (0o600, False)):
            with self.subTest(mode=oct(mode)):
                case, editor, content = self.setup_case()
                case.write(case.ini, content)
                os.chmod(case.ini, mode)
                inode = os.stat(case.ini).st_ino
                self.run_once(case, editor)
                self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor), b"debug=1\r\n"))
                self.assertEqual(oct(os.stat(case.ini).st_mode & 0o777), oct(mode))
                self.assertEqual(os.stat(case.ini).st_ino != inode, replaced)

    def test_a_temporary_file_that_a_run_left_is_removed_by_the_next_write(self):
        case, editor, content = self.setup_case()
        case.write(case.ini, content)
        # Left by a run killed between making it and putting it in place.
        left = case.app_dir / "Lumbra.ini.7FFFFFF0.tmp"
        case.write(left, b"[Initialize]\r\n")
        os.utime(left, (1_000_000_000, 1_000_000_000))
        mine = case.app_dir / "Lumbra.ini.bak"
        case.write(mine, content)
        self.run_once(case, editor)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor), b"debug=1\r\n"))
        self.assertEqual(sorted(os.listdir(case.app_dir)),
                         ["Lumbra.exe", "Lumbra.ini", "Lumbra.ini.bak", "Lumbra.log"])


CODE_PAGES = (932, 1252)
CODEC = {932: "cp932", 1252: "cp1252"}


def ansi_of(text, code_page):
    """A text as the launcher writes it in a code page: "?" for what it lacks."""
    return text.encode(CODEC[code_page], errors="replace")


class FolderBeyondTheCodePageTest(harness.WineTestCase):
    """A launcher in a folder whose name the ANSI code page lacks (a user name
    in Korean on a Japanese system, in Polish on a Western one) reads and
    writes the files beside it; their contents stay in the ANSI code page."""

    FOLDER = {932: "한국", 1252: "Łódź"}

    def test_settings_and_log_beside_the_launcher(self):
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case = self.new_case(folder=self.FOLDER[code_page])
                editor = case.install_standin()  # in a folder of ASCII letters
                case.set_association(harness.association_for(editor))

                # The first run finds the editor and creates the settings file.
                run = run_launcher(case, "a.txt", code_page=code_page)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

                # The next runs read it, and write their log beside it.
                case.clear_association()
                case.write(case.ini, settings_bytes(case.win(editor), DEBUG_ON))
                run = run_launcher(case, "b.txt", code_page=code_page)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(len(case.records(editor, count=2)), 2)
                self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor), DEBUG_ON))
                self.assertEqual(case.read(case.log).splitlines()[:2], [
                    b"ininame=" + ansi_of(case.win_wide(case.ini), code_page),
                    b"sGvim=" + case.win(editor)])


class EncodingsTest(harness.WineTestCase):
    """A settings file is read in its encoding (UTF-8 when its bytes are UTF-8
    and not all ASCII, else by its byte-order mark, else the ANSI code page)
    and written back in it, its value alone changed."""

    FOLDER = {932: "日本語のフォルダ", 1252: "café"}
    ENCODINGS = [
        # (name, how the file's text becomes its bytes)
        ("UTF-8 without a mark", lambda text: text.encode("utf-8")),
        ("UTF-8 with its mark", lambda text: b"\xef\xbb\xbf" + text.encode("utf-8")),
        ("UTF-16 with its mark", lambda text: b"\xff\xfe" + text.encode("utf-16-le")),
    ]
    # A file as Notepad leaves it: a comment, blanks, a blank line, LF.
    TEXT = "; メモ: é\n[Initialize]\ngvim_fullpath = %s\n\ndebug=1\n"

    def test_a_usable_path_is_read_and_the_file_left_as_it_is(self):
        for code_page in CODE_PAGES:
            for name, encode in self.ENCODINGS:
                with self.subTest(name, code_page=code_page):
                    case = self.new_case()
                    editor = case.install_standin(self.FOLDER[code_page] + "/gvim.exe")
                    content = encode(self.TEXT % case.win_wide(editor))
                    case.write(case.ini, content)
                    run = run_launcher(case, b"a.txt", dialogs=["none"], dialog_timeout=1,
                                       code_page=code_page)
                    self.assertEqual(run.exit_code, 0)
                    self.assertTrue(run.nodialog, run.dialogs)
                    self.assertEqual(len(case.records(editor, count=1)), 1)
                    self.assertEqual(case.read(case.ini), content)
                    self.assertIn(b"sGvim=" + ansi_of(case.win_wide(editor), code_page),
                                  case.read(case.log).splitlines())

    def test_a_path_found_is_written_in_the_files_encoding(self):
        for code_page in CODE_PAGES:
            for name, encode in self.ENCODINGS:
                with self.subTest(name, code_page=code_page):
                    case = self.new_case()
                    editor = case.install_standin(self.FOLDER[code_page] + "/gvim.exe")
                    case.set_association('"%s" "%%1"' % case.win_wide(editor))
                    case.write(case.ini, encode(self.TEXT % "C:\\gone\\gvim.exe"))
                    run = run_launcher(case, b"a.txt", code_page=code_page)
                    self.assertEqual(run.exit_code, 0)
                    self.assertEqual(len(case.records(editor, count=1)), 1)
                    self.assertEqual(case.read(case.ini), encode(self.TEXT % case.win_wide(editor)))

    def test_a_utf16_file_of_odd_length_keeps_the_path(self):
        # Its last byte makes no code unit: the key goes in before it, and
        # the next run reads the path without the registry or the dialog.
        case = self.new_case()
        editor = case.install_standin()
        case.set_association(harness.association_for(editor))
        case.write(case.ini, b"\xff\xfe" + "[Initialize]\r\na=b".encode("utf-16-le") + b"x")
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        self.assertEqual(case.read(case.ini),
                         b"\xff\xfe" + ("[Initialize]\r\na=b\r\ngvim_fullpath=%s" % case.win_wide(editor))
                         .encode("utf-16-le") + b"x")
        case.clear_association()
        run = run_launcher(case, b"b.txt", dialogs=["none"], dialog_timeout=1)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog, run.dialogs)
        self.assertEqual(len(case.records(editor, count=2)), 2)

    def test_ansi_stays_ansi(self):
        case = self.new_case()
        editor = case.install_standin("日本/gvim.exe")
        case.set_association(harness.association_for(editor))
        case.write(case.ini, cp932("; 表示\r\n[Initialize]\r\ngvim_fullpath=C:\\gone\\gvim.exe\r\n"))
        self.assertEqual(run_launcher(case, b"a.txt").exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini),
                         cp932("; 表示\r\n[Initialize]\r\ngvim_fullpath=") + case.win(editor) + b"\r\n")


class UnreadableSettingsTest(harness.WineTestCase):
    """A settings file that another program holds open without sharing ends
    the run with a report that names it; nothing starts, nothing is written."""

    def test_held_open_by_another_program(self):
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case = self.new_case()
                editor = case.install_standin()
                content = settings_bytes(case.win(editor), DEBUG_ON)
                case.write(case.ini, content)
                case.hold_open(case.ini)

                run = run_launcher(case, b"a.txt", dialogs=["ok"], code_page=code_page)
                self.assertEqual(run.exit_code, 1)
                [report] = run.dialogs
                self.assertEqual(report.wide_title, "アプリケーション エラー")
                self.assertRegex(report.wide_text, re.compile(
                    re.escape("Exceptionがモジュール Lumbra.exe の ") + "[0-9A-F]{8}"
                    + re.escape(" で発生しました。\n%s を読み込めません." % case.win_wide(case.ini))
                    + r"\Z"))
                if code_page == 932:
                    self.assertRegex(report.text, report_pattern(
                        "Exception", case.win(case.ini) + cp932(" を読み込めません.")))
                self.assertEqual(case.records(editor, settle=harness.SETTLE_SHORT), [])
                self.assertEqual(case.read(case.ini), content)
                self.assertFalse(case.log.exists())


class RootOfADriveTest(harness.WineTestCase):
    def test_a_path_at_a_root_is_taken_on_the_launchers_drive(self):
        # Started in a folder of drive C:, the launcher lying on drive Z:.
        case = self.new_case()
        editor = case.install_standin()
        at_root = case.win(editor)[2:]  # \work\...\gvim.exe
        self.assertTrue(at_root.startswith(b"\\"))
        case.configure(at_root)
        run = run_launcher(case, b"a.txt", cwd=b"C:\\windows", dialogs=["none"], dialog_timeout=1)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog, run.dialogs)
        [record] = case.records(editor, count=1)
        self.assertEqual(record.cwd, b"C:\\windows")
        self.assertEqual(case.read(case.ini), settings_bytes(at_root))


class ErrorBeforeAPathTest(harness.WineTestCase):
    """A run that ends in an error before it found a path leaves the settings
    file as it was, or absent."""

    def test_registry_error_writes_no_path(self):
        for content in (None, b"[Initialize]\r\n; mine\r\n"):
            with self.subTest(content=content):
                case = self.new_case()
                if content is not None:
                    case.write(case.ini, content)
                case.set_association(1, type_="REG_DWORD")
                run = run_launcher(case, b"a.txt", dialogs=["ok"])
                self.assertEqual(run.exit_code, 1)
                [report] = run.dialogs
                self.assertRegex(report.text, report_pattern("ERegistryException",
                                                             b"''" + cp932(" のデータ型が不正です.")))
                self.assertEqual(case.read(case.ini), content)


if __name__ == "__main__":
    unittest.main()
