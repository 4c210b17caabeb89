"""Runs the real Lumbra.exe under Wine for end-to-end tests.

Everything here is Python 3 standard library and unittest. Byte strings are
what the launcher sees (code page 932); write expected texts as str and encode
them with cp932(), so the bytes are pinned apart from the C++ source.

Environment (started lazily on first use, once per process, stopped at exit)
    tools/wine_setup.py's Session, which the Wine benchmark and tools/run.sh
    use too: a private 64-bit WINEPREFIX under ROOT (env LUMBRA_WINE_ROOT,
    default build/wine in the repo), made once with `wineboot -i` and reused;
    a private Xvfb on a free display (never the caller's $DISPLAY); a
    persistent wineserver; LANG=ja_JP.UTF-8, WINEDEBUG=-all (wine_setup.ENV);
    keeper.exe, which keeps Wine's desktop process up from the start to the
    end (without it, it ends a second after the last program and starts
    again with the next).
    One test run at a time per ROOT (a lock file). The first start checks
    that GetACP() is 932 and fails clearly when the locale is missing.
    With LUMBRA_WINE_TEMPLATE set (run.py's workers), the prefix is a clone
    of that prefix instead (wine_setup.clone_prefix), made when the
    environment starts.
    environment()          -> Environment (starts it); stop() stops it.
        env.prefix, env.display: the prefix's Path and the display (":N").
        env.require(name): makes the feature `name` once per environment
        (see "Features").
    wine_env(extra=None, code_page=932) -> the env dict used for every wine
                              call (it holds no STANDIN_* variables unless
                              `extra` adds them; code_page 932 or 1252 sets
                              LANG from wine_setup.LANGS).
    run_wine(args, timeout=60, extra_env=None, code_page=932)
                           -> (exit code, output bytes) (args[0] a Unix path
                              of an .exe, or a Wine program name such as
                              "reg").

Paths
    REPO, ROOT, LUMBRA_EXE (build/win32/Lumbra.exe), helper(name, bits=32)
    (build/win32|win64/testhelpers/<name>.exe; a name with an ending as it
    is, such as "planted.dll").
    win_path(path) -> bytes: the Windows path (Z:\\...) of a Unix path, in CP932
    (UnicodeEncodeError for a name that code page 932 lacks);
    win_path_wide(path) -> str: the same for wide calls, any name.
    cp932(text) -> bytes.

What the launcher shows and writes
    REMOTE_TAB (b"--remote-tab-silent ", the head of the editor's parameters
    unless -d), DIALOG_TITLE (the open-file dialog's), ERROR_TITLE and
    error_text(rejected_bytes) (the error box's), REPORT_TITLE and
    report_pattern(kind, message_bytes, module=b"Lumbra.exe") (the error
    report's title, and a compiled pattern of its whole text).
    settings_bytes(editor, extra=b"") -> bytes: a settings file in the
    system's written form, [Initialize] / gvim_fullpath=<editor> (a Path or
    raw bytes), CR LF, then `extra`.
    SETTLE (1.5 s) / SETTLE_SHORT (0.3 s): how long a check that no start
    came waits first.

Cases: a fresh folder per test under ROOT/cases (emptied when the
environment starts; run.py removes the folders of a test that passed and
keeps those of one that failed, for a look at what it left)
    case = new_case(test, launcher_name="Lumbra.exe", folder="app")
        Copies Lumbra.exe to <case>/<folder>/<launcher_name> (folder may be
        "" or contain dots). test.addCleanup undoes what the case changed
        (chattr -i, association key, stand-in windows, held files, and the
        open-file dialog's memory of its last folder, DIALOG_MEMORY_KEY,
        once the dialog driver ran or a run was ended), so that no case
        sees what another left. The keys go in one `wine regedit` import
        (reg_delete_keys).
    case.root / case.app_dir / case.launcher           Unix Paths
    case.path(rel) -> Path (relative to case.root)
    case.win(path_or_rel) -> bytes (Windows path); case.win_wide(...) -> str
    case.ini / case.log                                Paths beside the launcher
                                                       (name with .ini/.log)
    case.install_standin(rel="vim/gvim.exe", bits=32, server=None) -> Path (a
        copy of the stand-in editor; it records each start in <exe>.calls).
        server=seconds puts it in editor mode (see "An editor with gvim's
        single-server protocol" below) with that start-up time;
        server="never" makes each editor process a would-be server that
        never gets ready; further keywords (busy_ms_per_file, drop,
        answers) go to set_editor_mode. exit=(code, ms): each start records
        itself, then ends with that exit code after that many milliseconds.
    case.install_helper(name, rel, bits=32) -> Path (a copy of a helper)
    case.configure(editor=None, extra=b"")  writes the settings file,
        settings_bytes(editor, extra); editor may be a Path or raw bytes;
        default: install_standin().
    earlier = case.earlier_log(data or None)  a log as an earlier run left
        it, with an old time (None: no log); after the run,
        WineTestCase.assertLogUntouched(earlier) checks that it kept its
        bytes and time (or that none was written).
    case.hold_open(path)  holder.exe holds the file open with share mode 0
        until the case ends (a write then fails with error 32).
    case.hold_mapping(name, content, own_at=())  holder.exe makes the named
        shared memory, holding `content` with its own process id and
        creation time at each offset of `own_at`, until the case ends.
    case.hold_reserved(name, size, content=b"")  holder.exe makes it of
        `size` bytes with SEC_RESERVE: only the pages that `content` lies in
        are committed (holding it), the rest reserved, until the case ends.
    marker, extra_env = case.plant_dll("PSAPI.dll")  planted.dll under that
        name beside the launcher, with a WINEDLLOVERRIDES that makes Wine
        prefer it; a control run of loader.exe has shown that a load by bare
        name takes it. `marker` exists once a process has loaded it.
    case.write(path, data)  (str data is encoded cp932); case.read(path) ->
        bytes or None.
    case.records(exe, count=None, timeout=5.0, settle=0.0) -> [Record]
        what the stand-in at `exe` recorded; with `count`, waits until that
        many records are there (fails on timeout); `settle` waits that long
        first (to show that no start came). Record fields: command_line,
        program (first word as written), parameters (after the program word
        and the one space ShellExecuteEx puts after it; b"" for a bare start),
        cwd (bytes), pid, wide_command_line (str: GetCommandLineW),
        wide_parameters (str, split off as parameters is).
    case.clear_records(exe)  forgets what the stand-in at `exe` recorded.
    case.start(exe, args=(), extra_env=None, cwd=None) -> Popen: `wine exe
        args...` alongside, in the folder cwd (a Path), not waited for (a
        bare editor, say); ended in cleanup.
    case.make_immutable(path)  chattr +i (undone in cleanup).
    case.set_association(value, type="REG_SZ", verb="open") /
    case.clear_association()
        the default value of HKCR\\Applications\\gvim.exe\\shell\\<verb>\\command
        (GVIM_VERB_KEY % verb; verb "open" or "edit"; value str or cp932
        bytes; type REG_SZ, REG_EXPAND_SZ (stored as given, %VAR% and all)
        or REG_DWORD). HKCR\\Applications\\gvim.exe, both keys with it, is
        deleted again in cleanup, and when the environment starts, so each
        test begins without them.
        association_for(exe) -> str: '"Z:\\...\\gvim.exe" "%1"'.
    reg_add(key, name, type, data) / reg_delete(key, name=None): `wine reg`
        (name None = the default value; data str, bytes (cp932) or int).
    reg_query(key, name=None) -> (type, data str) or None.

Running the launcher
    run = run_launcher(case, args=b"", command_line=None, cwd=None,
                       timeout=15, dialogs=None, dialog_timeout=10,
                       launcher=None, extra_env=None, code_page=932)
        Starts the launcher through starter.exe with the exact command line
        b'"<win launcher>"' + (b" " + args if args). command_line replaces it
        whole, of any length the system takes (the starter reads it from a
        file). Bytes start it with CreateProcessA; str (args or
        command_line) with CreateProcessW and exactly that UTF-16 command
        line. cwd: Path or Windows bytes (default: the launcher's folder).
        code_page: the ANSI code page of the launcher and the dialog driver,
        932 or 1252 (wine_setup.LANGS; Wine takes it per process from LANG,
        under the one wineserver).
        dialogs: a plan run by dlgdriver.exe alongside, one step per expected
        dialog, in order: "ok", "cancel", "none" (no dialog must come within
        dialog_timeout) or ("file", name) (types the name into the
        open-file dialog and confirms: bytes with SetWindowTextA, str as
        UTF-16 with a wide WM_SETTEXT).
        A run that does not end within `timeout` raises LauncherHung (an
        AssertionError naming the windows it had open, an unanswered
        message box's title and text among them); the starter ends it.
    run.exit_code, run.pid, run.dialogs -> [Dialog], run.nodialog (True when a
        "none" step saw none), run.driver (raw driver lines).
    Dialog fields: hwnd, pid, title, text (bytes of control 0xFFFF, as
        GetWindowTextA gives them in the driver's code page), wide_title,
        wide_text (str, read with a wide WM_GETTEXT: the UTF-16 texts under
        either code page), children [Child(hwnd, id, cls, text, wide_text,
        icon)], answer, closed; dialog.control_text(id) -> bytes or None;
        dialog.icons -> the system icon each icon control shows ("hand" is
        the stop sign; read from the screen, see dlgdriver.c). Another
        process's edit control gives its text only to WM_GETTEXT: its text
        is b"" and its wide_text the text (the open-file dialog's file-name
        field is the Edit with id 0x47C, inside a ComboBoxEx32 of that id).

Several runs at once
    runs = run_launchers(case, [args, ...], cwd=None, timeout=15,
                         launcher=None, extra_env=None, code_page=932,
                         kill_holder=None) -> [Run]
        One starter.exe starts a run per argument string (bytes:
        CreateProcessA, str: CreateProcessW) in a tight loop (within milliseconds, as a file manager starts one
        process per selected file; any number of them), then waits for all of them. A run that
        does not end within `timeout` raises LauncherHung naming each such
        run ("run <i> of the launcher ...") with its open windows.
        cwd and launcher: one for every run, or a list of one per run (runs
        of two copies of the launcher, or from two folders, in one burst).
        kill_holder=ms: the starter ends the run that hands the files over
        (the latest started run that is the parent of a gvim.exe in the
        process list: under Wine a process's Unix parent is init, so the
        parent is read from the system's process list) once `ms` have
        passed since the first start and a run has started a gvim.exe; that
        Run has exit_code KILLED and killed_at (ms since the first start),
        the others killed_at None.
    dialogs = answer_dialogs(case, plan, pid=None, timeout=10) -> [Dialog]
        Runs dlgdriver.exe on its own: answers, by `plan` (as run_launcher's
        dialogs), the dialogs that the process `pid` (any process when None)
        has open or opens within `timeout` seconds; for a run started in a
        thread whose dialog a test looks at first and answers later.

An editor with gvim's single-server protocol (install_standin(server=...))
    A start with --remote-tab-silent that finds a running editor (a server
    registered by a stand-in at the same path; the first registered) hands it
    the files after the option and ends; one that finds none becomes an editor
    itself. -d anywhere, other arguments, or none at all: always a new editor
    (as gvim). A new editor holds its start files at once, waits its start-up
    time without pumping messages (WaitForInputIdle waits), makes its hidden
    server window (class "VIM_MESSAGES", untitled) and waits for input
    SERVER_NAMED_AFTER seconds (WaitForInputIdle returns), then registers
    (the server window is titled with its server name and becomes
    findable), then shows its main window (class "Vim", "<first file's
    name> - GVIM" or "[No Name] - GVIM", a visible top-level window the
    launcher's scan takes for the editor's) and pumps messages, holding each
    file handed to it. A client hands the files over as written, with its
    own folder, against which the editor makes them full; a new editor makes
    its start files full against its own: the editor holds them by their
    full names, as gvim's buffers are named. This is the order the real gvim shows here in most
    starts (server named, then main window); it may be ready for input
    before its server is named, which the stand-in makes the rule, the case
    a launcher's wait must not be fooled by. In window mode a window whose
    title holds " - GVIM" is of class "Vim", the others of "StandinWindow".
    There is no lock: starts that come at once race as gvim's do. Each
    process records to its own file (<exe>.editor.<pid>.<tick>).
    Its server window answers gvim's server questions (see "The server's
    questions" below) from the files it holds: each by its full name,
    without regard to case. Its busy time (set_editor_mode's
    busy_ms_per_file, 0 by default): once its server is named it is busy
    with its start files, and with each hand-over from the moment it comes
    (its files held then), for that long a file; meanwhile its state is
    "S" and it answers questions; at the end it titles its main window for
    the hand-over's first file. A hand-over that comes while it is busy
    waits its turn (state "mS"; its files held once it is carried out), as
    in gvim 9.2, or with drop=True is lost and recorded as dropped, as in
    gvim 9.0. answers=False: the server window answers no expression (an
    old build, another editor), and hand-overs still work.
    case.editors(exe) -> [Editor]: pid, role ("tab", "diff", "bare",
        "files"), files (str, in the order held, as the clients wrote
        them), server (the main window's hwnd once registered, else None),
        ended, dropped (str: the files lost in drop mode), tablasts, keys
        ([Keys(taken, data)]: each keys message its server window was sent,
        as it came, NUL and all; a launcher hands a running gvim of its own
        executable the files by keys), lists ([Listed(pid, data)]: each
        expression that set a list, and the process that sent it; the
        names of a hand-over by keys go so before the keys, which take the
        list). self.assertHandedByKeys(editor, [ByKeys(names, ...)]) checks
        both byte for byte; keys_names(editor, data) gives the names that
        keys handed.
    case.held(exe, files=(), timeout=10) -> {pid: [files]}; with `files`
        (str), waits until each is held by some editor (fails on timeout).
    case.servers(exe, count=None, timeout=10) -> [pid] of the editors that
        registered; with `count`, waits until that many have.
    case.stop_editors(exe)  tells every editor of `exe` to end (<exe>.quit)
        and waits; ends the ones left by pid (starter.exe -kill). Cleanup
        does it for every editor-mode stand-in of the case.
    set_editor_mode(exe, server, named_after=None, busy_ms_per_file=0,
                    drop=False, answers=True) / editor_records(exe): the
        same for a stand-in outside a case (the Wine benchmark's).

The server's questions (asker.exe; gvim's server window, class VIM_MESSAGES,
titled with the server name)
    ask(expr, server="GVIM", hwnd=None, timeout=5.0) -> Asked: asker.exe
        sends the server window WM_COPYDATA from a message-only window:
        dwData 20 (ENCODING) "utf-8", then 10 (EXPRESSION) with the
        expression (bytes).
        Asked fields: server (the hwnd found, None when no window of that
        class has exactly that title), sent [Sent(kind, ok, result, error)]
        (result: what the server returned; for the expression, what the
        asker's window returned for the answer, 1), copies [Copy(kind,
        sender, data)] that came back during the sends, data as received
        (NUL and all).
    ask_server(expr, server="GVIM", hwnd=None) -> (kind, bytes) or None: the
        answer, RESULT (11) or ERROR_RESULT (12), without its NUL; None when
        no server is found or it answers nothing.
    delivery_question(names) -> bytes: the launcher's question, for full
        names (str; none: the idle question): gvim answers a '1' per name
        it has a buffer of, else '0', then '|', then state('mS'): "" when
        idle, "m" while keys wait, "S" while it carries them out.
        TAB_QUESTION: execute('tablast'), answered "".
    The real gvim 9.0 answers as described (a test shows it); an idle gvim
    may give "S" for a moment (once in about 170 questions, 4 s after a
    hand-over): ask again.

Windows of a running stand-in, and the desktop
    w = case.start_windows(exe, [(title_bytes, state), ...], timeout=20,
                           crowd=None, hang=None, wait=True)
        starts the stand-in at `exe` in window mode (not recorded), waits
        until its windows exist (with wait=False, w.wait() does, so that
        several stand-ins make their windows at the same time). A window may be (title_bytes, state,
        class_name): when not given, class "Vim" (gvim's main window's) for
        a title that holds b" - GVIM", else "StandinWindow"; SERVER_CLASS
        ("VIM_MESSAGES") for one like gvim's server window. state: True or "shown" (or "normal"),
        False or "hidden", "maximized", "minimized", "maxmin" (maximised,
        then minimised). crowd=(count, title_bytes) adds `count` hidden
        windows titled b"<title> <n>" (untitled for b""). hang="now": the
        windows' thread stops pumping messages once they are made (as an
        editor busy in a long command); hang="later": when w.hang() is
        called. A hung stand-in still ends on w.stop(). w.pid, w.hwnds
        (ints, in order), w.events() -> [Event(counter, hwnd, name, value)]
        sorted in time (showwindow, activate, activateapp, setfocus,
        posshow, poshide, zorder, size: value 0 restored, 1 minimised,
        2 maximised; none from a crowd), w.stop() (also in cleanup).
    probe(hwnds=(), code_page=932, show=None) -> Probe: acp, foreground (Window), top
        [Window] in z-order from the top, windows {hwnd: WindowState(exists,
        visible, iconic, zoomed, answers)} for the hwnds given (answers:
        its thread took a WM_NULL within 500 ms). Window fields: hwnd, pid,
        visible, iconic, title, zoomed (IsZoomed: maximised), cls (the
        class name's bytes). show=(hwnd, n): the probe calls ShowWindow(hwnd,
        n) on that window of another process first (SW_MAXIMIZE 3,
        SW_MINIMIZE 6, SW_RESTORE 9).

The real Windows gvims (tools/build_gvim.sh; the README's "The real editor")
    Two Vims from Debian's source packages, built with Make_ming.mak into
    build/gvim (about 45 s once, downloads included; then a part only when
    its tarball's hash or the recipe changes): "9.0" (9.0.1378, bookworm's;
    x86-64 and i686) and "9.2" (9.2.0858, unstable's; x86-64).
    GVIMS = wine_setup.GVIMS ({version: GvimBuild(version, folder, bits)}).
    build_gvim() runs the build once per process.
    @each_gvim on a test class: one class per version in its module, named
        <Class>_9_0 and <Class>_9_2 (the report names the version), each
        with GVIM_VERSION and gvim ({bits: Windows path}) set; the name of
        the class decorated holds the tuple of them (no tests of its own).
        Marks (run_alone, mostly_waits) on the class or its methods carry
        over. A test reads its version as self.GVIM_VERSION, its release
        (e.g. "9.2.0858") as gvim_release(version).
    case.install_gvim(bits=64, version=None) -> Path: installs gvim (the
        test's GVIM_VERSION when None, else 9.0) in the prefix as Vim's
        installer does (C:\Program Files\Vim\vim90 or vim92, Program
        Files (x86) for 32 bits, the runtime beside gvim.exe;
        wine_setup.install_gvim) and writes its path into
        HKCR\Applications\gvim.exe\shell\edit\command as '"<path>" "%1"'.
        Cleanup stops every gvim (stop_gvims) and deletes the key.
        gvim_paths(version) = {bits: Windows path}; GVIM = gvim_paths("9.0"),
        as before there were two.
    gvims() -> [Gvim(pid, server, window)] from the windows (probe): the
        server window is of class VIM_MESSAGES, untitled until its server is
        named (GVIM, then GVIM1, ...), the main window of class Vim (hwnd, or
        None while not made); a client gvim that hands files over has an
        untitled server window and no main window. editors(): the gvims
        with a named server or a main window.
    gvim_state(server="GVIM", timeout=10, code_page=932, version="9.0")
        -> dict or None:
        read from gvim itself by a client of `version` (wine_setup.gvim_state:
        --remote-send of a
        command that sources tools/gvim_state.vim, which writes JSON to a
        file; --remote-expr and --serverlist answer in a message box on
        Windows). Keys: pid, release (e.g. "9.2.0858"), server, hwnd
        (v:windowid, the main window), tabs
        ([[full path of each window's buffer]] per tab), tab (current, from
        1), windows ([path, &diff] of the current tab's), buffers (listed,
        in order), lines (theirs).
    stop_gvims(version=None): :qa! to every named server (by a client of
        `version`, else of any version installed), then kills what is left.
    Measured start-up here (25 starts): server named at 165-300 ms, main
    window at 319-495 ms, ready for input (WaitForInputIdle) at 186-580 ms;
    the server was named first in 22 of 25. gvim opens a --remote-tab file
    after its current tab and makes it current. It says each file's name
    and size as it opens it: with a few hundred long names it waits at
    "-- More --" before naming its server (a test can quiet it with a
    plugin in $VIM\vimfiles\plugin). Full paths longer than 260
    characters stay relative in its buffer names. Keys a client sends while
    gvim still opens its start files are lost (the second of two starts).
    The window manager: a class with NEEDS_REAL_EDITOR = True gets openbox
    on the display while it runs (wine_setup.start_window_manager); without
    one, Wine draws no frames and SetForegroundWindow alone un-maximises a
    maximised window. The other tests run without one, as before.

WineTestCase(unittest.TestCase): starts the environment in setUpClass, makes
    the features that the class names in `features` (and gvim's build and
    openbox when NEEDS_REAL_EDITOR);
    self.new_case(**kw) is new_case(self, **kw); assertLogUntouched(earlier).

Features: set-up that only some test classes need (an editor installed in
the prefix, a window manager on the display), made once per environment
on first need and kept for the classes after it
    @feature("name")
    def _make(env): ...     registers how to make it; it may return a
                            callable, called when the environment stops
    class T(WineTestCase):
        features = ("name",)

How run.py schedules (tests/wine/run.py runs classes side by side, each
worker with an environment of its own)
    @run_alone              on a test class or method: its tests run after the
                            others, on two workers of a machine otherwise
                            idle. Only for a test that times what it runs
                            against a bound, or whose result needs every run
                            of a burst to join within the launcher's wait:
                            every worker has a display and a wineserver of
                            its own, so a test that reads the window in
                            front or starts runs at once shares no desktop
                            with the others and runs beside them
    @mostly_waits           on a test class or method whose time is mostly a
                            wait that uses no machine (a dialog left up for
                            40 s): run.py runs it beside the tests that run
                            alone, on a worker they leave idle
    case_folders(test_id) -> [Path]: the case folders made for a test so far,
                            forgotten by the call (run.py removes them after
                            a test that passed, and names them after one that
                            failed)

Wine facts the tests rely on (measured here)
    ShellExecuteEx gives the started program the command line
    '"<program>" <parameters>', or '"<program>"' alone when no parameter
    string is passed: Record.parameters is then exactly what was passed.
    WritePrivateProfileStringA leaves a file untouched when the value is
    already there; when it changes one, it rewrites the whole file in its
    normal form (CR LF, blanks trimmed, blank lines dropped).
    Code page 1252 comes from LANG=C.UTF-8: under en_US.UTF-8, which is not
    generated here, the C library falls back to the C locale and Wine can
    reach no Unix file whose name is not ASCII (errors 3 and 267). The
    open-file dialog's own controls follow LANG: Japanese under 932,
    English under 1252. MessageBoxA with CP932 bytes under 1252 shows each
    byte decoded by 1252.
    A process's ANSI command line (GetCommandLineA) holds each character
    that the code page lacks as a look-alike or "?": under 932 "é" is "e",
    "¥" is "\\", "한" and "−" (U+2212) are "?"; under 1252 "日" is "?" and
    "－" (U+FF0D) and "−" are "-". A surrogate pair becomes "??", and
    WideCharToMultiByte with WC_NO_BEST_FIT_CHARS and the default "?" gives
    "??" for it too: the system converts code unit by code unit.
    ShowWindow(SW_SHOWNORMAL) from another process on a maximised window
    restores it at once (IsZoomed 0, a size 0 event), and within 300 ms it
    is maximised again by itself (size 2) under this Xvfb without a window
    manager; on a window minimised from maximised it gives size 2 at once.
    A test that a window stays maximised must look at the size events, not
    only at IsZoomed afterwards.
    An X server starts with the keyboard focus on PointerRoot: without a
    window manager, a Wine window mapped under the pointer (mid-screen) gets
    the X focus, and Wine activates it when that event reaches the window's
    thread. Under load this came after the launcher's foreground request,
    and a main window behind the first, shown without activation, ended in
    front (about one run of the raise tests in three beside the other
    workers). The session's RootFocus puts the focus on the root window, as
    Windows has it: a window shown without activation stays inactive.
    A window whose thread does not pump messages: GetWindowTextA,
    ShowWindowAsync and SetForegroundWindow from another process return at
    once (the asynchronous show changes nothing until the thread pumps
    again); ShowWindow blocks until it does.
    A gvim.exe that is not a program (text bytes, run bit or not):
    ShellExecuteA gives 11 (last error 193, ERROR_BAD_EXE_FORMAT) and shows
    nothing. ShellExecuteExA gives FALSE, hInstApp 11 and no process
    handle; unless SEE_MASK_FLAG_NO_UI is set it first shows a box of its
    own, class #32770 in the calling process, titled "エラー" under 932
    (its text a garbled string, U+D010 "q") or "Error" under 1252 ("Bad
    EXE format for " without the name), and returns only once the box is
    answered: a run_launcher plan must answer it ("ok"). With
    SEE_MASK_FLAG_NO_UI: no box, last error 193.
"""

