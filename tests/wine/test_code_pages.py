"""File names beyond the ANSI code page: exact UTF-16 command lines, runs
under code page 1252 as well as 932, and the UTF-16 texts of the launcher's
dialogs as the dialog driver reads them.

Characters that code page 932 lacks are given as text here, never as
bytes: 한 (Korean), é (a look-alike "e" under 932), 😀 (outside the BMP),
and 日 (in 932, not in 1252)."""
import unittest

import harness
from harness import DIALOG_TITLE, ERROR_TITLE, cp932, error_text, hexa, run_launcher

BEYOND = "한é😀日"


class WideStartTest(harness.WineTestCase):
    def test_the_editor_records_its_wide_command_line(self):
        case = self.new_case()
        editor = case.configure()
        for args in (b"a.txt", cp932('表.txt "ソース 表.txt"'), b""):
            with self.subTest(args=args):
                case.clear_records(editor)
                self.assertEqual(run_launcher(case, args).exit_code, 0)
                [record] = case.records(editor, count=1)
                self.assertEqual(record.wide_command_line, record.command_line.decode("cp932"))
                self.assertEqual(record.wide_parameters, record.parameters.decode("cp932"))

    def test_a_utf16_command_line_arrives_exactly(self):
        # The stand-in itself, at a path that code page 932 cannot hold,
        # started with CreateProcessW: no code page is between them.
        case = self.new_case()
        program = case.install_standin(BEYOND + "/gvim.exe")
        with self.assertRaises(UnicodeEncodeError):
            harness.win_path(program)
        for code_page in (932, 1252):
            with self.subTest(code_page=code_page):
                case.clear_records(program)
                line = '"%s" %s.txt "a %s"' % (case.win_wide(program), BEYOND, BEYOND)
                run = run_launcher(case, command_line=line, launcher=program, code_page=code_page)
                self.assertEqual(run.exit_code, 0)
                [record] = case.records(program, count=1)
                self.assertEqual(record.wide_command_line, line)
                self.assertEqual(record.wide_parameters, '%s.txt "a %s"' % (BEYOND, BEYOND))


class CodePageTest(harness.WineTestCase):
    def test_a_run_gets_the_code_page_asked_for(self):
        case = self.new_case()
        program = case.install_helper("probe", "probe/probe.exe")
        for code_page in (932, 1252):
            with self.subTest(code_page=code_page):
                report = case.path("probe-%d.txt" % code_page)
                args = b"-o " + hexa(case.win(report)).encode()
                run = run_launcher(case, args, launcher=program, code_page=code_page)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(report.read_text().splitlines()[0], "acp=%d" % code_page)
                self.assertEqual(harness.probe(code_page=code_page).acp, code_page)


class WideDialogTextTest(harness.WineTestCase):
    def test_utf16_texts_of_the_dialog_and_the_error_box(self):
        case = self.new_case()
        case.configure(case.path("gone/gvim.exe"))
        run = run_launcher(case, b"a.txt", dialogs=["cancel", "ok"], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        dialog, box = run.dialogs
        self.assertEqual((dialog.title, box.title, box.text),
                         (DIALOG_TITLE, ERROR_TITLE, error_text(b"")))
        for shown in (dialog, box):
            self.assertEqual(shown.wide_title, shown.title.decode("cp932"))
            self.assertEqual(shown.wide_text, shown.text.decode("cp932"))
        # Another process's edit control answers only a sent WM_GETTEXT: the
        # file-name field shows its preset name in the wide reading alone.
        [field] = [c for c in dialog.children if c.id == 0x47C and c.cls == "Edit"]
        self.assertEqual((field.text, field.wide_text), (b"", "gvim.exe"))

    def test_a_utf16_file_name_typed_into_the_dialog(self):
        case = self.new_case()
        editor = case.install_standin("選んだ/gvim.exe")
        case.configure(case.path("gone/gvim.exe"))
        run = run_launcher(case, b"a.txt", dialogs=[("file", case.win_wide(editor))],
                           dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE])
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), harness.settings_bytes(case.win(editor)))


if __name__ == "__main__":
    unittest.main()
