"""How the real Lumbra.exe settles the editor's path: the configured path and
its usability test, the file association in the registry, the open-file
dialog, the error box, and when the dialog's library is loaded."""
import calendar
import os
import unittest
from unittest import mock

import harness
from harness import DIALOG_TITLE, ERROR_TITLE, REPORT_TITLE, cp932, error_text, report_pattern
from harness import run_launcher
from harness import settings_bytes

COVERS = ("src/locate/", "src/run/", "src/burst/", "src/launch/", "src/common/", "src/platform/")  # what tools/test.sh --quick runs this module for


def traced_run(case, args=b"", extra_env=None, **kw):
    """Runs the launcher with Wine's loader trace on; gives (run, the trace
    lines of the launcher's own process).

    The trace is written by each Wine process to the Unix standard error it
    inherited; the launcher inherits the starter's, which run_launcher
    collects through run_wine and drops, so run_wine is wrapped here to keep
    that output. +pid heads each line with the process id, which is the
    Windows process id that the starter reports, so lines of the dialog
    driver or of the started editor are told apart."""
    outputs = []
    real_run_wine = harness.run_wine

    def keeping_output(args_, **kw):
        code, output = real_run_wine(args_, **kw)
        outputs.append(output)
        return code, output

    env = dict(extra_env or {}, WINEDEBUG="+pid,+loaddll")
    with mock.patch.object(harness, "run_wine", keeping_output):
        run = run_launcher(case, args, extra_env=env, **kw)
    head = b"%04x:" % run.pid
    lines = [
        line
        for output in outputs
        for line in output.splitlines()
        if line.startswith(head) and b":trace:loaddll:" in line
    ]
    return run, lines


def loaded(lines, dll, event=b" Loaded L"):
    """The trace lines of loads (or, with event=b" Unloaded module L", of
    unloads) of DLLs named `dll`, letter case folded."""
    name = dll.lower().encode()
    return [line for line in lines if event in line and b"\\" + name + b'"' in line.lower()]


class RegistryPathTest(harness.WineTestCase):
    """The association's command line is cut after its first "gvim.exe" and
    freed of double quotes; that path is started without a dialog and
    stored."""

    CASES = [
        # (what, value with {} for the case folder, type, where the editor
        # lies relative to the case folder = the trimmed path)
        ("quoted path, quoted %1", '"{}\\vim\\gvim.exe" "%1"', "REG_SZ", "vim/gvim.exe"),
        ("unquoted path, quoted %1", '{}\\vim\\gvim.exe "%1"', "REG_SZ", "vim/gvim.exe"),
        ("capitals kept", '"{}\\VIM\\GVIM.EXE" "%1"', "REG_SZ", "VIM/GVIM.EXE"),
        ("quotes inside the path", '{}\\"Program Files"\\Vim\\gvim.exe "%1"', "REG_SZ",
         "Program Files/Vim/gvim.exe"),
        ("cut after the first match", '"{}\\gvim.exe files\\gvim.exe" "%1"', "REG_SZ", "gvim.exe"),
        ("REG_EXPAND_SZ taken as stored", '"{}\\vim\\gvim.exe" "%1"', "REG_EXPAND_SZ", "vim/gvim.exe"),
        # As the installer may write it: LUMBRA_CASE names the case folder,
        # and the path started and stored is the expanded one.
        ("REG_EXPAND_SZ with a variable", '"%LUMBRA_CASE%\\vim\\gvim.exe" "%1"', "REG_EXPAND_SZ",
         "vim/gvim.exe"),
    ]

    def test_trimmed_path_is_started_and_stored(self):
        for what, value, type_, rel in self.CASES:
            with self.subTest(what):
                case = self.new_case()
                editor = case.install_standin(rel)
                # Were the value cut after its last "gvim.exe", or not cut,
                # this one would start in the "first match" case.
                whole = case.install_standin("gvim.exe files/gvim.exe")
                case.configure(case.path("gone/gvim.exe"))
                root = case.win(case.root).decode("cp932")
                case.set_association(value.format(root), type_)

                run = run_launcher(case, b"a.txt", dialogs=["none"], dialog_timeout=1,
                                   extra_env={"LUMBRA_CASE": root})
                self.assertEqual(run.exit_code, 0)
                self.assertTrue(run.nodialog)
                [record] = case.records(editor, count=1)
                self.assertEqual(record.program, b'"' + case.win(editor) + b'"')
                self.assertEqual(record.parameters, b'--remote-tab-silent  "a.txt"')
                self.assertEqual(case.records(whole), [])
                self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

    def test_first_run_finds_the_installers_association(self):
        # A clean install: no settings file, the association as the editor's
        # installer writes it.
        case = self.new_case()
        editor = case.install_standin("Vim/vim91/gvim.exe")
        case.set_association(harness.association_for(editor))
        self.assertFalse(case.ini.exists())

        run = run_launcher(case, b"readme.txt", dialogs=["none"], dialog_timeout=1)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog)
        [record] = case.records(editor, count=1)
        self.assertEqual(record.command_line,
                         b'"' + case.win(editor) + b'" --remote-tab-silent  "readme.txt"')
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))