import atexit
import collections
import fcntl
import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import wine_setup  # noqa: E402

ROOT = Path(os.environ.get("LUMBRA_WINE_ROOT", REPO / "build" / "wine")).resolve()
LUMBRA_EXE = REPO / "build" / "win32" / "Lumbra.exe"
GVIM_APPLICATION_KEY = "HKCR\\Applications\\gvim.exe"
GVIM_VERB_KEY = GVIM_APPLICATION_KEY + "\\shell\\%s\\command"  # % "open" or "edit"
GVIM_COMMAND_KEY = GVIM_VERB_KEY % "open"
# Where the system's open-file dialog remembers the folder it last showed
# for each program (LastVisitedMRU): a dialog without a folder of its own
# opens there.
DIALOG_MEMORY_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32"
HELPERS = ("standin", "starter", "dlgdriver", "probe", "holder", "loader", "planted.dll",
           "keeper", "asker", "shortcut")

HarnessError = wine_setup.SetupError


# The exit code of a process that starter.exe -kill ended.
KILLED = 259


class LauncherHung(AssertionError):
    """The launcher did not end in time."""


def cp932(text):
    return text.encode("cp932")


# What the launcher shows and writes, as the tests expect it.
REMOTE_TAB = b"--remote-tab-silent "  # the editor's parameters begin so, unless -d
DIALOG_TITLE = cp932("gvim.exe を指定して下さい")
ERROR_TITLE = cp932("エラー")
REPORT_TITLE = cp932("アプリケーション エラー")
# How long a check that nothing happened waits first: long enough for a start,
# had there been one, to be recorded (SETTLE), or for a start by a run that
# has ended (SETTLE_SHORT).
SETTLE = 1.5
SETTLE_SHORT = 0.3
DEBUG_ON = b"debug=1\r\n"  # the settings line that switches the log on
SERVER_CLASS = "VIM_MESSAGES"  # the class of gvim's hidden server window, titled with its name
# The longest command line a program is started with: 32,767 UTF-16 code
# units with the terminating zero.
LONGEST_LINE = 32766

