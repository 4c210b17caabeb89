"""Runs the real Lumbra.exe under Wine for end-to-end tests.

Everything here is Python 3 standard library and unittest. Byte strings are
what the launcher sees (code page 932); write expected texts as str and encode
them with cp932(), so the bytes are pinned apart from the C++ source.

Environment (started lazily on first use, once per process, stopped at exit)
    tools/wine_setup.py's Session, which the Wine benchmark and tools/run.sh
    use too: a private 64-bit WINEPREFIX under ROOT (env LUMBRA_WINE_ROOT,
    default build/wine in the repo), made once with `wineboot -i` and reused;
    a private Xvfb on a free display (never the caller's $DISPLAY); a
    persistent wineserver; LANG=ja_JP.UTF-8, WINEDEBUG=-all (wine_setup.ENV).
    One test run at a time per ROOT (a lock file). The first start checks
    that GetACP() is 932 and fails clearly when the locale is missing.
    environment()          -> Environment (starts it); stop() stops it.
    wine_env(extra=None)   -> the env dict used for every wine call (it holds
                              no STANDIN_* variables unless `extra` adds them).
    run_wine(args, timeout=60, extra_env=None) -> (exit code, output bytes)
                              (args[0] a Unix path of an .exe, or a Wine
                              program name such as "reg").

Paths
    REPO, ROOT, LUMBRA_EXE (build/win32/Lumbra.exe), helper(name, bits=32)
    (build/win32|win64/testhelpers/<name>.exe).
    win_path(path) -> bytes: the Windows path (Z:\\...) of a Unix path, in CP932.
    cp932(text) -> bytes.

Cases: a fresh folder per test under ROOT/cases (emptied when the
environment starts; kept after a run for a look at what a test left)
    case = new_case(test, launcher_name="Lumbra.exe", folder="app")
        Copies Lumbra.exe to <case>/<folder>/<launcher_name> (folder may be
        "" or contain dots). test.addCleanup undoes what the case changed
        (chattr -i, association key, stand-in windows).
    case.root / case.app_dir / case.launcher           Unix Paths
    case.path(rel) -> Path (relative to case.root)
    case.win(path_or_rel) -> bytes (Windows path)
    case.ini / case.log                                Paths beside the launcher
                                                       (name with .ini/.log)
    case.install_standin(rel="vim/gvim.exe", bits=32) -> Path (a copy of the
        stand-in editor; it records each start in <exe>.calls)
    case.configure(editor=None, extra=b"")  writes the settings file:
        [Initialize] / gvim_fullpath=<win path of editor> (+ extra lines, CRLF);
        editor may be a Path or raw bytes; default: install_standin().
    case.write(path, data)  (str data is encoded cp932); case.read(path) ->
        bytes or None.
    case.records(exe, count=None, timeout=5.0, settle=0.0) -> [Record]
        what the stand-in at `exe` recorded; with `count`, waits until that
        many records are there (fails on timeout); `settle` waits that long
        first (to show that no start came). Record fields: command_line,
        program (first word as written), parameters (after the program word
        and the one space ShellExecuteA puts after it; b"" for a bare start),
        cwd (bytes), pid.
    case.clear_records(exe)  forgets what the stand-in at `exe` recorded.
    case.make_immutable(path)  chattr +i (undone in cleanup).
    case.set_association(value, type="REG_SZ") / case.clear_association()
        the default value of HKCR\\Applications\\gvim.exe\\shell\\open\\command
        (value str or cp932 bytes); the key is deleted again in cleanup, and
        when the environment starts, so each test begins without it.
        association_for(exe) -> str: '"Z:\\...\\gvim.exe" "%1"'.
    reg_add(key, name, type, data) / reg_delete(key, name=None): `wine reg`
        (name None = the default value; data str, bytes (cp932) or int).

Running the launcher
    run = run_launcher(case, args=b"", command_line=None, cwd=None,
                       timeout=15, dialogs=None, dialog_timeout=10,
                       launcher=None, extra_env=None)
        Starts the launcher through starter.exe with the exact command line
        b'"<win launcher>"' + (b" " + args if args). command_line replaces it
        whole. cwd: Path or Windows bytes (default: the launcher's folder).
        dialogs: a plan run by dlgdriver.exe alongside, one step per expected
        dialog, in order: "ok", "cancel", "none" (no dialog must come within
        dialog_timeout) or ("file", name_bytes) (types the name into the
        open-file dialog and confirms).
        A run that does not end within `timeout` raises LauncherHung (an
        AssertionError naming the windows it had open, an unanswered
        message box's title and text among them); the starter ends it.
    run.exit_code, run.pid, run.dialogs -> [Dialog], run.nodialog (True when a
        "none" step saw none), run.driver (raw driver lines).
    Dialog fields: hwnd, pid, title, text (bytes of control 0xFFFF),
        children [Child(hwnd, id, cls, text)], answer, closed;
        dialog.control_text(id) -> bytes or None.

Windows of a running stand-in, and the desktop
    w = case.start_windows(exe, [(title_bytes, shown_bool), ...])
        starts the stand-in at `exe` in window mode (not recorded), waits
        until its windows exist; w.pid, w.hwnds (ints, in order),
        w.events() -> [Event(counter, hwnd, name, value)] sorted in time
        (showwindow, activate, activateapp, setfocus, posshow, poshide,
        zorder), w.stop() (also in cleanup).
    probe(hwnds=()) -> Probe: acp, foreground (Window), top [Window] in
        z-order from the top, windows {hwnd: (exists, visible, iconic)}.
        Window fields: hwnd, pid, visible, iconic, title.

WineTestCase(unittest.TestCase): self.new_case(**kw) is new_case(self, **kw).

Wine facts the tests rely on (measured here)
    ShellExecuteA gives the started program the command line
    '"<program>" <parameters>', or '"<program>"' alone when no parameter
    string is passed: Record.parameters is then exactly what was passed.
    WritePrivateProfileStringA leaves a file untouched when the value is
    already there; when it changes one, it rewrites the whole file in its
    normal form (CR LF, blanks trimmed, blank lines dropped).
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
GVIM_COMMAND_KEY = "HKCR\\Applications\\gvim.exe\\shell\\open\\command"
GVIM_APPLICATION_KEY = "HKCR\\Applications\\gvim.exe"
HELPERS = ("standin", "starter", "dlgdriver", "probe")


HarnessError = wine_setup.SetupError


class LauncherHung(AssertionError):
    """The launcher did not end in time."""


def cp932(text):
    return text.encode("cp932")


def helper(name, bits=32):
    return REPO / "build" / ("win32" if bits == 32 else "win64") / "testhelpers" / (name + ".exe")


def missing_builds():
    """The build outputs the tests need and that are not there."""
    wanted = [LUMBRA_EXE] + [helper(n, b) for b in (32, 64) for n in HELPERS]
    return [p for p in wanted if not p.is_file()]


win_path = wine_setup.win_path  # the Windows path of a Unix path, in CP932


def hexa(data):
    return data.hex() if data else ""


def unhex(text):
    return bytes.fromhex(text)


# ---------------------------------------------------------------- environment


class Environment:
    def __init__(self):
        self.session = wine_setup.Session(ROOT)
        self.lock = None
        self.started = False

    def env(self, extra=None):
        return self.session.env(extra)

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
        # A run that was killed may have left the association behind.
        reg_delete(GVIM_APPLICATION_KEY)
        acp = probe().acp
        if acp != 932:
            raise HarnessError(
                "GetACP() is %s under LANG=ja_JP.UTF-8, not 932: the ja_JP.UTF-8 locale is "
                "missing (tools/bootstrap.sh generates it)" % acp
            )

    def stop(self):
        if not self.started:
            return
        self.started = False
        self.session.stop()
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


def wine_env(extra=None):
    return environment().env(extra)


def run_wine(args, timeout=60, extra_env=None):
    """Runs `wine args...`; gives (exit code, output bytes)."""
    return wine_setup.quiet(["wine"] + [str(a) for a in args], wine_env(extra_env), timeout)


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


def reg_delete(key, name=None):
    args = ["reg", "delete", key]
    if name is not None:
        args += ["/v", name]
    run_wine(args + ["/f"])  # a key that is not there is fine


def association_for(exe):
    return '"%s" "%%1"' % win_path(exe).decode("cp932")


# ----------------------------------------------------------------- the probe


Window = collections.namedtuple("Window", "hwnd pid visible iconic title")
Probe = collections.namedtuple("Probe", "acp foreground top windows")


def _fields(line):
    return dict(part.split("=", 1) for part in line.split()[1:] if "=" in part)


def probe(hwnds=()):
    out = ROOT / ("probe-%d.txt" % os.getpid())
    out.unlink(missing_ok=True)
    code, output = run_wine(
        [helper("probe"), "-o", hexa(win_path(out))] + ["%x" % h for h in hwnds], timeout=30
    )
    if not out.exists():
        raise HarnessError("probe.exe gave no report (%d): %r" % (code, output))
    acp, foreground, top, windows = None, None, [], {}
    for line in out.read_text().splitlines():
        if line.startswith("acp="):
            acp = int(line[4:])
            continue
        f = _fields(line)
        if line.startswith("foreground"):
            foreground = Window(int(f["hwnd"], 16), int(f["pid"]), None, None, unhex(f["title"]))
        elif line.startswith("top"):
            top.append(
                Window(
                    int(f["hwnd"], 16),
                    int(f["pid"]),
                    f["visible"] == "1",
                    f["iconic"] == "1",
                    unhex(f["title"]),
                )
            )
        elif line.startswith("window"):
            windows[int(f["hwnd"], 16)] = tuple(f[k] == "1" for k in ("exists", "visible", "iconic"))
    out.unlink(missing_ok=True)
    return Probe(acp, foreground, top, windows)


# ----------------------------------------------------------------- stand-in

Record = collections.namedtuple("Record", "command_line program parameters cwd pid")
Event = collections.namedtuple("Event", "counter hwnd name value")


def _split_program(command_line):
    if command_line.startswith(b'"'):
        end = command_line.find(b'"', 1)
        end = len(command_line) if end < 0 else end + 1
    else:
        match = re.search(rb"[ \t]", command_line)
        end = match.start() if match else len(command_line)
    rest = command_line[end:]
    if rest.startswith(b" "):
        rest = rest[1:]
    return command_line[:end], rest


def parse_records(data):
    records = []
    for line in data.decode("ascii").splitlines():
        if not line.strip():
            continue
        f = dict(part.split("=", 1) for part in line.split())
        command_line = unhex(f["cmd"])
        program, parameters = _split_program(command_line)
        records.append(Record(command_line, program, parameters, unhex(f["cwd"]), int(f["pid"])))
    return records


class StandinWindows:
    def __init__(self, case, exe, windows, timeout=20):
        self.layout = case.path("windows-%d.layout" % len(case._window_sets))
        case._window_sets.append(self)
        lines = "".join(
            "%s %s\r\n" % ("shown" if shown else "hidden", title.hex() or "")
            for title, shown in windows
        )
        self.layout.write_text(lines)
        self.ready = Path(str(self.layout) + ".ready")
        self.quit = Path(str(self.layout) + ".quit")
        self.events_path = Path(str(self.layout) + ".events")
        self.process = subprocess.Popen(
            ["wine", str(exe)],
            env=wine_env({"STANDIN_WINDOWS": win_path(self.layout).decode("cp932")}),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        deadline = time.monotonic() + timeout
        while not self.ready.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise HarnessError("the stand-in at %s did not make its windows" % exe)
            time.sleep(0.05)
        lines = self.ready.read_text().splitlines()
        self.pid = int(lines[0].split("=")[1])
        self.hwnds = [int(line.split("=")[1], 16) for line in lines[1:]]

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
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# ---------------------------------------------------------------------- cases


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
        self.launcher = self.app_dir / launcher_name
        shutil.copyfile(LUMBRA_EXE, self.launcher)
        stem = launcher_name.rsplit(".", 1)[0] if "." in launcher_name else launcher_name
        self.ini = self.app_dir / (stem + ".ini")
        self.log = self.app_dir / (stem + ".log")
        self._immutable = []
        self._window_sets = []
        self._association = False
        test.addCleanup(self.cleanup)

    def path(self, rel):
        return self.root / rel

    def win(self, path):
        path = Path(path)
        return win_path(path if path.is_absolute() else self.root / path)

    def install_standin(self, rel="vim/gvim.exe", bits=32):
        exe = self.path(rel)
        exe.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(helper("standin", bits), exe)
        return exe

    def configure(self, editor=None, extra=b""):
        if editor is None:
            editor = self.install_standin()
        value = editor if isinstance(editor, bytes) else self.win(editor)
        self.write(self.ini, b"[Initialize]\r\ngvim_fullpath=" + value + b"\r\n" + extra)
        return editor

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

    def set_association(self, value, type_="REG_SZ"):
        self._association = True
        reg_add(GVIM_COMMAND_KEY, None, type_, value)

    def clear_association(self):
        reg_delete(GVIM_APPLICATION_KEY)

    def start_windows(self, exe, windows, timeout=20):
        return StandinWindows(self, exe, windows, timeout)

    def cleanup(self):
        for path in self._immutable:
            subprocess.run(["chattr", "-i", str(path)], capture_output=True)
        for windows in self._window_sets:
            windows.stop()
        if self._association:
            self.clear_association()


def new_case(test, **kw):
    return Case(test, **kw)


class WineTestCase(unittest.TestCase):
    def new_case(self, **kw):
        return Case(self, **kw)


# --------------------------------------------------------- running the launcher

Child = collections.namedtuple("Child", "hwnd id cls text")


class Dialog:
    def __init__(self, hwnd, pid, title, text):
        self.hwnd, self.pid, self.title, self.text = hwnd, pid, title, text
        self.children = []
        self.answer = None
        self.closed = None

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


def _driver_steps(plan):
    steps = []
    for step in plan:
        if isinstance(step, tuple) and step[0] == "file":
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
                Dialog(int(f["hwnd"], 16), int(f["pid"]), unhex(f["title"]), unhex(f["text"]))
            )
        elif line.startswith("child ") and run.dialogs:
            run.dialogs[-1].children.append(
                Child(int(f["hwnd"], 16), int(f["id"], 16), f.get("class", ""), unhex(f["text"]))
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
):
    launcher = Path(launcher) if launcher is not None else case.launcher
    exe = win_path(launcher)
    if command_line is None:
        command_line = b'"' + exe + b'"' + (b" " + args if args else b"")
    if cwd is None:
        cwd = launcher.parent
    stem = case.path("run-%d" % next(_run_numbers))
    report = Path(str(stem) + ".starter")
    pid_file = Path(str(stem) + ".pid")
    driver_report = Path(str(stem) + ".dialogs")

    driver = None
    if dialogs is not None:
        driver = subprocess.Popen(
            ["wine", str(helper("dlgdriver")), "-o", hexa(win_path(driver_report))]
            + ["-pidfile", hexa(win_path(pid_file)), "-timeout", str(int(dialog_timeout * 1000))]
            + _driver_steps(dialogs),
            env=wine_env(extra_env),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
    starter_args = [helper("starter"), "-exe", hexa(exe), "-cmd", hexa(command_line)]
    starter_args += ["-cwd", hexa(win_path(cwd))]
    starter_args += ["-timeout", str(int(timeout * 1000)), "-o", hexa(win_path(report))]
    starter_args += ["-pidfile", hexa(win_path(pid_file))]
    try:
        run_wine(starter_args, timeout=timeout + 30, extra_env=extra_env)
    finally:
        if driver is not None:
            try:
                driver.wait(dialog_timeout * (len(dialogs) + 1) + 30)
            except subprocess.TimeoutExpired:
                driver.kill()
                driver.wait()

    run = Run()
    lines = report.read_text().splitlines() if report.exists() else []
    windows = []
    for line in lines:
        if line.startswith("pid="):
            run.pid = int(line[4:])
        elif line.startswith("error="):
            raise HarnessError("the launcher could not be started: " + line)
        elif line.startswith("window "):
            f = _fields(line)
            windows.append((unhex(f["title"]), unhex(f["text"])))
        elif line == "exit=timeout":
            shown = "; ".join(
                "%s: %s" % (t.decode("cp932", "replace"), x.decode("cp932", "replace"))
                for t, x in windows
            )
            raise LauncherHung(
                "the launcher did not end within %s s%s"
                % (timeout, "; its windows: " + shown if shown else "")
            )
        elif line.startswith("exit="):
            run.exit_code = int(line[5:])
    if driver_report.exists():
        run.driver = driver_report.read_text().splitlines()
        _parse_driver(run.driver, run)
    if run.exit_code is None:
        raise HarnessError("the starter gave no exit code: %r" % lines)
    return run
