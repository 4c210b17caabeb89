"""File names beyond the ANSI code page, and the launcher's own texts under
any code page: runs under code page 932 and under 1252, started with exact
UTF-16 command lines, and the UTF-16 texts of the launcher's dialogs as the
dialog driver reads them.

Characters that a code page lacks are given as text here, never as bytes:
한 (Korean, in neither code page), é (in 1252; a look-alike "e" under 932),
😀 (outside the BMP: a surrogate pair, in neither), 日 (in 932, not in
1252), ¥ (in 1252; under 932 the system's look-alike is "\\", a path
separator)."""
import re
import unittest

import harness
from harness import DIALOG_TITLE, ERROR_TITLE, REMOTE_TAB, REPORT_TITLE, cp932, error_text, hexa
from harness import DEBUG_ON, LONGEST_LINE, report_pattern, run_launcher, settings_bytes

COVERS = ("src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for

BEYOND = "한é😀日"
CODE_PAGES = (932, 1252)
CODEC = {932: "cp932", 1252: "cp1252"}
# A folder name each code page holds that is not ASCII: the system's part of
# a text (a path) must be decoded from the ANSI code page.
FOLDER = {932: "日本", 1252: "café"}
OPTION = REMOTE_TAB.decode("ascii")
LONG = 4096


def in_code_page(code_page, text):
    return text.encode(CODEC[code_page])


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
        for code_page in CODE_PAGES:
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
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                report = case.path("probe-%d.txt" % code_page)
                args = b"-o " + hexa(case.win(report)).encode()
                run = run_launcher(case, args, launcher=program, code_page=code_page)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(report.read_text().splitlines()[0], "acp=%d" % code_page)
                self.assertEqual(harness.probe(code_page=code_page).acp, code_page)


def editor_case(test, code_page, extra=b""):
    """A case whose stand-in editor stands in a folder of the code page's own
    letters, named in the settings file in that code page."""
    case = test.new_case()
    editor = case.install_standin(FOLDER[code_page] + "/gvim.exe")
    case.configure(in_code_page(code_page, case.win_wide(editor)), extra)
    return case, editor


class NamesTest(harness.WineTestCase):
    """Every name reaches the editor as it is, whatever the code page lacks.

    Each row runs under both code pages: where the command line fits the
    code page the launcher reads it in that code page, else in UTF-16, and
    the editor's UTF-16 command line is the same either way."""

    CASES = [
        # (what, launcher arguments, parameters the editor gets)
        ("accents", "café.txt", OPTION + ' "café.txt"'),
        ("Hangul in quotes", '"한국 어.txt"', OPTION + ' "한국 어.txt"'),
        ("an emoji", "😀.txt", OPTION + ' "😀.txt"'),
        ("the yen sign", "C:\\¥\\a.txt", OPTION + ' "C:\\¥\\a.txt"'),
        ("names that fit mixed with names that do not",
         '日本語.txt café.txt "a b.txt" 한.txt', OPTION + ' "日本語.txt" "café.txt" "a b.txt" "한.txt"'),
        ("-d with such names", "-d ä.txt 😀.txt", ' "-d" "ä.txt" "😀.txt"'),
        ("-d in quotes, last", 'é.txt "-d"', ' "é.txt" "-d"'),
        # Look-alikes of "-d": the ANSI command line of one code page or the
        # other turns each into "-d".
        ("a fullwidth hyphen is not the switch", "－d 한.txt", OPTION + ' "－d" "한.txt"'),
        ("a minus sign is not the switch", "−d a.txt", OPTION + ' "−d" "a.txt"'),
        ("a fullwidth d is not the switch", "-ｄ 한.txt", OPTION + ' "-ｄ" "한.txt"'),
        ("quoted and unquoted stretches join", 'a"한 b"c', OPTION + ' "a한 bc"'),
        ("pairs of quotes give no argument", '"" 한 ""', OPTION + ' "한"'),
        ("lone quote at the end", '😀 "', OPTION + ' "😀"'),
        ("backslash before closing quote", '"C:\\한\\" x', OPTION + ' "C:\\한\\" "x"'),
        ("tabs", '"한\tb" c\td', OPTION + ' "한\tb" "c" "d"'),
        # The word limit counts UTF-16 code units and never cuts a pair.
        ("a pair at the cut goes to the next word", "a" * (LONG - 1) + "😀b",
         OPTION + ' "%s" "😀b"' % ("a" * (LONG - 1))),
        ("a pair that ends at the limit stays", "a" * (LONG - 2) + "😀b",
         OPTION + ' "%s😀" "b"' % ("a" * (LONG - 2))),
        ("a longer word is cut", "한" * (LONG + 1), OPTION + ' "%s" "한"' % ("한" * LONG)),
        ("a quoted stretch goes on in the next word", '"%s😀 c" d' % ("a" * (LONG - 1)),
         OPTION + ' "%s" "😀 c" "d"' % ("a" * (LONG - 1))),
    ]

    def test_names_reach_the_editor_as_they_are(self):
        for code_page in CODE_PAGES:
            case, editor = editor_case(self, code_page)
            for what, args, parameters in self.CASES:
                with self.subTest(what, code_page=code_page):
                    case.clear_records(editor)
                    run = run_launcher(case, args, code_page=code_page)
                    self.assertEqual(run.exit_code, 0)
                    [record] = case.records(editor, count=1)
                    # The editor's path, too, read from the ANSI code page.
                    self.assertEqual(record.wide_command_line,
                                     '"%s" %s' % (case.win_wide(editor), parameters))

    def test_parameters_too_long_for_one_start_go_in_several(self):
        # The launcher's command line fits the system's limit; the editor's
        # parameters, three code units longer for each word, do not. An
        # emoji counts as two code units. No gvim runs: the first start
        # carries the files of gvim's tabs, the rest take two more.
        words = ["%d😀" % number for number in range(4200)]
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case, editor = editor_case(self, code_page)
                self.assertEqual(run_launcher(case, " ".join(words), code_page=code_page).exit_code, 0)
                records = case.records(editor)
                self.assertEqual(len(records), 3)
                self.assertEqual(records[0].wide_parameters,
                                 OPTION + "".join(' "%s"' % w for w in words[:10]))
                handed = []
                for record in records:
                    self.assertLessEqual(len(record.wide_command_line.encode("utf-16-le")) // 2,
                                         LONGEST_LINE)
                    self.assertTrue(record.wide_parameters.startswith(OPTION + ' "'))
                    handed += re.findall(r' "([^"]*)"', record.wide_parameters[len(OPTION):])
                self.assertEqual(handed, words)

    def test_the_log_shows_what_the_code_page_lacks_as_question_marks(self):
        args = 'café.txt "한국 😀.txt" ¥.txt 日本.txt'
        # Never a look-alike. The system converts a surrogate pair code unit
        # by code unit: the emoji gives two.
        logged = {932: b' "caf?.txt" "?? ??.txt" "?.txt" "' + cp932("日本") + b'.txt"',
                  1252: b' "caf\xe9.txt" "?? ??.txt" "\xa5.txt" "??.txt"'}
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case, editor = editor_case(self, code_page, DEBUG_ON)
                self.assertEqual(run_launcher(case, args, code_page=code_page).exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                ininame = in_code_page(code_page, case.win_wide(case.ini))
                gvim = in_code_page(code_page, case.win_wide(editor))
                self.assertEqual(case.read(case.log),
                                 b"ininame=" + ininame + b"\r\nsGvim=" + gvim + b"\r\n"
                                 + cp932("起動引数あり:") + logged[code_page] + b"\r\n"
                                 + cp932("受け渡し未確認") + b"\r\n")


class NamesThatFitTest(harness.WineTestCase):
    """A command line that the code page holds gives the bytes it gave
    before: the same run started with the code page's bytes (CreateProcessA)
    and with UTF-16 (CreateProcessW) gives the editor and the log the same
    bytes, the word limit counted in bytes."""

    ARGS = {932: '日本語.txt "ソース 表.txt" ～.txt ' + "日" * (LONG // 2 + 1),
            1252: 'café.txt "Müller ä.txt" €.txt ' + "é" * (LONG + 1)}
    PARAMETERS = {932: ' "日本語.txt" "ソース 表.txt" "～.txt" "%s" "日"' % ("日" * (LONG // 2)),
                  1252: ' "café.txt" "Müller ä.txt" "€.txt" "%s" "é"' % ("é" * LONG)}

    def test_the_same_bytes_as_before(self):
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case, editor = editor_case(self, code_page, DEBUG_ON)
                args = self.ARGS[code_page]
                seen = []
                for given in (in_code_page(code_page, args), args):
                    case.clear_records(editor)
                    self.assertEqual(run_launcher(case, given, code_page=code_page).exit_code, 0)
                    [record] = case.records(editor, count=1)
                    seen.append((record.command_line, case.read(case.log)))
                self.assertEqual(seen[0], seen[1])
                parameters = in_code_page(code_page, self.PARAMETERS[code_page])
                self.assertEqual(record.parameters, REMOTE_TAB + parameters)
                self.assertEqual(case.read(case.log).splitlines()[-2:],
                                 [cp932("起動引数あり:") + parameters, cp932("受け渡し未確認")])


class OwnTextsTest(harness.WineTestCase):
    """The launcher's texts read right under any code page: its own words
    decoded from code page 932, paths and its module name from the ANSI code
    page; under 932 the bytes are those of before."""

    def test_utf16_texts_of_the_dialog_and_the_error_box(self):
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case = self.new_case(folder=FOLDER[code_page])
                case.configure(case.path("gone/gvim.exe"))
                # A name typed into the dialog that names no file: the box
                # names it.
                typed = case.path(FOLDER[code_page] + "/nope.exe")
                typed.parent.mkdir(exist_ok=True)
                run = run_launcher(case, "a.txt", dialogs=[("file", case.win_wide(typed)), "ok"],
                                   dialog_timeout=5, code_page=code_page)
                dialog, box = run.dialogs
                self.assertEqual((dialog.wide_title, dialog.wide_text),
                                 ("gvim.exe を指定して下さい", ""))
                self.assertEqual((box.wide_title, box.wide_text),
                                 ("エラー", "gvim.exeの場所が特定できませんでした。\r\n"
                                  + case.win_wide(typed) + " は不正"))
                # Another process's edit control answers only a sent
                # WM_GETTEXT: the file-name field shows its preset name in the
                # wide reading alone.
                [field] = [c for c in dialog.children if c.id == 0x47C and c.cls == "Edit"]
                self.assertEqual((field.text, field.wide_text), (b"", "gvim.exe"))
                if code_page == 932:
                    self.assertEqual((dialog.title, box.title, box.text),
                                     (DIALOG_TITLE, ERROR_TITLE, error_text(case.win(typed))))
                self.assertEqual(run.exit_code, 1)

    def test_utf16_texts_of_the_error_report(self):
        launcher = {932: "ルンブラ.exe", 1252: "Lümbra.exe"}
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case = self.new_case(launcher_name=launcher[code_page], folder=FOLDER[code_page])
                editor = case.configure()
                case.make_immutable(case.ini)
                run = run_launcher(case, "a.txt", dialogs=["ok"], code_page=code_page)
                self.assertEqual(run.exit_code, 1)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                [report] = run.dialogs
                self.assertEqual(report.wide_title, "アプリケーション エラー")
                self.assertRegex(report.wide_text, re.compile(
                    re.escape("Exceptionがモジュール %s の " % launcher[code_page])
                    + "[0-9A-F]{8}"
                    + re.escape(" で発生しました。\n%s に書き込めません." % case.win_wide(case.ini))
                    + r"\Z"))
                if code_page == 932:
                    self.assertEqual(report.title, REPORT_TITLE)
                    self.assertRegex(report.text, report_pattern(
                        "Exception", case.win(case.ini) + cp932(" に書き込めません."),
                        module=cp932(launcher[code_page])))

    def test_a_utf16_file_name_typed_into_the_dialog(self):
        # A name the code page holds: the settings file gets it in that code
        # page, as the ANSI dialog gave it.
        chosen = {932: "選んだ/gvim.exe", 1252: "choisi é/gvim.exe"}
        for code_page in CODE_PAGES:
            with self.subTest(code_page=code_page):
                case = self.new_case()
                editor = case.install_standin(chosen[code_page])
                case.configure(case.path("gone/gvim.exe"))
                run = run_launcher(case, "a.txt", dialogs=[("file", case.win_wide(editor))],
                                   dialog_timeout=5, code_page=code_page)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual([d.wide_title for d in run.dialogs], ["gvim.exe を指定して下さい"])
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.assertEqual(case.read(case.ini),
                                 settings_bytes(in_code_page(code_page, case.win_wide(editor))))


if __name__ == "__main__":
    unittest.main()