win_path = wine_setup.win_path  # the Windows path of a Unix path, in CP932
win_path_wide = wine_setup.win_path_text  # the same as str, for wide calls
settings_bytes = wine_setup.settings_bytes


def error_text(rejected):
    """The error box's text for the rejected path (b"" after a cancelled dialog)."""
    return cp932("gvim.exeの場所が特定できませんでした。") + b"\r\n" + rejected + cp932(" は不正")


def report_pattern(kind, message, module=b"Lumbra.exe"):
    """The error report's text: the kind, the module, eight hex digits of the
    place, then the message."""
    return re.compile(
        re.escape(cp932(kind + "がモジュール ") + module + cp932(" の "))
        + rb"[0-9A-F]{8}"
        + re.escape(cp932(" で発生しました。") + b"\n" + message)
        + rb"\Z"
    )


def helper(name, bits=32):
    """A helper's build output; `name` without an ending is an exe."""
    return (REPO / "build" / ("win32" if bits == 32 else "win64") / "testhelpers"
            / (name if "." in name else name + ".exe"))


def missing_builds():
    """The build outputs the tests need and that are not there."""
    wanted = [LUMBRA_EXE] + [helper(n, b) for b in (32, 64) for n in HELPERS]
    return [p for p in wanted if not p.is_file()]


def hexa(data):
    return data.hex() if data else ""


def unhex(text):
    return bytes.fromhex(text)


def _wide(text):
    """The str of hex text of UTF-16LE bytes."""
    return unhex(text).decode("utf-16-le")


# ---------------------------------------------------------------- environment


TEMPLATE = os.environ.get("LUMBRA_WINE_TEMPLATE") or None
_FEATURES = {}


def feature(name):
    """Registers the function that makes the feature `name` (see the
    docstring's "Features")."""
    def register(make):
        _FEATURES[name] = make
        return make
    return register


def run_alone(test):
    """Marks a test class or a test method that run.py runs after the tests
    that run side by side, on two workers."""
    test.run_alone = True
    return test


def mostly_waits(test):
    """Marks a test class or a test method that mostly waits, using no
    machine: run.py runs it beside the tests that run alone."""
    test.mostly_waits = True
    return test


_case_folders = collections.defaultdict(list)


def case_folders(test_id):
    return _case_folders.pop(test_id, [])