class UnusableRegistryPathTest(harness.WineTestCase):
    """Association values that give no usable path: the dialog follows, and
    after it the error box; the run ends with exit code 1 and the settings
    keep the configured path."""

    def test_value_without_gvim_exe_or_with_a_variable(self):
        cases = [
            # (what, value with {} for the editor's folder, type)
            ("vim.exe: the whole value is tried", '"{}\\vim.exe" "%1"', "REG_SZ"),
            # The variables are expanded (LUMBRA_EDITOR_DIR names the
            # stand-ins' folder); one that the environment lacks stays as
            # written, and the path fails.
            ("REG_EXPAND_SZ variable not set", '"%LUMBRA_NOT_SET%\\gvim.exe" "%1"',
             "REG_EXPAND_SZ"),
        ]
        for what, value, type_ in cases:
            with self.subTest(what):
                case = self.new_case()
                vim = case.install_standin("vim/vim.exe")
                gvim = case.install_standin("vim/gvim.exe")
                folder = case.win(vim.parent).decode("cp932")
                case.set_association(value.format(folder), type_)
                configured = case.configure(case.win("gone/gvim.exe"))

                run = run_launcher(case, b"a.txt", dialogs=["cancel", "ok"], dialog_timeout=5,
                                   extra_env={"LUMBRA_EDITOR_DIR": folder})
                self.assertEqual(run.exit_code, 1)
                self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE, ERROR_TITLE])
                self.assertEqual(run.dialogs[1].text, error_text(b""))
                self.assertEqual(case.records(vim, settle=harness.SETTLE_SHORT), [])
                self.assertEqual(case.records(gvim), [])
                self.assertEqual(case.read(case.ini), settings_bytes(configured))

    def test_dword_value_ends_with_the_error_report(self):
        case = self.new_case()
        configured = case.win("gone/gvim.exe")
        case.configure(configured)
        case.set_association(1, "REG_DWORD")

        run = run_launcher(case, b"a.txt", dialogs=["ok"], dialog_timeout=5)
        self.assertEqual(run.exit_code, 1)
        # The report is the only window: no open-file dialog came before it.
        [report] = run.dialogs
        self.assertEqual(report.title, REPORT_TITLE)
        self.assertRegex(report.text,
                         report_pattern("ERegistryException", cp932("'' のデータ型が不正です.")))
        self.assertEqual(case.read(case.ini), settings_bytes(configured))


