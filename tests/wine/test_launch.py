"""The editor's start: the parameter bytes it receives for the launcher's
command line, the bare start, its working directory and the exit code."""
import unittest

import harness
from harness import REMOTE_TAB as PREFIX
from harness import ERROR_TITLE, cp932, run_launcher

COVERS = ("src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for

LONG = 4096


class CommandLineTest(harness.WineTestCase):
    """What reaches the editor for each kind of launcher command line.

    The stand-in's command line is the program as ShellExecuteEx wrote it, a
    space, then the parameters: they must be the launcher's GvimParameters
    byte for byte."""

    CASES = [
        # (what, launcher arguments, parameters the editor gets)
        ("one argument: option and two spaces", b"a.txt", PREFIX + b' "a.txt"'),
        ("quoted argument with spaces", b'a.txt "my notes.txt"', PREFIX + b' "a.txt" "my notes.txt"'),
        ("quoted and unquoted stretches join", b'a"b c"d', PREFIX + b' "ab cd"'),
        ("a word of one space", b'" "', PREFIX + b' " "'),
        ("tab inside quotes stays", b'"a\tb"', PREFIX + b' "a\tb"'),
        ("tab outside quotes separates", b"a\tb", PREFIX + b' "a" "b"'),
        ("control bytes separate", b"a\x01b\x1fc", PREFIX + b' "a" "b" "c"'),
        ("runs of separators", b"  a \t  b  ", PREFIX + b' "a" "b"'),
        ("pairs of quotes give no argument", b'"" a ""  "" b ""', PREFIX + b' "a" "b"'),
        ("lone quote at the end", b'a "', PREFIX + b' "a"'),
        ("backslash before closing quote", b'"C:\\my dir\\" next', PREFIX + b' "C:\\my dir\\" "next"'),
        ("backslash does not escape", b'a\\"b c"', PREFIX + b' "a\\b c"'),
        ("the option given as an argument", b"--remote-tab-silent x", PREFIX + b' "--remote-tab-silent" "x"'),
        ("-d first", b"-d x.txt y.txt", b' "-d" "x.txt" "y.txt"'),
        ("-d in the middle", b"x.txt -d y.txt", b' "x.txt" "-d" "y.txt"'),
        ("-d last", b"x.txt -d", b' "x.txt" "-d"'),
        ("-d twice", b"-d x.txt -d", b' "-d" "x.txt" "-d"'),
        ("-d in quotes", b'"-d" x.txt', b' "-d" "x.txt"'),
        ("-d alone", b"-d", b' "-d"'),
        ("-D is not the switch", b"-D x", PREFIX + b' "-D" "x"'),
        ("--d is not the switch", b"--d x", PREFIX + b' "--d" "x"'),
        ("-dx is not the switch", b"-dx x", PREFIX + b' "-dx" "x"'),
        ("-d with a space in quotes is not", b'"-d " x', PREFIX + b' "-d " "x"'),
        ("Japanese names", cp932('日本語.txt "ソース 表.txt"'), PREFIX + cp932(' "日本語.txt" "ソース 表.txt"')),
        ("4096-byte word", b"a" * LONG, PREFIX + b' "' + b"a" * LONG + b'"'),
        ("longer word is cut", b"a" * LONG + b"bc", PREFIX + b' "' + b"a" * LONG + b'" "bc"'),
        (
            "long quoted stretch goes on in the next word",
            b'"' + b"b" * 4000 + b" " + b"c" * 200 + b'" d',
            PREFIX + b' "' + b"b" * 4000 + b" " + b"c" * 95 + b'" "' + b"c" * 105 + b'" "d"',
        ),
    ]

    def test_parameters_reach_the_editor(self):
        case = self.new_case()
        editor = case.configure()
        for what, args, parameters in self.CASES:
            with self.subTest(what):
                case.clear_records(editor)
                run = run_launcher(case, args)
                self.assertEqual(run.exit_code, 0)
                [record] = case.records(editor, count=1)
                self.assertEqual(record.program, b'"' + case.win(editor) + b'"')
                self.assertEqual(record.parameters, parameters)
                self.assertEqual(record.command_line, record.program + b" " + parameters)

    def test_only_pairs_of_quotes_start_the_editor_bare(self):
        case = self.new_case()
        editor = case.configure()
        for args in (b"", b'""', b'"" ""', b' "" \t""  '):
            with self.subTest(args=args):
                case.clear_records(editor)
                self.assertEqual(run_launcher(case, args).exit_code, 0)
                [record] = case.records(editor, count=1)
                # No parameter string at all: nothing after the program.
                self.assertEqual(record.command_line, b'"' + case.win(editor) + b'"')
                self.assertEqual(record.parameters, b"")

    def test_unquoted_program_path_with_spaces(self):
        case = self.new_case(folder="my app")
        editor = case.configure()
        line = case.win(case.launcher) + b" x.txt"
        self.assertEqual(run_launcher(case, command_line=line).exit_code, 0)
        [record] = case.records(editor, count=1)
        # Word 0 ends at the first space; the rest of the path is an argument.
        self.assertEqual(record.parameters, PREFIX + b' "app\\Lumbra.exe" "x.txt"')


class EditorProgramTest(harness.WineTestCase):
    def test_a_64_bit_editor_gets_the_same_parameters(self):
        case = self.new_case()
        editor = case.configure(case.install_standin("vim64/gvim.exe", bits=64))
        self.assertEqual(run_launcher(case, cp932('-d "a b.txt" 表.txt')).exit_code, 0)
        [record] = case.records(editor, count=1)
        self.assertEqual(record.parameters, cp932(' "-d" "a b.txt" "表.txt"'))


class WorkingDirectoryTest(harness.WineTestCase):
    """The editor starts in the launcher's current directory, so relative
    file arguments mean what the user meant."""

    def test_editor_starts_in_the_launchers_current_directory(self):
        case = self.new_case()
        editor = case.configure()
        work = case.path("work dir/日本")
        work.mkdir(parents=True)
        for args in (b"notes\\a.txt", b""):
            with self.subTest(args=args):
                case.clear_records(editor)
                self.assertEqual(run_launcher(case, args, cwd=work).exit_code, 0)
                [record] = case.records(editor, count=1)
                self.assertEqual(record.cwd, case.win(work))


class ExitCodeTest(harness.WineTestCase):
    """The run's exit code: 1 when the editor could not be started or ended
    at once with a code of its own (a broken installation), 0 when it
    started, with files or without."""

    def test_a_start_that_fails_ends_the_run_with_exit_code_1(self):
        cases = [
            # (what, the stand-in's exit (code, after ms) or None for a text
            # file in place of gvim.exe, the run's exit code)
            ("gvim.exe is no program", None, 1),
            ("the editor ends at once with exit code 3", (3, 200), 1),
            ("the editor ends at once with exit code 0", (0, 200), 0),
        ]
        for what, exit_, code in cases:
            for args in (b"a.txt", b""):
                with self.subTest(what, args=args):
                    case = self.new_case()
                    if exit_ is None:
                        editor = case.path("vim/gvim.exe")
                        case.write(editor, b"this is a text file, not a program\r\n")
                        editor.chmod(0o755)
                        dialogs, wait = ["ok"], 10  # the system's own box says so
                    else:
                        editor = case.install_standin(exit=exit_)
                        dialogs, wait = ["none"], 1
                    case.configure(editor)

                    run = run_launcher(case, args, dialogs=dialogs, dialog_timeout=wait)
                    self.assertEqual(run.exit_code, code)
                    if exit_ is None:
                        self.assertEqual([d.title for d in run.dialogs], [ERROR_TITLE])
                    else:
                        self.assertTrue(run.nodialog, run.dialogs)
                        self.assertEqual(len(case.records(editor, count=1)), 1)


if __name__ == "__main__":
    unittest.main()