class Environment:
    def __init__(self):
        self.session = wine_setup.Session(ROOT, template=TEMPLATE)
        self.lock = None
        self.started = False
        self.features = {}  # name: the callable that undoes it, or None
        self.keeper = None  # keeper.exe, which keeps the desktop process up

    @property
    def prefix(self):
        return self.session.prefix

    @property
    def display(self):
        return self.session.display

    def env(self, extra=None, code_page=932):
        return self.session.env(extra, code_page)

    def require(self, name):
        if name in self.features:
            return
        if name not in _FEATURES:
            raise HarnessError("no such harness feature: %r" % name)
        self.features[name] = _FEATURES[name](self)

    def start(self):
        if self.started:
            return
        missing = missing_builds()
        if missing:
            raise HarnessError(
                "build outputs missing (run tools/test.sh or the win32/win64 builds): "
                + ", ".join(str(p) for p in missing)
            )
        ROOT.mkdir(parents=True, exist_ok=True)
        # One harness at a time per root: the prefix and its server are shared.
        self.lock = open(ROOT / "harness.lock", "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print(
                "harness: another test run uses %s; waiting (set LUMBRA_WINE_ROOT to run "
                "beside it)" % ROOT,
                file=sys.stderr,
            )
            fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.started = True
        atexit.register(self.stop)
        self.session.start()
        shutil.rmtree(ROOT / "cases", ignore_errors=True)
        (ROOT / "cases").mkdir()
        # A run that was killed may have left the association or the
        # dialog's memory behind.
        reg_delete_keys([GVIM_APPLICATION_KEY, DIALOG_MEMORY_KEY])
        acp = probe().acp
        if acp != 932:
            raise HarnessError(
                "GetACP() is %s under LANG=ja_JP.UTF-8, not 932: the ja_JP.UTF-8 locale is "
                "missing (tools/bootstrap.sh generates it)" % acp
            )
        # Wine's desktop process ends a second after the last program and the
        # next one starts it again, in the middle of a case: every window made
        # while it starts waits for it (seconds, under load), and its start
        # gives the desktop window the focus. The keeper keeps the one
        # desktop process up, as the shell keeps a user's, until the server
        # is stopped.
        ready = ROOT / "keeper.ready"
        ready.unlink(missing_ok=True)
        self.keeper = subprocess.Popen(["wine", str(helper("keeper")), hexa(win_path(ready))],
                                       env=self.env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not ready.exists():
            if self.keeper.poll() is not None or time.monotonic() > deadline:
                raise HarnessError("keeper.exe did not start (exit %s)" % self.keeper.poll())
            time.sleep(0.05)

    def stop(self):
        if not self.started:
            return
        self.started = False
        for undo in reversed(list(self.features.values())):
            if undo is not None:
                try:
                    undo()
                except Exception as error:  # the session must stop all the same
                    print("harness: undoing a feature failed: %s" % error, file=sys.stderr)
        self.features.clear()
        self.session.stop()
        if self.keeper is not None:
            _wait_or_kill(self.keeper)  # the server's end ended it
            self.keeper = None
        if self.lock is not None:
            self.lock.close()
            self.lock = None


_ENV = Environment()


def environment():
    _ENV.start()
    return _ENV


def stop():
    _ENV.stop()


def _on_signal(number, frame):
    raise SystemExit(128 + number)


signal.signal(signal.SIGTERM, _on_signal)


def wine_env(extra=None, code_page=932):
    return environment().env(extra, code_page)


def run_wine(args, timeout=60, extra_env=None, code_page=932):
    """Runs `wine args...`; gives (exit code, output bytes)."""
    return wine_setup.quiet(["wine"] + [str(a) for a in args], wine_env(extra_env, code_page),
                            timeout)


# ------------------------------------------------------------------- registry


def _reg_data(data):
    if isinstance(data, bytes):
        return data.decode("cp932")
    return str(data)


def reg_add(key, name, type_, data):
    args = ["reg", "add", key]
    args += ["/ve"] if name is None else ["/v", name]
    args += ["/t", type_, "/d", _reg_data(data), "/f"]
    code, output = run_wine(args)
    if code != 0:
        raise HarnessError("wine reg add %s failed: %r" % (key, output))


def reg_query(key, name=None):
    """(type, data as str) of a value (name None = the default value), or
    None when it is not there."""
    args = ["reg", "query", key] + (["/ve"] if name is None else ["/v", name])
    code, output = run_wine(args)
    if code != 0:
        return None
    # `wine reg` writes in the console's code page: 932 (the default value's
    # name shows as "(既定)").
    for line in output.decode("cp932", "replace").splitlines():
        match = re.match(r"\s+(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$", line)
        if match:
            return match.group(2), match.group(3)
    return None


def reg_delete(key, name=None):
    args = ["reg", "delete", key]
    if name is not None:
        args += ["/v", name]
    run_wine(args + ["/f"])  # a key that is not there is fine


HIVES = {"HKCR": "HKEY_CLASSES_ROOT", "HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}


def reg_delete_keys(keys):
    """Deletes the keys (those that are there) with their subkeys, in one
    `wine regedit` import: one Wine start for them all."""
    lines = ["REGEDIT4", ""]
    for key in keys:
        hive, _, rest = key.partition("\\")
        lines += ["[-%s\\%s]" % (HIVES.get(hive, hive), rest), ""]
    script = ROOT / ("delete-%d.reg" % os.getpid())
    script.write_bytes("\r\n".join(lines).encode("cp932"))
    code, output = run_wine(["regedit", "/S", win_path(script).decode("cp932")])
    script.unlink(missing_ok=True)
    if code != 0:
        raise HarnessError("wine regedit could not delete %s: %r" % (", ".join(keys), output))


def association_for(exe):
    return '"%s" "%%1"' % win_path(exe).decode("cp932")


# ----------------------------------------------------------------- the probe


Window = collections.namedtuple("Window", "hwnd pid visible iconic title zoomed cls")
WindowState = collections.namedtuple("WindowState", "exists visible iconic zoomed answers")
Probe = collections.namedtuple("Probe", "acp foreground top windows")


def _fields(line):
    return dict(part.split("=", 1) for part in line.split()[1:] if "=" in part)


def probe(hwnds=(), code_page=932, show=None):
    """show=(hwnd, SW_ number): ShowWindow on that window first."""
    out = ROOT / ("probe-%d.txt" % os.getpid())
    out.unlink(missing_ok=True)
    shown = ["-show", "%x" % show[0], str(show[1])] if show else []
    code, output = run_wine(
        [helper("probe"), "-o", hexa(win_path(out))] + shown + ["%x" % h for h in hwnds],
        timeout=30, code_page=code_page,
    )
    if not out.exists():
        raise HarnessError("probe.exe gave no report (%d): %r" % (code, output))
    acp, foreground, top, windows = None, None, [], {}
    for line in out.read_text().splitlines():
        if line.startswith("acp="):
            acp = int(line[4:])
            continue
        f = _fields(line)
        flags = {k: f.get(k) == "1" for k in ("exists", "visible", "iconic", "zoomed", "answers")}
        if line.startswith(("foreground", "top")):
            window = Window(int(f["hwnd"], 16), int(f["pid"]), flags["visible"], flags["iconic"],
                            unhex(f["title"]), flags["zoomed"], unhex(f.get("class", "")))
            if line.startswith("foreground"):
                foreground = window
            else:
                top.append(window)
        elif line.startswith("window"):
            windows[int(f["hwnd"], 16)] = WindowState(*(flags[k] for k in WindowState._fields))
    out.unlink(missing_ok=True)
    return Probe(acp, foreground, top, windows)


# ----------------------------------------------------------------- stand-in

Record = collections.namedtuple(
    "Record", "command_line program parameters cwd pid wide_command_line wide_parameters")
Editor = collections.namedtuple(
    "Editor", "pid role files server ended dropped tablasts keys lists")
Keys = collections.namedtuple("Keys", "taken data")
Listed = collections.namedtuple("Listed", "pid data")
# A hand-over by keys a test expects: its names [(name str, exists)], the
# "+cmd" (bytes, without "+") run after them, whether it went after the last
# tab, whether the editor took the keys.
ByKeys = collections.namedtuple("ByKeys", "names after_last_tab command taken",
                                defaults=(False, b"", True))
NEVER_READY_LIFETIME = 30  # seconds: a "never" editor ends by itself after them
# Seconds a ready editor waits for input before it names its server. gvim
# waits for input a moment once its GUI is up (and runs the rest of its
# start-up) before it names its server; a start in that time finds none.
SERVER_NAMED_AFTER = 0.3
Event = collections.namedtuple("Event", "counter hwnd name value")


def _split_program(command_line):
    """(program word as written, the rest after its one space): of bytes or
    of str alike."""
    text = command_line.decode("latin-1") if isinstance(command_line, bytes) else command_line
    if text.startswith('"'):
        end = text.find('"', 1)
        end = len(text) if end < 0 else end + 1
    else:
        match = re.search(r"[ \t]", text)
        end = match.start() if match else len(text)
    start = end + 1 if text[end:end + 1] == " " else end
    return command_line[:end], command_line[start:]


def set_editor_mode(exe, server, named_after=None, busy_ms_per_file=0, drop=False,
                    answers=True, lose=0, refuse=0, keys=True):
    """Puts the stand-in at `exe` in editor mode: `server` is its start-up
    time in seconds, or "never" (never ready; it ends by itself after
    NEVER_READY_LIFETIME seconds). A ready editor waits for input
    `named_after` seconds (SERVER_NAMED_AFTER by default) before it names
    its server. Each hand-over, and a new editor's start files, keep it
    busy `busy_ms_per_file` ms a file (a timer; it answers meanwhile);
    with drop=True a hand-over that comes while it is busy is lost (gvim
    9.0), else it waits its turn (gvim 9.2); with answers=False its server
    window answers no expression (an old build, another editor); the first
    `lose` hand-overs it is given are lost (keys another client overtook);
    the `refuse`-th question since the last hand-over (or the start), when
    it comes while the editor is busy, gets an error for its answer, as gvim
    refuses one now and then while it opens files; with keys=False its server
    window refuses keys (returns 0 for them), a server that will not take a
    hand-over. Keys that hand files over (hand_over_keys) are a hand-over of
    their names, carried out, kept or lost as a client's."""
    if named_after is None:
        named_after = SERVER_NAMED_AFTER
    config = ("never %d" % (NEVER_READY_LIFETIME * 1000) if server == "never"
              else "ready %d %d" % (round(server * 1000), round(named_after * 1000)))
    config += " busy=%d drop=%d answers=%d lose=%d refuse=%d keys=%d" % (
        busy_ms_per_file, drop, answers, lose, refuse, keys)
    Path(str(exe) + ".server").write_text(config)


def editor_records(exe):
    """[Editor(pid, role, files, server, ended, dropped, tablasts, keys)] of
    the stand-in at `exe` in editor mode, one per editor process, in no
    order: files (held) and dropped (lost in drop mode) are str, as the
    clients wrote them (or the keys named them); tablasts, for each time it
    was asked to make its last tab current (a question, or "tablast" in keys
    that hand files over), how many files it held then; keys, [Keys(taken,
    data)] of each keys message its server window was sent, data as it came
    (NUL and all), in the order they came."""
    editors = []
    for path in Path(exe).parent.glob(Path(exe).name + ".editor.*"):
        pid, role, files, server, ended, dropped, tablasts, keys, lists = (
            None, None, [], None, False, [], [], [], [])
        for line in path.read_text().splitlines():
            f = _fields(line)
            if line.startswith("editor "):
                pid, role = int(f["pid"]), f["role"]
            elif line.startswith("file "):
                files.append(_wide(f["wide"]))
            elif line.startswith("dropped "):
                dropped.append(_wide(f["wide"]))
            elif line.startswith("server "):
                server = int(f["hwnd"], 16)
            elif line.startswith("keys "):
                keys.append(Keys(f["taken"] == "1", unhex(f["data"])))
            elif line.startswith("list "):
                lists.append(Listed(int(f["pid"]), unhex(f["data"])))
            elif line == "tablast":
                tablasts.append(len(files))
            elif line == "end":
                ended = True
        if pid is not None:
            editors.append(Editor(pid, role, files, server, ended, dropped, tablasts, keys,
                                  lists))
    return editors


def parse_records(data):
    records = []
    for line in data.decode("ascii").splitlines():
        if not line.strip():
            continue
        f = dict(part.split("=", 1) for part in line.split())
        command_line = unhex(f["cmd"])
        program, parameters = _split_program(command_line)
        wide = _wide(f["wcmd"])
        records.append(Record(command_line, program, parameters, unhex(f["cwd"]), int(f["pid"]),
                              wide, _split_program(wide)[1]))
    return records


# ---------------------------------------------------------- the server's questions

# gvim's server messages (WM_COPYDATA's dwData): an answer, an error text.
RESULT, ERROR_RESULT = 11, 12
EXPRESSION, ENCODING = 10, 20  # an expression; the encoding of what follows
# The launcher's tab question, sent before a later hand-over of a burst.
TAB_QUESTION = b"execute('tablast')"
Asked = collections.namedtuple("Asked", "server sent copies")
Copy = collections.namedtuple("Copy", "kind sender data")
Sent = collections.namedtuple("Sent", "kind ok result error")
_asks = itertools.count(1)


def vim_quoted(name):
    """A name as a Vim single-quoted string, in UTF-8, each ' doubled."""
    return b"'" + name.encode("utf-8").replace(b"'", b"''") + b"'"


def _asked_item(name):
    if isinstance(name, str):
        return vim_quoted(name)
    return b"[" + vim_quoted(name[0]) + b"," + vim_quoted(name[1]) + b"]"


def delivery_question(names, list_name=None):
    """The launcher's delivery question for these full names (str, or a pair
    (name, other name) of which either counts, an empty other name standing
    for the first's target; none: the idle question): gvim answers a '1' or
    '0' per name (a buffer of that name exists), '|', then state('mS').
    With `list_name`, the question after a hand-over by keys: all '0' while
    that list is there."""
    question = (b"join(map([" + b",".join(_asked_item(n) for n in names)
                + b"], 'type(v:val)==1?bufexists(v:val):bufexists(v:val[0])||"
                b"bufexists(v:val[1]==''''?resolve(v:val[0]):v:val[1])'), '')")
    if list_name is not None:
        question = (b"(has_key(g:,'%s')?repeat('0',0x%08X):" % (list_name.encode(), len(names))
                    + question + b")")
    return question + b" . '|' . (exists('*state') ? state('mS') : '?')"


# The most bytes of names the launcher puts in one expression.
QUESTION_BYTES = 32768


def list_name(pid, n):
    """The name of the list of the n-th hand-over by keys of the launcher's
    process `pid`."""
    return "_lumbra_%08X_%08X" % (pid, n)


def list_expressions(list_name, names):
    """The expressions (bytes) with which the launcher sets g:<list_name> to
    the names of a hand-over by keys, [(name str, exists)], and the command
    that opens them: the first makes the list, each later one adds to it,
    each of about QUESTION_BYTES. An existing file whose name holds nothing
    gvim expands is of kind 2, another existing one 1, a word of nothing 0."""
    expressions, expression = [], b""
    for i, (name, exists) in enumerate(names):
        if not expression:
            expression = (b"len(extend(g:, {'%s': {'c': " % list_name.encode() + vim_quoted(_OPEN_EACH.decode())
                          + b", 'f': [" if not expressions
                          else b"len(extend(g:%s.f, [" % list_name.encode())
        else:
            expression += b","
        kind = b"0" if not exists else b"1" if any(c in name for c in "*?[{$~`!") else b"2"
        expression += b"[" + vim_quoted(name) + b"," + kind + b"]"
        if i + 1 == len(names) or len(expression) >= QUESTION_BYTES:
            expressions.append(expression + (b"]}}))" if not expressions else b"]))"))
            expression = b""
    return expressions


# The command, carried with the list, that the launcher's keys run: each
# opened, the first one's window current, the variables gone again.
_OPEN_EACH = (
    b"let g:_lumbra_e=bufname('')==''&&!&mod&&line('$')==1&&getline(1)==''"
    b"&&len(win_findbuf(bufnr('')))==1|let g:_lumbra_w=0"
    b"|for g:_lumbra_f in g:_lumbra"
    b"|let g:_lumbra_t=!g:_lumbra_w&&!g:_lumbra_c||tabpagenr('$')<&tpm"
    b"|if g:_lumbra_f[1]"
    b"|let g:_lumbra_b=bufadd(g:_lumbra_f[0])"
    b"|if empty(win_findbuf(g:_lumbra_b))"
    b"|if g:_lumbra_e|exe 'sil b' g:_lumbra_b|setl bl|let g:_lumbra_e=0"
    b"|elseif g:_lumbra_t|exe 'sil tab sb' g:_lumbra_b|setl bl"
    b"|elseif g:_lumbra_f[1]==2|exe 'badd' fnameescape(g:_lumbra_f[0])"
    b"|else|call setbufvar(g:_lumbra_b,'&bl',1)|endif|endif"
    b"|let g:_lumbra_x=win_findbuf(g:_lumbra_b)"
    b"|else|exe (g:_lumbra_e?'drop':g:_lumbra_t?'tab drop':'badd') escape(g:_lumbra_f[0],\" \\t%#\")"
    b"|let g:_lumbra_e=0|let g:_lumbra_x=[win_getid()]|endif"
    b"|if !g:_lumbra_w|let g:_lumbra_w=get(g:_lumbra_x,0,-1)|endif"
    b"|endfor|call win_gotoid(g:_lumbra_w>0?g:_lumbra_w:g:_lumbra_c)"
    b"|unlet! g:_lumbra g:_lumbra_e g:_lumbra_w g:_lumbra_f g:_lumbra_t g:_lumbra_b g:_lumbra_x "
    b"g:_lumbra_c")


def hand_over_keys(list_name, command=b"", after_last_tab=False):
    """The keys message (data, NUL included) with which the launcher hands a
    running gvim the files of its list g:<list_name> (set before by
    list_expressions); `command` (bytes, without its "+") runs after them,
    "<" typed as "<lt>"."""
    name = list_name.encode()
    keys = b"<C-\\><C-N>:if exists('*inputsave')|call inputsave()|endif|"
    keys += b"let g:_lumbra_c=win_getid()|tablast|" if after_last_tab else b"let g:_lumbra_c=0|"
    keys += b"let g:_lumbra=g:" + name + b".f|exe g:" + name + b".c|call remove(g:,'" + name + b"')"
    keys += b"|if exists('*inputrestore')|call inputrestore()|endif<CR><C-\\><C-N>:"
    keys += command.replace(b"<", b"<lt>") + b"|" if command else b""
    return keys + b"cal foreground()|if &im|star|en|redr|f<CR>\0"


def keys_list(data):
    """The name of the list that keys of a hand-over take; None for keys
    that take none."""
    match = re.search(rb"let g:_lumbra=g:(\w+)\.f\|", data)
    return match.group(1).decode() if match else None


def list_items(expression):
    """(list name, [(name str, exists)]) of an expression that sets a list
    (list_expressions)."""
    match = re.match(rb"len\(extend\(g:(?:, \{'(\w+)': \{'c': '(?:[^']|'')*', 'f': |(\w+)\.f, )\[",
                     expression)
    names = [(name.replace(b"''", b"'").decode("utf-8"), flag != b"0")
             for name, flag in re.findall(rb"\['((?:[^']|'')*)',([012])\]", expression[match.end() - 1:])]
    return (match.group(1) or match.group(2)).decode(), names


def keys_names(editor, data):
    """[(name str, exists)] that keys of a hand-over (`data`) hand `editor`
    (an Editor record): the names of the list they take, as the expressions
    it was sent set it; [] for keys that take none."""
    wanted = keys_list(data)
    names = []
    for listed in editor.lists:
        name, items = list_items(listed.data)
        if name == wanted:
            names = items if listed.data.startswith(b"len(extend(g:, {") else names + items
    return names


def ask(expr, server="GVIM", hwnd=None, timeout=5.0):
    """Sends the expression (bytes) to a server window as a client of gvim's
    server protocol does (asker.exe): encoding "utf-8", then the expression.
    Gives Asked(server: the window's hwnd or None when none was found,
    sent: [Sent(kind, ok, result, error)] of the two sends, copies:
    [Copy(kind, sender hwnd, data bytes as received)] that came back)."""
    stem = ROOT / ("ask-%d-%d" % (os.getpid(), next(_asks)))
    expr_file, out = Path(str(stem) + ".expr"), Path(str(stem) + ".txt")
    expr_file.write_bytes(expr)
    target = ["-hwnd", "%x" % hwnd] if hwnd is not None else ["-server", server]
    try:
        run_wine([helper("asker"), "-o", hexa(win_path(out)), "-expr-file",
                  hexa(win_path(expr_file)), "-timeout", str(int(timeout * 1000))] + target,
                 timeout=2 * timeout + 30)
        lines = out.read_text().splitlines() if out.exists() else []
    finally:
        expr_file.unlink(missing_ok=True)
        out.unlink(missing_ok=True)
    found, sent, copies = None, [], []
    for line in lines:
        f = _fields(line)
        if line.startswith("server "):
            found = int(f["hwnd"], 16)
        elif line.startswith("copydata "):
            copies.append(Copy(int(f["kind"]), int(f["sender"], 16), unhex(f["data"])))
        elif line.startswith("sent "):
            sent.append(Sent(int(f["kind"]), f["ok"] == "1", int(f["result"]), int(f["error"])))
    if found is None and "noserver" not in lines:
        raise HarnessError("asker.exe gave no report: %r" % lines)
    return Asked(found, sent, copies)


def ask_server(expr, server="GVIM", hwnd=None, timeout=5.0):
    """(kind, bytes) of a server's answer to the expression: RESULT or
    ERROR_RESULT, the text without its terminating NUL; None when no server
    of that name is found or it answers nothing."""
    answers = [c for c in ask(expr, server, hwnd, timeout).copies if c.kind != ENCODING]
    if not answers:
        return None
    kind, _, data = answers[-1]
    return kind, data[:-1] if data.endswith(b"\0") else data


WINDOW_STATES = ("shown", "normal", "hidden", "maximized", "minimized", "maxmin")


class StandinWindows:
    def __init__(self, case, exe, windows, timeout=20, crowd=None, hang=None, wait=True):
        self.layout = case.path("windows-%d.layout" % len(case._window_sets))
        case._window_sets.append(self)
        lines = ""
        for title, state, *klass in windows:
            state = {True: "shown", False: "hidden"}.get(state, state)
            if state not in WINDOW_STATES:
                raise ValueError("unknown window state %r" % (state,))
            lines += "%s %s %s\r\n" % (state, title.hex() or "-", klass[0] if klass else "")
        if crowd is not None:
            count, title = crowd
            lines += "crowd %d %s\r\n" % (count, title.hex() or "-")
        if hang is not None:
            if hang not in ("now", "later"):
                raise ValueError("hang is 'now' or 'later', not %r" % (hang,))
            lines += "hang %s\r\n" % hang
        self.layout.write_text(lines)
        self.ready = Path(str(self.layout) + ".ready")
        self.quit = Path(str(self.layout) + ".quit")
        self.hung = Path(str(self.layout) + ".hung")
        self.events_path = Path(str(self.layout) + ".events")
        self.process = subprocess.Popen(
            ["wine", str(exe)],
            env=wine_env({"STANDIN_WINDOWS": win_path(self.layout).decode("cp932")}),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.exe, self.timeout, self.hang_now = exe, timeout, hang == "now"
        self.deadline = time.monotonic() + timeout
        if wait:
            self.wait()

    def wait(self):
        """Returns once the stand-in has made its windows (pid and hwnds are
        then known); a stand-in started with wait=False is waited for here."""
        while not self.ready.exists():
            if self.process.poll() is not None or time.monotonic() > self.deadline:
                self.stop()
                raise HarnessError("the stand-in at %s did not make its windows" % self.exe)
            time.sleep(0.05)
        lines = self.ready.read_text().splitlines()
        self.pid = int(lines[0].split("=")[1])
        self.hwnds = [int(line.split("=")[1], 16) for line in lines[1:]]
        if self.hang_now:
            self._wait_hung(self.timeout)
        return self

    def hang(self, timeout=10):
        """Makes the thread of the windows stop pumping messages (the
        layout's "hang later"); returns once it has."""
        Path(str(self.layout) + ".hang").write_text("")
        self._wait_hung(timeout)

    def _wait_hung(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.hung.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise HarnessError("the stand-in's windows did not stop answering")
            time.sleep(0.05)

    def events(self):
        if not self.events_path.exists():
            return []
        events = []
        for line in self.events_path.read_text().splitlines():
            counter, hwnd, name, value = line.split()
            events.append(Event(int(counter), int(hwnd, 16), name, int(value, 16)))
        return sorted(events)

    def stop(self):
        if self.process.poll() is None:
            self.quit.write_text("")
            _wait_or_kill(self.process)


def _wait_or_kill(process, timeout=10):
    """Waits for a process that was told to end; kills it after `timeout`."""
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ---------------------------------------------------------------------- cases

EarlierLog = collections.namedtuple("EarlierLog", "path data mtime_ns")
OLD_TIME_NS = 1_000_000_000_000_000_000  # 2001-09-09


class Case:
    def __init__(self, test, launcher_name="Lumbra.exe", folder="app"):
        environment()
        name = re.sub(r"[^A-Za-z0-9_.-]+", "_", test.id().split(".", 1)[-1])[:80]
        self.root = ROOT / "cases" / name
        number = 1
        while self.root.exists():
            number += 1
            self.root = ROOT / "cases" / ("%s-%d" % (name, number))
        self.app_dir = self.root / folder if folder else self.root
        self.app_dir.mkdir(parents=True)
        _case_folders[test.id()].append(self.root)
        self.launcher = self.app_dir / launcher_name
        shutil.copyfile(LUMBRA_EXE, self.launcher)
        stem = launcher_name.rsplit(".", 1)[0] if "." in launcher_name else launcher_name
        self.ini = self.app_dir / (stem + ".ini")
        self.log = self.app_dir / (stem + ".log")
        self._immutable = []
        self._window_sets = []
        self._holders = []
        self._editor_exes = []
        self._started = []
        self._association = False
        # The open-file dialog remembers its folder once it is answered (the
        # dialog driver ran) and makes its key as it comes up (a run that
        # was ended, as a hung one, may have had it up).
        self.dialog_memory = False
        self._gvims = False
        self.gvim_version = getattr(test, "GVIM_VERSION", wine_setup.GVIM_DEFAULT)
        test.addCleanup(self.cleanup)

    def path(self, rel):
        return self.root / rel

    def win(self, path):
        path = Path(path)
        return win_path(path if path.is_absolute() else self.root / path)

    def win_wide(self, path):
        path = Path(path)
        return win_path_wide(path if path.is_absolute() else self.root / path)

    def install_helper(self, name, rel, bits=32):
        exe = self.path(rel)
        exe.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(helper(name, bits), exe)
        return exe

    def install_standin(self, rel="vim/gvim.exe", bits=32, server=None, exit=None, **modes):
        exe = self.install_helper("standin", rel, bits)
        if exit is not None:
            code, milliseconds = exit
            Path(str(exe) + ".exit").write_text("%d %d" % (code, milliseconds))
        if server is not None:
            set_editor_mode(exe, server, **modes)
            self._editor_exes.append(exe)
        return exe

    def editors(self, exe):
        """[Editor] of the stand-in at `exe` in editor mode, in no order. A
        file named by its full path in the launcher's folder, where the runs
        start, is given by its name there: the runs that join a burst hand
        their relative names over made full against their own folder, and a
        file is the same file either way."""
        here = self.win_wide(self.app_dir).lower() + "\\"

        def local(files):
            return [f[len(here):] if f.lower().startswith(here) else f for f in files]
        return [e._replace(files=local(e.files), dropped=local(e.dropped))
                for e in editor_records(exe)]

    def here(self, data):
        """`data` (bytes: parameters, a log) with each quoted full path in
        the launcher's folder given by its name there, as editors() gives
        the files: a run that joins a burst hands its relative names over
        made full against its own folder, which is that folder."""
        prefix = b'"' + self.win(self.app_dir) + b"\\"
        return re.sub(re.escape(prefix), b'"', data, flags=re.IGNORECASE)

    def held(self, exe, files=(), timeout=10.0):
        """{pid: [files]} of every editor process of the stand-in at `exe`;
        with `files` (str), waits until each of them is held by one."""
        deadline = time.monotonic() + timeout
        while True:
            held = {e.pid: e.files for e in self.editors(exe)}
            missing = set(files) - {f for got in held.values() for f in got}
            if not missing:
                return held
            if time.monotonic() > deadline:
                raise AssertionError("no editor of %s holds %s; held: %r" % (exe, missing, held))
            time.sleep(0.05)

    def servers(self, exe, count=None, timeout=10.0):
        """The pids of the editor processes of `exe` that registered as a
        server; with `count`, waits until that many have."""
        deadline = time.monotonic() + timeout
        while True:
            pids = [e.pid for e in self.editors(exe) if e.server is not None]
            if count is None or len(pids) >= count:
                return pids
            if time.monotonic() > deadline:
                raise AssertionError("%d server(s) of %s registered, expected %d"
                                     % (len(pids), exe, count))
            time.sleep(0.05)

    def start(self, exe, args=(), extra_env=None, cwd=None):
        """Starts `wine exe args...` alongside, without waiting, in the folder
        `cwd` (a Path; Wine gives the program its Windows path as its
        current folder); gives the Popen. The case waits for it in cleanup
        (after telling the stand-in editors to end) and kills it when it
        goes on."""
        process = subprocess.Popen(["wine", str(exe)] + [str(a) for a in args],
                                   env=wine_env(extra_env), cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._started.append(process)
        return process

    def stop_editors(self, exe, timeout=10.0):
        """Tells every editor process of `exe` to end and waits; ends the ones
        that do not by their pid (starter.exe -kill)."""
        Path(str(exe) + ".quit").write_text("")
        deadline = time.monotonic() + timeout
        while any(not e.ended for e in self.editors(exe)) and time.monotonic() < deadline:
            time.sleep(0.05)
        left = [str(e.pid) for e in self.editors(exe) if not e.ended]
        if left:
            run_wine([helper("starter"), "-kill"] + left)
        # An editor records its end before its windows are gone: the next
        # run must not meet its server, as a client would hand files to it.
        pids = {e.pid for e in self.editors(exe)}
        while (any(w.pid in pids and w.cls == b"VIM_MESSAGES" for w in probe().top)
               and time.monotonic() < deadline):
            time.sleep(0.05)

    def configure(self, editor=None, extra=b""):
        if editor is None:
            editor = self.install_standin()
        value = editor if isinstance(editor, bytes) else self.win(editor)
        self.write(self.ini, settings_bytes(value, extra))
        return editor

    def earlier_log(self, data):
        """Writes a log as an earlier run would have left it (None: makes sure
        there is none), with an old time, so that a rewrite shows; gives what
        WineTestCase.assertLogUntouched checks."""
        if data is None:
            self.log.unlink(missing_ok=True)
            return EarlierLog(self.log, None, None)
        self.write(self.log, data)
        os.utime(self.log, ns=(OLD_TIME_NS, OLD_TIME_NS))
        return EarlierLog(self.log, data, self.log.stat().st_mtime_ns)

    def plant_dll(self, name):
        """Plants planted.dll under a system DLL's `name` beside the launcher,
        with Wine told to prefer a DLL of the search path for it (as Windows
        treats a DLL that is not a known DLL), and shows by a control that a
        load by bare name from that folder then takes the planted copy.
        Gives (marker, extra_env): the file the planted DLL writes when a
        process loads it (absent after the control), and the override."""
        dll = self.app_dir / name
        shutil.copyfile(helper("planted.dll"), dll)
        marker = Path(str(dll) + ".loaded")
        stem = name.rsplit(".", 1)[0].lower()
        env = {"WINEDLLOVERRIDES": wine_env()["WINEDLLOVERRIDES"] + ";%s=n,b" % stem}
        loader = self.install_helper("loader", self.app_dir / "loader.exe")
        code, output = run_wine([loader, name], extra_env=env)
        if code != 0 or b"loader.exe" not in (self.read(marker) or b""):
            raise HarnessError("the planted %s did not load by its bare name (%d): %r"
                               % (name, code, output))
        marker.unlink()
        loader.unlink()
        return marker, env

    def hold_open(self, path, timeout=20):
        """Holds the existing file `path` open with share mode 0 (holder.exe)
        until the case ends."""
        self._hold(lambda ready, stop: [hexa(win_path(p)) for p in (path, ready, stop)],
                   "open %s" % path, timeout)

    def hold_mapping(self, name, content, own_at=(), timeout=20):
        """Makes the shared memory `name` (bytes) holding `content`, as
        another program would, with holder.exe's own process id and creation
        time written at each offset of `own_at`; it stays until the case
        ends."""
        data = self.path("mapping-%d.bin" % len(self._holders))
        data.write_bytes(content)
        self._hold(lambda ready, stop: ["-map", hexa(name)] + [hexa(win_path(p)) for p in
                                                                (data, ready, stop)]
                   + [str(at) for at in own_at], "make %r" % name, timeout)

    def hold_reserved(self, name, size, content=b"", timeout=20):
        """Makes the shared memory `name` (bytes) of `size` bytes with
        SEC_RESERVE, as a program that commits its pages as it needs them:
        only the pages that `content` lies in are committed, holding it, and
        the others only reserved (a read of them faults on Windows; Wine 8
        lets it through, but VirtualQuery tells them apart). It stays until
        the case ends."""
        data = self.path("mapping-%d.bin" % len(self._holders))
        data.write_bytes(content)
        self._hold(lambda ready, stop: ["-reserve", str(size), hexa(name)]
                   + [hexa(win_path(p)) for p in (data, ready, stop)], "reserve %r" % name, timeout)

    def _hold(self, arguments, what, timeout):
        holder = self.install_helper("holder", "holder-%d/holder.exe" % len(self._holders))
        ready, stop = Path(str(holder) + ".ready"), Path(str(holder) + ".stop")
        process = subprocess.Popen(
            ["wine", str(holder)] + arguments(ready, stop),
            env=wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self._holders.append((process, stop))
        deadline = time.monotonic() + timeout
        while not ready.exists():
            if process.poll() is not None or time.monotonic() > deadline:
                raise HarnessError("holder.exe did not %s (exit %s)" % (what, process.poll()))
            time.sleep(0.05)

    def write(self, path, data):
        path = Path(path)
        path = path if path.is_absolute() else self.root / path
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(cp932(data) if isinstance(data, str) else data)

    def read(self, path):
        path = Path(path)
        path = path if path.is_absolute() else self.root / path
        return path.read_bytes() if path.exists() else None

    def records(self, exe, count=None, timeout=5.0, settle=0.0):
        calls = Path(str(exe) + ".calls")
        if settle:
            time.sleep(settle)
        deadline = time.monotonic() + timeout
        while True:
            records = parse_records(calls.read_bytes()) if calls.exists() else []
            if count is None or len(records) >= count:
                return records
            if time.monotonic() > deadline:
                raise AssertionError(
                    "the stand-in at %s recorded %d start(s), expected %d"
                    % (exe, len(records), count)
                )
            time.sleep(0.05)

    def clear_records(self, exe):
        Path(str(exe) + ".calls").unlink(missing_ok=True)

    def make_immutable(self, path):
        subprocess.run(["chattr", "+i", str(path)], check=True)
        self._immutable.append(Path(path))

    def set_association(self, value, type_="REG_SZ", verb="open"):
        self._association = True
        reg_add(GVIM_VERB_KEY % verb, None, type_, value)

    def clear_association(self):
        reg_delete(GVIM_APPLICATION_KEY)

    def install_gvim(self, bits=64, version=None):
        """The real gvim (of the test's version unless one is given) as Vim's
        installer leaves it (wine_setup.install_gvim), its "Open with" key
        included; cleanup stops every gvim and deletes the key."""
        self._association = True
        self._gvims = True
        return install_gvim(bits, version or self.gvim_version)

    def start_windows(self, exe, windows, timeout=20, crowd=None, hang=None, wait=True):
        return StandinWindows(self, exe, windows, timeout, crowd, hang, wait)

    def cleanup(self):
        if self._gvims:
            stop_gvims(version=self.gvim_version)
        for exe in self._editor_exes:
            self.stop_editors(exe)
        for process in self._started:
            _wait_or_kill(process)
        for process, stop in self._holders:
            stop.write_text("")
            _wait_or_kill(process)
        for path in self._immutable:
            subprocess.run(["chattr", "-i", str(path)], capture_output=True)
        for windows in self._window_sets:
            windows.stop()
        keys = [GVIM_APPLICATION_KEY] if self._association else []
        if self.dialog_memory:
            keys.append(DIALOG_MEMORY_KEY)
        if keys:
            reg_delete_keys(keys)


def new_case(test, **kw):
    return Case(test, **kw)


def _stop_window_manager(env, manager):
    wine_setup.stop_window_manager(manager)
    if env.session.focus is not None:
        env.session.focus.reset()  # the window manager held it


class WineTestCase(unittest.TestCase):
    features = ()  # names of harness features the class needs (see feature)
    # True in a class whose tests run the real gvim: the display then runs a
    # window manager while the class runs (the other tests run without one).
    NEEDS_REAL_EDITOR = False

    @classmethod
    def setUpClass(cls):
        env = environment()
        for name in cls.features:
            env.require(name)
        if cls.NEEDS_REAL_EDITOR:
            build_gvim()
            manager = wine_setup.start_window_manager(env.session.display)
            cls.addClassCleanup(_stop_window_manager, env, manager)

    def new_case(self, **kw):
        return Case(self, **kw)

    def assertHandedByKeys(self, editor, handed):
        """`editor` (an Editor record) was handed files by keys as the
        launcher hands them, one keys message for each of `handed`
        ([ByKeys]), in order: each takes a list of its own, named for the
        launcher's process that set it (list_name(pid, n), n rising in a
        run), which the expressions of its names set before, byte for byte;
        no other list was set."""
        lists = [keys_list(keys.data) for keys in editor.keys]
        self.assertEqual(len(lists), len(handed), editor.keys)
        expected_keys, expected_lists, numbers = [], [], {}
        for listed, by_keys in zip(lists, handed):
            self.assertIsNotNone(listed, editor.keys)
            pids = {l.pid for l in editor.lists if list_items(l.data)[0] == listed}
            self.assertEqual(len(pids), 1, "list %s set by %s" % (listed, pids))
            [pid] = pids
            match = re.fullmatch(r"_lumbra_%08X_([0-9A-F]{8})" % pid, listed)
            self.assertTrue(match, "list %s of the launcher %X" % (listed, pid))
            self.assertGreater(int(match.group(1), 16), numbers.get(pid, 0), lists)
            numbers[pid] = int(match.group(1), 16)
            expected_keys.append(Keys(by_keys.taken, hand_over_keys(
                listed, by_keys.command, by_keys.after_last_tab)))
            expected_lists += [Listed(pid, e) for e in list_expressions(listed, by_keys.names)]
        self.assertEqual(editor.keys, expected_keys)
        self.assertEqual(editor.lists, expected_lists)

    def assertLogUntouched(self, earlier):
        """No log where there was none; an earlier log with its bytes and time."""
        if earlier.data is None:
            self.assertFalse(earlier.path.exists(), "a log was written")
        else:
            self.assertEqual(earlier.path.read_bytes(), earlier.data)
            self.assertEqual(earlier.path.stat().st_mtime_ns, earlier.mtime_ns)


class RealGvimCase(WineTestCase):
    """A test against the real gvim (with each_gvim): the case configured
    for the class's gvim with the debug log on, files made in the case, and
    gvim's state waited for, read from gvim itself."""

    NEEDS_REAL_EDITOR = True

    def setUp(self):
        self.case = self.new_case()
        self.case.install_gvim()
        self.case.configure(editor=self.gvim[64].encode("cp932"), extra=b"debug=1\r\n")

    def make(self, rel):
        """A file under the case folder holding its own name."""
        path = self.case.path(rel)
        self.case.write(path, (path.name + "\n").encode("utf-8"))
        return path

    def state(self, check, timeout=30):
        """gvim GVIM's state once check(state) holds; fails with a summary of
        the last one read."""
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            state = gvim_state("GVIM", timeout=5, version=self.GVIM_VERSION) or state
            if state is not None and check(state):
                return state
            time.sleep(0.3)
        self.fail("gvim never came to the state wanted; last: %s" % (
            None if state is None else {"tabs": [t[0] for t in state["tabs"]][-3:],
                                        "tab": state["tab"], "buffers": len(state["buffers"]),
                                        "pid": state["pid"], "messages": state["messages"][-3:]}))


# --------------------------------------------------------- the real gvim

GVIMS = wine_setup.GVIMS  # {version: GvimBuild(version, folder, bits)}
gvim_paths = wine_setup.gvim_win_paths  # (version) -> {bits: the Windows path of its gvim.exe}
gvim_release = wine_setup.gvim_release  # (version) -> the Vim release built, e.g. "9.2.0858"
GVIM = gvim_paths(wine_setup.GVIM_DEFAULT)  # 9.0's, as before there were two
Gvim = collections.namedtuple("Gvim", "pid server window")
_gvim_built = []


def each_gvim(cls):
    """One test class per gvim version, made from `cls` and put in its module
    as <Class>_9_0, <Class>_9_2: the report then names the version each test
    ran against. Gives the tuple of them, so that the name `cls` had holds no
    tests of its own."""
    module = sys.modules[cls.__module__]
    made = []
    for version in GVIMS:
        name = "%s_%s" % (cls.__name__, version.replace(".", "_"))
        made.append(type(name, (cls,), {"GVIM_VERSION": version, "gvim": gvim_paths(version),
                                        "__module__": cls.__module__, "__qualname__": name,
                                        "__doc__": cls.__doc__}))
        setattr(module, name, made[-1])
    return tuple(made)


def build_gvim():
    """tools/build_gvim.sh once per process (it does nothing when built)."""
    if not _gvim_built:
        wine_setup.build_gvim()
        _gvim_built.append(True)


def install_gvim(bits=64, version=wine_setup.GVIM_DEFAULT):
    build_gvim()
    return wine_setup.install_gvim(ROOT / "prefix", bits, wine_env(), version)


def gvims():
    """The running gvim processes with a window, from their windows: the
    server window (class VIM_MESSAGES, titled with the server name once
    named) and the main window (class Vim). A client gvim that hands files
    over makes an untitled server window and no main window."""
    found = {}
    for window in probe().top:
        if window.cls in (b"Vim", b"VIM_MESSAGES"):
            found.setdefault(window.pid, [None, None])
            if window.cls == b"VIM_MESSAGES" and window.title:
                found[window.pid][0] = window.title.decode("cp932")
            elif window.cls == b"Vim":
                found[window.pid][1] = window.hwnd
    return [Gvim(pid, server, main) for pid, (server, main) in sorted(found.items())]


def editors():
    """The gvims that are editors (a named server or a main window), not clients."""
    return [g for g in gvims() if g.server or g.window]


def gvim_state(server="GVIM", timeout=10, code_page=932, version=wine_setup.GVIM_DEFAULT):
    """What the gvim named `server` holds (wine_setup.gvim_state, by a client
    of `version`), or None."""
    out = ROOT / ("gvim-state-%d.json" % os.getpid())
    return wine_setup.gvim_state(wine_env(code_page=code_page), server, out, timeout=timeout,
                                 version=version)


def _gvim_client(version):
    """An installed gvim.exe to send keys with: of `version`, else any."""
    drive = ROOT / "prefix" / "drive_c"
    for candidate in ([version] if version else []) + list(GVIMS):
        client = drive / wine_setup.gvim_home(candidate, 64) / "gvim.exe"
        if client.is_file():
            return client
    return None


def gvim_send(keys, server="GVIM", version=None):
    """Types `keys` into the gvim named `server`, as gvim's own client
    --remote-send does."""
    run_wine([_gvim_client(version), "--servername", server, "--remote-send", keys], timeout=20)


def stop_gvims(timeout=10, version=None):
    """Quits every gvim (:qa! sent to its server by a client of `version`, or
    of any version installed); kills the ones left."""
    client = _gvim_client(version)
    for gvim in gvims():
        if gvim.server and client is not None:
            try:
                run_wine([client, "--servername", gvim.server, "--remote-send",
                          "<C-\\><C-N>:qa!<CR>"], timeout=10)
            except subprocess.TimeoutExpired:
                pass
    deadline = time.monotonic() + timeout
    left = gvims()
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = gvims()
    if left:
        run_wine([helper("starter"), "-kill"] + [str(g.pid) for g in left])


# --------------------------------------------------------- running the launcher

# icon: for a static control that shows an icon, the system icon it shows
# ("hand", the stop sign; "exclamation", "asterisk", "question"; "other";
# "none" when it holds none), else None.
Child = collections.namedtuple("Child", "hwnd id cls text wide_text icon")


class Dialog:
    def __init__(self, hwnd, pid, title, text, wide_title, wide_text):
        self.hwnd, self.pid, self.title, self.text = hwnd, pid, title, text
        self.wide_title, self.wide_text = wide_title, wide_text
        self.children = []
        self.answer = None
        self.closed = None

    @property
    def icons(self):
        """The system icons that the dialog's static controls show."""
        return [child.icon for child in self.children if child.icon is not None]

    def control_text(self, control_id):
        for child in self.children:
            if child.id == control_id:
                return child.text
        return None

    def __repr__(self):
        return "Dialog(title=%r, text=%r, answer=%r)" % (self.title, self.text, self.answer)


class Run:
    def __init__(self):
        self.exit_code = None
        self.pid = None
        self.dialogs = []
        self.nodialog = False
        self.unexpected = False
        self.driver = []
        self.killed_at = None  # ms after the first start, for the run that kill_holder ended


def _driver_steps(plan):
    steps = []
    for step in plan:
        if isinstance(step, tuple) and step[0] == "file" and isinstance(step[1], str):
            steps.append("wfile:" + step[1].encode("utf-16-le").hex())
        elif isinstance(step, tuple) and step[0] == "file":
            steps.append("file:" + step[1].hex())
        elif step in ("ok", "cancel", "none"):
            steps.append(step)
        else:
            raise ValueError("unknown dialog step %r" % (step,))
    return steps


def _parse_driver(lines, run):
    for line in lines:
        f = _fields(line)
        if line.startswith("dialog "):
            run.dialogs.append(
                Dialog(int(f["hwnd"], 16), int(f["pid"]), unhex(f["title"]), unhex(f["text"]),
                       _wide(f["wtitle"]), _wide(f["wtext"]))
            )
        elif line.startswith("child ") and run.dialogs:
            run.dialogs[-1].children.append(
                Child(int(f["hwnd"], 16), int(f["id"], 16), f.get("class", ""), unhex(f["text"]),
                      _wide(f["wtext"]), f.get("icon"))
            )
        elif line.startswith("answer=") and run.dialogs:
            answer, closed = line.split()
            run.dialogs[-1].answer = answer.split("=", 1)[1]
            run.dialogs[-1].closed = closed == "closed=1"
        elif line == "nodialog":
            run.nodialog = True
        elif line == "unexpected":
            run.unexpected = True


_run_numbers = itertools.count(1)  # next() is atomic: runs may overlap in threads


def run_launcher(
    case,
    args=b"",
    command_line=None,
    cwd=None,
    timeout=15,
    dialogs=None,
    dialog_timeout=10,
    launcher=None,
    extra_env=None,
    code_page=932,
):
    launcher = Path(launcher) if launcher is not None else case.launcher
    if command_line is None:
        command_line = _command_line(launcher, args)
    [run] = _start(case, [launcher], [command_line], cwd, timeout, extra_env, code_page, dialogs,
                   dialog_timeout)
    return run


def run_launchers(case, args_list, cwd=None, timeout=15, launcher=None, extra_env=None,
                  code_page=932, kill_holder=None):
    count = len(args_list)
    launchers = launcher if isinstance(launcher, list) else [launcher] * count
    launchers = [Path(one) if one is not None else case.launcher for one in launchers]
    lines = [_command_line(one, args) for one, args in zip(launchers, args_list)]
    return _start(case, launchers, lines, cwd, timeout, extra_env, code_page, None, 0,
                  kill_holder)


def answer_dialogs(case, plan, pid=None, timeout=10):
    case.dialog_memory = True
    stem = case.path("answer-%d" % next(_run_numbers))
    report, pid_file = Path(str(stem) + ".dialogs"), Path(str(stem) + ".pid")
    args = [helper("dlgdriver"), "-o", hexa(win_path(report)), "-timeout", str(int(timeout * 1000))]
    if pid is not None:
        pid_file.write_text("pid=%d\r\n" % pid)
        args += ["-pidfile", hexa(win_path(pid_file))]
    run_wine(args + _driver_steps(plan), timeout=timeout * (len(plan) + 1) + 30)
    run = Run()
    run.driver = report.read_text().splitlines() if report.exists() else []
    _parse_driver(run.driver, run)
    return run.dialogs


def _command_line(launcher, args):
    """'"<launcher>" <args>', as bytes for an ANSI start or str for a wide one."""
    if isinstance(args, str):
        return '"' + win_path_wide(launcher) + '"' + (" " + args if args else "")
    return b'"' + win_path(launcher) + b'"' + (b" " + args if args else b"")


def _job(launcher, command_line, cwd):
    if isinstance(command_line, str):
        folder = cwd.decode("cp932") if isinstance(cwd, bytes) else win_path_wide(cwd)
        return "wexe=%s wcmd=%s wcwd=%s\n" % tuple(
            hexa(text.encode("utf-16-le")) for text in (win_path_wide(launcher), command_line, folder))
    return "exe=%s cmd=%s cwd=%s\n" % (hexa(win_path(launcher)), hexa(command_line),
                                       hexa(win_path(cwd)))


def _start(case, launchers, command_lines, cwd, timeout, extra_env, code_page, dialogs,
           dialog_timeout, kill_holder=None):
    """Starts each launcher with its command line, all at once, through
    starter.exe (with the dialog driver alongside when `dialogs` is a plan),
    under the ANSI code page `code_page`; gives a Run per command line, or
    raises LauncherHung. `cwd` is one folder or a list of one per start
    (None: each launcher's own)."""
    cwds = cwd if isinstance(cwd, list) else [cwd] * len(launchers)
    cwds = [one.parent if folder is None else folder for one, folder in zip(launchers, cwds)]
    if dialogs is not None:
        case.dialog_memory = True
    stem = case.path("run-%d" % next(_run_numbers))
    report = Path(str(stem) + ".starter")
    pid_file = Path(str(stem) + ".pid")
    driver_report = Path(str(stem) + ".dialogs")
    jobs = Path(str(stem) + ".jobs")
    jobs.write_text("".join(_job(one, line, folder)
                            for one, line, folder in zip(launchers, command_lines, cwds)))

    driver = None
    if dialogs is not None:
        driver = subprocess.Popen(
            ["wine", str(helper("dlgdriver")), "-o", hexa(win_path(driver_report))]
            + ["-pidfile", hexa(win_path(pid_file)), "-timeout", str(int(dialog_timeout * 1000))]
            + _driver_steps(dialogs),
            env=wine_env(extra_env, code_page),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
    starter_args = [helper("starter"), "-jobs", hexa(win_path(jobs))]
    starter_args += ["-timeout", str(int(timeout * 1000)), "-o", hexa(win_path(report))]
    starter_args += ["-pidfile", hexa(win_path(pid_file))]
    if kill_holder is not None:
        starter_args += ["-killholder", str(int(kill_holder))]
    try:
        run_wine(starter_args, timeout=timeout + 30, extra_env=extra_env, code_page=code_page)
    finally:
        if driver is not None:
            _wait_or_kill(driver, dialog_timeout * (len(dialogs) + 1) + 30)

    runs = [Run() for _ in command_lines]
    windows = {i: [] for i in range(len(runs))}
    hung = []
    lines = report.read_text().splitlines() if report.exists() else []
    for line in lines:
        head, _, line = line.partition(" ")
        number = int(head[len("run="):])
        run = runs[number]
        if line.startswith("pid="):
            run.pid = int(line[4:])
        elif line.startswith("killed at="):
            run.killed_at = int(line[len("killed at="):])
        elif line.startswith("error="):
            raise HarnessError("the launcher could not be started: " + line)
        elif line.startswith("window "):
            f = _fields(line)
            windows[number].append((_wide(f["wtitle"]), _wide(f["wtext"])))
        elif line == "exit=timeout":
            hung.append(number)
        elif line.startswith("exit="):
            run.exit_code = int(line[5:])
    if hung or any(run.exit_code == KILLED for run in runs):
        case.dialog_memory = True  # a run was ended, maybe with its dialog up
    if hung:
        raise LauncherHung("; ".join(_hang_text(number, len(runs), windows[number], timeout)
                                     for number in hung))
    if driver_report.exists():
        runs[0].driver = driver_report.read_text().splitlines()
        _parse_driver(runs[0].driver, runs[0])
    if any(run.exit_code is None for run in runs):
        raise HarnessError("the starter gave no exit code: %r" % lines)
    return runs


def _hang_text(number, count, windows, timeout):
    shown = "; ".join("%s: %s" % (title, text) for title, text in windows)
    which = "the launcher" if count == 1 else "run %d of the launcher" % number
    return "%s did not end within %s s%s" % (which, timeout, "; its windows: " + shown if shown else "")