class ConfiguredPathTest(harness.WineTestCase):
    """Which configured paths are usable. A usable one is kept as written
    and the registry is not read; an unusable one gives way to the registry,
    whose editor then starts and is stored."""

    def test_usability_of_the_configured_path(self):
        year_1975 = calendar.timegm((1975, 6, 1, 12, 0, 0))

        def dated_1975(path):
            os.utime(path, (year_1975, year_1975))

        cases = [
            # (what, where a stand-in lies (None: a folder lies at the
            #  configured path), a change to it, the configured path relative
            #  to the case folder, usable, whether that stand-in starts)
            ("a directory named gvim.exe", None, None, "vim\\gvim.exe", False, False),
            ("a file without gvim.exe in its path", "vim/notepad.exe", None, "vim\\notepad.exe",
             False, False),
            # The file's time plays no part, though no MS-DOS date holds it.
            ("dated 1975", "vim/gvim.exe", dated_1975, "vim\\gvim.exe", True, True),
            ("a file in a folder named gvim.exe.d", "gvim.exe.d/other.exe", None,
             "gvim.exe.d\\other.exe", True, True),
            ("capitals", "VIM/GVIM.EXE", None, "VIM\\GVIM.EXE", True, True),
            # The search finds vim\gvim.exe, but the text lacks "gvim.exe".
            ("? in the name", "vim/gvim.exe", None, "vim\\gv?m.exe", False, False),
            # The search finds vim\gvim.exe and the text has "gvim.exe": usable,
            # and handed to ShellExecuteExA as written. Wine's takes the name
            # literally, finds no such file, starts nothing and says so in a
            # box of its own; the run ends with exit code 1.
            ("* before the name", "vim/gvim.exe", None, "vim\\*gvim.exe", True, False),
            ("* after the name", "vim/gvim.exe", None, "vim\\gvim.exe*", True, False),
        ]
        for what, standin, change, rel, usable, starts in cases:
            with self.subTest(what):
                case = self.new_case()
                configured = case.win(case.root) + b"\\" + rel.encode()
                if standin is None:
                    case.path(rel.replace("\\", "/")).mkdir(parents=True)
                else:
                    standin = case.install_standin(standin)
                    if change:
                        change(standin)
                registry = case.install_standin("registry/gvim.exe")
                case.set_association(harness.association_for(registry))
                case.configure(configured)

                failed = usable and not starts
                run = run_launcher(case, b"a.txt", dialogs=["ok" if failed else "none"],
                                   dialog_timeout=5 if failed else 1)
                self.assertEqual(run.exit_code, 1 if failed else 0)
                if failed:
                    [box] = run.dialogs
                    self.assertEqual((box.pid, box.title), (run.pid, ERROR_TITLE))
                    self.assertNotIn("場所が特定できません", box.wide_text)
                else:
                    self.assertTrue(run.nodialog)
                if usable:
                    self.assertEqual(case.read(case.ini), settings_bytes(configured))
                    self.assertEqual(case.records(registry, settle=harness.SETTLE_SHORT), [])
                else:
                    self.assertEqual(case.read(case.ini), settings_bytes(case.win(registry)))
                    self.assertEqual(len(case.records(registry, count=1)), 1)
                if standin is not None:
                    records = case.records(standin, count=1 if starts else None,
                                           settle=0.0 if starts else harness.SETTLE_SHORT)
                    self.assertEqual([r.program for r in records],
                                     [b'"' + configured + b'"'] if starts else [])


class DialogTest(harness.WineTestCase):
    """The open-file dialog, when neither the settings nor the registry give
    a usable path."""

    def test_chosen_editor_is_started_and_used_directly_next_time(self):
        case = self.new_case()
        editor = case.install_standin("picked/gvim.exe")
        case.configure(case.path("gone/gvim.exe"))

        run = run_launcher(case, b"a.txt", dialogs=[("file", case.win(editor))], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        [dialog] = run.dialogs
        self.assertEqual(dialog.title, DIALOG_TITLE)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

        # Next run: the stored path, neither the registry nor the dialog.
        decoy = case.install_standin("registry/gvim.exe")
        case.set_association(harness.association_for(decoy))
        run = run_launcher(case, b"b.txt", dialogs=["none"], dialog_timeout=1)
        self.assertTrue(run.nodialog)
        self.assertEqual(len(case.records(editor, count=2)), 2)
        self.assertEqual(case.records(decoy), [])
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

    def test_no_usable_choice_ends_with_the_error_box(self):
        for what in ("cancelled", "a file that does not exist"):
            with self.subTest(what):
                case = self.new_case()
                configured = case.configure(case.win("old/gvim.exe"), extra=b"debug=1\r\n")
                if what == "cancelled":
                    answer, rejected = "cancel", b""
                else:
                    rejected = case.win("nowhere/gvim.exe")
                    answer = ("file", rejected)

                run = run_launcher(case, b"a.txt", dialogs=[answer, "ok"], dialog_timeout=5)
                self.assertEqual(run.exit_code, 1)
                self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE, ERROR_TITLE])
                box = run.dialogs[1]
                self.assertEqual(box.text, error_text(rejected))
                self.assertTrue(box.closed)
                # The configured path stays: the run found nothing better.
                self.assertEqual(case.read(case.ini), settings_bytes(configured, b"debug=1\r\n"))
                # The run ended after the box: no line of the editor's start.
                self.assertEqual(case.read(case.log).splitlines()[2:],
                                 [cp932("exeが見つからない"), cp932("レジストリが見つからない")])

    def test_preset_name_in_the_configured_folder(self):
        # Confirming the dialog untouched gives its preset name "gvim.exe" in
        # its starting folder, the folder of the configured path. (The
        # driver's record of the file-name field is empty under Wine: it
        # reads another process's edit control with GetWindowTextA, which
        # does not ask the control for its text.)
        case = self.new_case()
        editor = case.install_standin("start/gvim.exe")
        case.configure(case.path("start/editor-removed.exe"))

        run = run_launcher(case, b"a.txt", dialogs=["ok"], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        [dialog] = run.dialogs
        self.assertEqual(dialog.title, DIALOG_TITLE)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

    def test_starting_folder_stays_the_configured_one_after_the_registry(self):
        # The dialog resolves a bare name against the folder it shows.
        case = self.new_case()
        editor = case.install_standin("start/gvim.exe")
        case.install_standin("registry/vim.exe")
        # A dialog started in the registry's folder would pick this one.
        case.install_standin("registry/gvim.exe")
        case.set_association(harness.association_for(case.path("registry/vim.exe")))
        case.configure(case.path("start/editor-removed.exe"))

        run = run_launcher(case, b"a.txt", dialogs=[("file", b"gvim.exe")], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.assertEqual(case.read(case.ini), settings_bytes(case.win(editor)))

    def test_empty_configured_value_lets_the_system_choose_the_folder(self):
        # Given no folder, Wine's dialog opens in the folder last visited by
        # a dialog of Lumbra.exe (its LastVisitedMRU): a first run sets it.
        first = self.new_case()
        visited = first.install_standin("visited/gvim.exe")
        first.configure(first.path("visited/editor-removed.exe"))
        run_launcher(first, b"a.txt", dialogs=[("file", b"gvim.exe")], dialog_timeout=5)
        self.assertEqual(len(first.records(visited, count=1)), 1)

        case = self.new_case()
        case.install_standin("work/gvim.exe")
        case.install_standin("app/gvim.exe")
        case.write(case.ini, b"[Initialize]\r\ngvim_fullpath=\r\n")
        run = run_launcher(case, b"a.txt", cwd=case.path("work"),
                           dialogs=[("file", b"gvim.exe")], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(first.records(visited, count=2)), 2)
        self.assertEqual(case.read(case.ini), settings_bytes(first.win(visited)))
        self.assertEqual(list(case.root.rglob("*.calls")), [])

    def test_relative_argument_keeps_the_launchers_current_directory(self):
        # The dialog must not move the launcher's current directory: the
        # editor starts in it and reads "notes.txt" there. Wine's dialog
        # otherwise moves it to the folder it shows or the chosen file's.
        case = self.new_case()
        editor = case.install_standin("picked/gvim.exe")
        case.path("start").mkdir()
        case.configure(case.path("start/editor-removed.exe"))
        work = case.path("work")
        work.mkdir()

        run = run_launcher(case, b"notes.txt", cwd=work,
                           dialogs=[("file", case.win(editor))], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        [record] = case.records(editor, count=1)
        self.assertEqual(record.parameters, b'--remote-tab-silent  "notes.txt"')
        self.assertEqual(record.cwd, case.win(work))


class DialogLibraryTest(harness.WineTestCase):
    """comdlg32.dll is loaded only for the dialog, and then the system's.

    Observable: Wine's loader trace (WINEDEBUG=+pid,+loaddll), one line per
    module a process loads, headed by the process id. It is trustworthy
    here because the same trace of the same process shows the launcher's own
    image and its imports (a trace that did not reach us fails the check on
    Lumbra.exe), and the dialog's run shows comdlg32 in it."""

    def check_trace_reached_us(self, lines):
        self.assertTrue(loaded(lines, "lumbra.exe"), lines)
        self.assertTrue(loaded(lines, "shell32.dll"), lines)

    def test_usual_runs_do_not_load_it(self):
        cases = [("configured path", False), ("registry path", True)]
        for what, from_registry in cases:
            with self.subTest(what):
                case = self.new_case()
                editor = case.install_standin()
                if from_registry:
                    case.set_association(harness.association_for(editor))
                else:
                    case.configure(editor)
                run, lines = traced_run(case, b"a.txt")
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(len(case.records(editor, count=1)), 1)
                self.check_trace_reached_us(lines)
                self.assertEqual(loaded(lines, "comdlg32.dll"), [])

    def test_dialog_run_loads_the_systems_not_a_planted_one(self):
        case = self.new_case()
        marker, env = case.plant_dll("comdlg32.dll")
        editor = case.install_standin("picked/gvim.exe")
        case.configure(case.path("gone/gvim.exe"))
        run, lines = traced_run(case, b"a.txt", extra_env=env,
                                dialogs=[("file", case.win(editor))], dialog_timeout=5)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE])
        self.assertEqual(len(case.records(editor, count=1)), 1)
        self.check_trace_reached_us(lines)
        self.assertFalse(marker.exists(), "the launcher loaded the planted comdlg32.dll")
        [line] = loaded(lines, "comdlg32.dll")
        # From the system directory, as Wine's own (builtin) DLL.
        self.assertRegex(line.lower(),
                         rb'l"c:\\\\windows\\\\(system32|syswow64)\\\\comdlg32\.dll" .*: builtin')
        # And released once the dialog is done.
        self.assertEqual(len(loaded(lines, "comdlg32.dll", b" Unloaded module L")), 1)


if __name__ == "__main__":
    unittest.main()
