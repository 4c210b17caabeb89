#!/usr/bin/env python3
"""How Lumbra runs under Wine on this machine, said once for the Wine tests
(tests/wine/harness.py), the Wine benchmark (bench/wine_bench.py) and
tools/run.sh: the environment of every Wine call, the prefix, the private
display, the persistent wineserver, Windows paths of Unix paths and the
launcher's settings file.

As a module
    ENV                     the variables every Wine call gets (LANG gives the
                            ANSI code page; see LANGS)
    LANGS                   {code page: LANG}: Wine takes the ANSI code page
                            per process from LANG (932 needs the generated
                            ja_JP.UTF-8 locale; 1252 comes from C.UTF-8, not
                            from en_US.UTF-8: that one is not generated here,
                            and without it Wine reaches no file whose Unix
                            name is not ASCII)
    environment(prefix, display, extra=None, code_page=932) -> env dict:
                            os.environ without WINE*, LC_*, STANDIN_*,
                            LANGUAGE, DISPLAY and WAYLAND_DISPLAY, then ENV,
                            the prefix, DISPLAY=display (a string such as ":71",
                            or None for none) and `extra`
    Session(root, display=None, persist=None, template=None)
        session.start(): a private Xvfb on a free display (unless `display`
        names one to use), the prefix root/prefix made once (root/prefix.made
        marks it done): a clone of the prefix `template` when one is given
        (see clone_prefix), else with wineboot -i; a server left over from a
        killed run stopped, then a wineserver that stays up (for `persist`
        seconds after its last client, or until stopped);
        session.env(extra=None, code_page=932); session.stop() stops the
        server and the private Xvfb. session.prefix, session.display.
    make_prefix(prefix)     a new prefix at `prefix` (wineboot -i, no display),
                            complete once its server has saved the registry
    template_prefix(root) -> Path: root/prefix, a prefix made once to clone,
                            made again when Wine's version changed
    clone_prefix(template, prefix): a working copy of a prefix in a tenth of a
                            second: Wine's program files (DLLs, EXEs, drivers:
                            1.3 GB, only ever read) hard-linked, the rest
                            (registry, settings, folders: a few MB) copied
    win_path_text(path) -> str   Z:\\... of a Unix path (Wine's Z: is /)
    win_path(path) -> bytes      the same in CP932, as the launcher sees it
    settings_bytes(editor, extra=b"") -> bytes: the settings file in the form
                            the system's profile routines write it,
                            [Initialize] / gvim_fullpath=<editor> in CR LF,
                            then `extra` (editor: a Unix path or raw bytes)

The real Windows gvims (built by tools/build_gvim.sh into build/gvim)
    GVIMS                   {version: GvimBuild(version, folder, bits)}: the
                            Vims built, "9.0" (9.0.1378; 64 and 32 bits) and
                            "9.2" (9.2.0858; 64 bits); folder is the one
                            Vim's installer puts it in (vim90, vim92)
    GVIM_DEFAULT            "9.0": the version of every call that names none
    build_gvim(version=None, bits=None)
                            runs tools/build_gvim.sh: every build, or only
                            `version` (and only its `bits` build) and its
                            runtime (nothing to do when their stamps match);
                            SetupError when it fails
    gvim_release(version) -> str: the Vim release built, e.g. "9.2.0858"
    install_gvim(prefix, bits=64, env=None, version=GVIM_DEFAULT) -> Path of
                            the installed gvim.exe
                            lays gvim out in the prefix as Vim's installer
                            leaves a machine: gvim.exe with the runtime files
                            beside it in C:\Program Files\Vim\<folder>
                            (bits 64) or C:\Program Files (x86)\Vim\<folder>
                            (bits 32), and the "Open with" command
                            GVIM_EDIT_KEY = '"<that folder>\gvim.exe" "%1"'
                            (written with `wine reg` in `env`, default
                            environment(prefix, None); its server must be up
                            or startable). The versions live side by side;
                            the key names the one installed last.
    gvim_home(version=GVIM_DEFAULT, bits=64) -> str: its folder under drive_c
    gvim_win_paths(version=GVIM_DEFAULT) -> {bits: the Windows path of the
                            installed gvim.exe}, for the bits it is built for
    GVIM_HOMES, GVIM_WIN_PATHS   {bits: ...} of GVIM_DEFAULT (as before there
                            were two gvims)
    gvim_state(env, server, out, bits=64, timeout=10, version=GVIM_DEFAULT)
                            -> dict or None
                            what the running gvim whose server is `server`
                            holds, read from gvim itself: a client gvim.exe
                            (of `version` and `bits`) --remote-send's a
                            command that sources tools/gvim_state.vim, which
                            writes the state to
                            `out` (a Unix path) as JSON, sent again while
                            no answer comes (gvim drops keys that come while
                            it carries out a hand-over); None when nothing
                            comes within `timeout`. (--remote-expr and
                            --serverlist answer in a message box on Windows,
                            not on standard output.) Keys: pid, release
                            (the Vim release, e.g. "9.2.0858"), server, hwnd
                            (v:windowid: the main window), tabs (each tab's
                            windows' full paths), tab (the current one),
                            windows (the current tab's [path, &diff]),
                            buffers (the listed ones' full paths, in order),
                            lines (their lines).
    gvim_processes(prefix) -> [pid]: the Unix pids of the gvim.exe processes
                            that run in the prefix (read from /proc: the
                            program's name and the process's WINEPREFIX)
    quit_gvim(env, server, timeout=10, bits=64, version=GVIM_DEFAULT) -> bool
                            ends the running gvim whose server is `server`
                            as a user would: every buffer closed without
                            saving and gvim quits (:qa! through its server,
                            sent again while it still runs), so that it
                            leaves no swap file, and with 'viminfo' emptied
                            first, so that it writes no viminfo; True when
                            every gvim of the prefix has ended within
                            `timeout` seconds. False: one still runs (it
                            shows a dialog, say), and nothing was ended
    swap_owner(path) -> (pid, file name) or None: what block 0 of a Vim swap
                            file says of the Vim that made it: its process
                            id (a Windows one for gvim under Wine) and the
                            file it edits, as Vim wrote it; None for a file
                            that is not a swap file
    start_window_manager(display) -> Popen: openbox on the display, once it
                            manages windows. Without a window manager Wine
                            draws no frames and SetForegroundWindow alone
                            un-maximises a maximised window; with openbox every
                            window state comes out as on Windows. End it with
                            stop_window_manager(process).

As a command (for shell scripts)
    wine_setup.py up ROOT [--persist SECONDS]
        starts a Session (a private Xvfb only when $DISPLAY is empty) and
        prints the shell lines that put its environment in place (unset and
        export), and WINE_SETUP_XVFB=<pid> when it started a display
    wine_setup.py down [--xvfb PID]   stops the wineserver of $WINEPREFIX and
                                      the display that `up` started
    wine_setup.py template ROOT       makes the template prefix ROOT/prefix
                                      (template_prefix) unless it is made
    wine_setup.py win-path PATH...    one Windows path a line (UTF-8)
    wine_setup.py settings EDITOR     the settings file naming EDITOR, to stdout
    wine_setup.py install-gvim [--bits 64|32] [--version 9.0|9.2]
                                      build_gvim() of that version and bits,
                                      then install_gvim() into $WINEPREFIX;
                                      prints the Windows path of gvim.exe
    wine_setup.py window-manager      starts openbox on $DISPLAY, prints
                                      WINE_SETUP_WM=<pid>
    wine_setup.py quit-gvim SERVER [--timeout SECONDS]
                                      quit_gvim() in $WINEPREFIX; exit code
                                      0 when gvim quit, 3 when it still runs
    wine_setup.py swap-owner FILE     "PID FILE-NAME" of swap_owner(); exit
                                      code 1 for a file that is no swap file
    wine_setup.py gvim-state SERVER OUT [--version 9.0|9.2]
                                      gvim_state() in $WINEPREFIX: the
                                      JSON on stdout; exit code 1 when no
                                      answer came
"""
import argparse
import collections
import ctypes
import fcntl
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

LANGS = {932: "ja_JP.UTF-8", 1252: "C.UTF-8"}
ENV = {
    "WINEDEBUG": "-all",
    "WINEARCH": "win64",
    "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d",
    "LANG": LANGS[932],
}
DROPPED_PREFIXES = ("WINE", "LC_", "STANDIN_")
DROPPED = ("LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY")
DISPLAYS = range(50, 200)  # the private display: the first free one of these
SCREEN = "1280x1024x24"
REPO = Path(__file__).resolve().parents[1]
GVIM_BUILD = Path(os.environ.get("LUMBRA_GVIM_DIR", REPO / "build" / "gvim"))
GVIM_ARCHES = {64: "x86-64", 32: "i686"}
GvimBuild = collections.namedtuple("GvimBuild", "version folder bits")
# As tools/build_gvim.sh builds them (its VERSIONS and ARCHES).
GVIMS = {
    "9.0": GvimBuild("9.0", "vim90", (64, 32)),
    "9.2": GvimBuild("9.2", "vim92", (64,)),
}
GVIM_DEFAULT = "9.0"
_PROGRAM_FILES = {64: "Program Files", 32: "Program Files (x86)"}


def gvim_home(version=GVIM_DEFAULT, bits=64):
    return "%s/Vim/%s" % (_PROGRAM_FILES[bits], GVIMS[version].folder)


def gvim_win_paths(version=GVIM_DEFAULT):
    return {bits: "C:\\" + gvim_home(version, bits).replace("/", "\\") + "\\gvim.exe"
            for bits in GVIMS[version].bits}


GVIM_HOMES = {bits: gvim_home(GVIM_DEFAULT, bits) for bits in GVIMS[GVIM_DEFAULT].bits}
GVIM_WIN_PATHS = gvim_win_paths(GVIM_DEFAULT)
GVIM_EDIT_KEY = "HKCR\\Applications\\gvim.exe\\shell\\edit\\command"


class SetupError(RuntimeError):
    """The Wine environment could not be set up."""


def win_path_text(path):
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def win_path(path):
    if isinstance(path, bytes):
        return path
    return win_path_text(path).encode("cp932")


def settings_bytes(editor, extra=b""):
    value = editor if isinstance(editor, bytes) else win_path(editor)
    return b"[Initialize]\r\ngvim_fullpath=" + value + b"\r\n" + extra


def environment(prefix, display, extra=None, code_page=932):
    env = {
        k: v
        for k, v in os.environ.items()
        if not (k.startswith(DROPPED_PREFIXES) or k in DROPPED)
    }
    env.update(ENV, WINEPREFIX=str(prefix), LANG=LANGS[code_page])
    if display is not None:
        env["DISPLAY"] = display
    if extra:
        env.update(extra)
    return env


def quiet(args, env, timeout):
    """Runs a command with its output in a file, not a pipe: Wine's server and
    desktop process outlive the command and would hold a pipe open.
    Gives (exit code, output bytes)."""
    with tempfile.TemporaryFile() as output:
        done = subprocess.run(
            args, env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output, timeout=timeout
        )
        output.seek(0)
        return done.returncode, output.read()


def build_gvim(version=None, bits=None):
    which = [] if version is None else [version if bits is None
                                        else "%s/%s" % (version, GVIM_ARCHES[bits])]
    code, output = quiet(["bash", str(REPO / "tools" / "build_gvim.sh")] + which,
                         dict(os.environ), 1800)
    if code != 0:
        raise SetupError("tools/build_gvim.sh failed: %s" % output.decode(errors="replace"))


def gvim_release(version=GVIM_DEFAULT):
    return (GVIM_BUILD / version / "release").read_text().strip()


def install_gvim(prefix, bits=64, env=None, version=GVIM_DEFAULT):
    if bits not in GVIMS[version].bits:
        raise SetupError("gvim %s is built for %s bits only" % (version, GVIMS[version].bits))
    build = GVIM_BUILD / version
    exe = build / GVIM_ARCHES[bits] / "gvim.exe"
    stamps = [build / (GVIM_ARCHES[bits] + ".stamp"), build / "runtime.stamp"]
    if not (exe.is_file() and all(stamp.is_file() for stamp in stamps)):
        raise SetupError("no gvim.exe %s in %s (tools/build_gvim.sh builds it)"
                         % (version, exe.parent))
    home = Path(prefix) / "drive_c" / gvim_home(version, bits)
    installed = home / ".lumbra-installed"
    wanted = "".join(stamp.read_text() for stamp in stamps)
    if not (installed.is_file() and installed.read_text() == wanted):
        shutil.rmtree(home, ignore_errors=True)
        shutil.copytree(build / "runtime", home, symlinks=True)
        shutil.copy2(exe, home / "gvim.exe")
        installed.write_text(wanted)
    command = '"%s" "%%1"' % gvim_win_paths(version)[bits]
    code, output = quiet(["wine", "reg", "add", GVIM_EDIT_KEY, "/ve", "/t", "REG_SZ", "/d",
                          command, "/f"], env or environment(prefix, None), 60)
    if code != 0:
        raise SetupError("wine reg add %s failed: %r" % (GVIM_EDIT_KEY, output))
    return home / "gvim.exe"


GVIM_STATE_SCRIPT = REPO / "tools" / "gvim_state.vim"
# Seconds gvim has to answer the state's keys before they are sent again.
STATE_RESEND = 0.5


def gvim_state(env, server, out, bits=64, timeout=10, version=GVIM_DEFAULT):
    out = Path(out)
    out.unlink(missing_ok=True)
    client = Path(env["WINEPREFIX"]) / "drive_c" / gvim_home(version, bits) / "gvim.exe"
    # The command line is longer than gvim's screen is wide, so gvim asks
    # for Enter after it: the ":" of the redraw answers and clears it.
    keys = "<C-\\><C-N>:let g:lumbra_state_file = '%s' | source %s<CR>:redraw!<CR>" % (
        win_path_text(out), win_path_text(GVIM_STATE_SCRIPT))
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            quiet(["wine", str(client), "--servername", server, "--remote-send", keys], env,
                  max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return None  # a client that shows an error box ("no such server")
        # gvim drops the keys that arrive while it still carries out a
        # hand-over (Vim issue 20810): keys with no answer are sent again.
        resend = min(deadline, time.monotonic() + STATE_RESEND)
        while time.monotonic() < resend:
            if out.exists():
                return json.loads(out.read_bytes().decode("utf-8"))
            time.sleep(0.05)
    return None


def gvim_processes(prefix):
    wanted = ("WINEPREFIX=%s" % prefix).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            program = (entry / "cmdline").read_bytes().split(b"\0")[0]
            if not program.lower().endswith(b"gvim.exe"):
                continue
            if wanted in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue  # ended meanwhile, or another user's
    return found


# Normal mode, then quit without writing anything: what a user types, with
# 'viminfo' emptied first, so that gvim keeps no note of the files and the
# next gvim starts as this one did.
QUIT_KEYS = "<C-\\><C-N>:set viminfo=|qa!<CR>"


def quit_gvim(env, server, timeout=10, bits=64, version=GVIM_DEFAULT):
    running = gvim_processes(env["WINEPREFIX"])
    client = Path(env["WINEPREFIX"]) / "drive_c" / gvim_home(version, bits) / "gvim.exe"
    deadline = time.monotonic() + timeout
    while True:
        running = [pid for pid in running if Path("/proc/%d" % pid).exists()]
        if not running:
            return True
        if time.monotonic() >= deadline:
            return False
        try:
            quiet(["wine", str(client), "--servername", server, "--remote-send", QUIT_KEYS], env,
                  max(1.0, min(5.0, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            pass  # a client that shows an error box: the server has just gone
        # gvim 9.0 drops keys that come while it carries out a hand-over:
        # keys that did not end it are sent again.
        again = min(deadline, time.monotonic() + 2)
        while time.monotonic() < again and any(Path("/proc/%d" % p).exists() for p in running):
            time.sleep(0.05)


# Block 0 of a Vim swap file (Vim's memline.c, struct block0): "b0", the
# version, page size, mtime and inode, then the process id (least
# significant byte first), user and host name, and the file name.
_B0_PID, _B0_FNAME, _B0_FNAME_SIZE = 24, 108, 900


def swap_owner(path):
    try:
        with open(path, "rb") as swap:
            block = swap.read(_B0_FNAME + _B0_FNAME_SIZE)
    except OSError:
        return None
    if len(block) < _B0_FNAME + _B0_FNAME_SIZE or block[:2] != b"b0" or block[2:6] != b"VIM ":
        return None
    pid = int.from_bytes(block[_B0_PID:_B0_PID + 4], "little")
    name = block[_B0_FNAME:_B0_FNAME + _B0_FNAME_SIZE].split(b"\0")[0]
    return pid, name.decode("utf-8", "replace")


def _window_manager_running(display):
    done = subprocess.run(["xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
    return done.returncode == 0 and b"window id" in done.stdout


def start_window_manager(display):
    if shutil.which("openbox") is None:
        raise SetupError("openbox is not installed (tools/bootstrap.sh installs it)")
    env = {k: v for k, v in os.environ.items() if k not in DROPPED}
    env["DISPLAY"] = display
    process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise SetupError("openbox ended at once on %s (another window manager?)" % display)
        if _window_manager_running(display):
            return process
        time.sleep(0.05)
    stop_window_manager(process)
    raise SetupError("openbox did not take the display %s within 10 s" % display)


def stop_window_manager(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _display_free(number):
    return not (
        Path("/tmp/.X%d-lock" % number).exists() or Path("/tmp/.X11-unix/X%d" % number).exists()
    )


def _display_owner(number):
    """The pid in the display's lock file (the X server that holds it), or None."""
    try:
        return int(Path("/tmp/.X%d-lock" % number).read_text().strip())
    except (OSError, ValueError):
        return None


def start_xvfb():
    """A private Xvfb on the first free display; gives (process, ":N").
    Another caller may take the same number at the same moment: its Xvfb
    then ends at once and the next free number is tried. The display is
    ours only once the lock file names our Xvfb: the socket alone may be the
    other caller's, and two sessions on one display see each other's
    windows, and lose their display when the other's server ends."""
    for number in DISPLAYS:
        if not _display_free(number):
            continue
        process = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-screen", "0", SCREEN, "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        for _ in range(100):
            if process.poll() is not None:
                break
            if (Path("/tmp/.X11-unix/X%d" % number).exists()
                    and _display_owner(number) == process.pid):
                return process, ":%d" % number
            time.sleep(0.05)
        if process.poll() is None:
            process.kill()
            process.wait()
    raise SetupError("no free X display from :%d to :%d for Xvfb" % (DISPLAYS[0], DISPLAYS[-1]))


class RootFocus:
    """An X connection to a private display, held while the session runs,
    that gives the keyboard focus to the root window. An X server starts with
    the focus on PointerRoot: the focus then follows the pointer, and a
    window mapped under it (the pointer rests mid-screen) takes it, which
    Wine turns into an activation of that window when the X server's event
    reaches it, after whatever the program that showed it did meanwhile.
    Windows has no such thing: a window shown without activation stays
    inactive. Held open, the connection also keeps the server from resetting
    (and the focus with it) when every other client has gone."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = self.x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise SetupError("cannot open the X display %s" % display)
        self.reset()

    def reset(self):
        """The focus on the root window again (after a window manager ended,
        say); a focus on a window that goes away returns to the root."""
        revert_to_parent, current_time = 2, 0
        self.x11.XSetInputFocus(self.connection, self.x11.XDefaultRootWindow(self.connection),
                                revert_to_parent, current_time)
        self.x11.XSync(self.connection, 0)

    def close(self):
        if self.connection:
            self.x11.XCloseDisplay(self.connection)
            self.connection = None


def stop_process(pid, timeout=10):
    """Ends a process that is not our child (SIGTERM, then SIGKILL)."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while Path("/proc/%d" % pid).exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# Files of a prefix that Wine only reads once it is made: its copies of the
# system's programs and libraries. A clone shares them with its template.
SHARED_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".acm", ".ocx", ".cpl", ".tlb", ".ax", ".ds",
                   ".vxd", ".msstyles", ".com", ".mui", ".nls")


def make_prefix(prefix):
    """Makes a new prefix at `prefix` with wineboot -i, without a display."""
    prefix = Path(prefix)
    prefix.mkdir(parents=True, exist_ok=True)
    env = environment(prefix, None)
    # A new prefix is complete once its server has saved the registry, that
    # is when the server that wineboot started ends.
    code, output = quiet(["wineboot", "-i"], env, 240)
    quiet(["wineserver", "-w"], env, 120)
    if code != 0 or not (prefix / "system.reg").exists():
        raise SetupError("wineboot -i failed: %s" % output.decode(errors="replace"))


def template_prefix(root):
    """root/prefix, made once with make_prefix and made again when Wine's
    version is not the one that made it (root/prefix.made holds it), so that
    no clone of it is ever updated by wineboot in place. One caller at a
    time makes it (root/template.lock); the others wait for it. A relative
    root is taken from the current folder (Wine wants an absolute prefix)."""
    root = Path(root).resolve()
    root.mkdir(parents=True, exist_ok=True)
    prefix, made = root / "prefix", root / "prefix.made"
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    with open(root / "template.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if made.exists() and made.read_text() == version and (prefix / "system.reg").exists():
            return prefix
        made.unlink(missing_ok=True)
        shutil.rmtree(prefix, ignore_errors=True)
        make_prefix(prefix)
        made.write_text(version)
    return prefix


def clone_prefix(template, prefix):
    """Copies the prefix `template` to `prefix` (which must not exist), with
    the files of SHARED_SUFFIXES hard-linked: cloning takes about 0.1 s, a
    full copy 1 to 4 s and wineboot 6 to 20 s."""
    template, prefix = Path(template), Path(prefix)
    for folder, dirs, files in os.walk(template):
        source = Path(folder)
        target = prefix / source.relative_to(template)
        target.mkdir(parents=True, exist_ok=True)
        for name in list(dirs):
            if (source / name).is_symlink():
                dirs.remove(name)
                os.symlink(os.readlink(source / name), target / name)
        for name in files:
            if (source / name).is_symlink():
                os.symlink(os.readlink(source / name), target / name)
            elif name.lower().endswith(SHARED_SUFFIXES):
                os.link(source / name, target / name)
            else:
                shutil.copy2(source / name, target / name)


class Session:
    def __init__(self, root, display=None, persist=None, template=None):
        self.root = Path(root)
        self.prefix = self.root / "prefix"
        self.display = display
        self.persist = persist
        self.template = None if template is None else Path(template)
        self.xvfb = None
        self.focus = None  # RootFocus on a private display

    def env(self, extra=None, code_page=932):
        return environment(self.prefix, self.display, extra, code_page)

    def start(self):
        for tool in ("wine", "wineserver", "wineboot", "Xvfb"):
            if shutil.which(tool) is None:
                raise SetupError("%s is not installed (tools/bootstrap.sh installs it)" % tool)
        if self.display is None:
            self.xvfb, self.display = start_xvfb()
            self.focus = RootFocus(self.display)
        # wineserver -p refuses while the prefix folder does not exist.
        self.prefix.mkdir(parents=True, exist_ok=True)
        # A server left over from a run that was killed goes first; then one
        # that stays up between runs, started before anything else needs it.
        quiet(["wineserver", "-k"], self.env(), 30)
        made = self.root / "prefix.made"
        if not made.exists():
            if self.template is not None:
                shutil.rmtree(self.prefix)
                clone_prefix(self.template, self.prefix)
            else:
                make_prefix(self.prefix)
            made.write_text("")
        persist = ["-p"] if self.persist is None else ["-p%d" % self.persist]
        quiet(["wineserver"] + persist, self.env(), 30)

    def stop(self):
        try:
            quiet(["wineserver", "-k"], self.env(), 30)
        except (OSError, subprocess.SubprocessError):
            pass
        if self.focus is not None:
            self.focus.close()
            self.focus = None
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None


def _shell_lines(session):
    lines = []
    dropped = sorted(k for k in os.environ if k.startswith(DROPPED_PREFIXES) or k in DROPPED)
    if dropped:
        lines.append("unset " + " ".join(dropped))
    env = session.env()
    for key in sorted(set(ENV) | {"WINEPREFIX", "DISPLAY"}):
        lines.append("export %s=%s" % (key, shlex.quote(env[key])))
    if session.xvfb is not None:
        lines.append("WINE_SETUP_XVFB=%d" % session.xvfb.pid)
    return lines


def main(argv):
    parser = argparse.ArgumentParser(description="The Wine environment of Lumbra's tools.")
    commands = parser.add_subparsers(dest="command", required=True)
    up = commands.add_parser("up")
    up.add_argument("root")
    up.add_argument("--persist", type=int)
    down = commands.add_parser("down")
    down.add_argument("--xvfb", type=int)
    template = commands.add_parser("template")
    template.add_argument("root")
    paths = commands.add_parser("win-path")
    paths.add_argument("paths", nargs="+")
    settings = commands.add_parser("settings")
    settings.add_argument("editor")
    gvim = commands.add_parser("install-gvim")
    gvim.add_argument("--bits", type=int, choices=(64, 32), default=64)
    gvim.add_argument("--version", choices=sorted(GVIMS), default=GVIM_DEFAULT)
    commands.add_parser("window-manager")
    state = commands.add_parser("gvim-state")
    state.add_argument("server")
    state.add_argument("out")
    state.add_argument("--version", choices=sorted(GVIMS), default=GVIM_DEFAULT)
    quit = commands.add_parser("quit-gvim")
    quit.add_argument("server")
    quit.add_argument("--timeout", type=float, default=10)
    owner = commands.add_parser("swap-owner")
    owner.add_argument("file")
    options = parser.parse_args(argv)

    if options.command == "up":
        session = Session(options.root, os.environ.get("DISPLAY") or None, options.persist)
        try:
            session.start()
        except SetupError as error:
            print("wine_setup: %s" % error, file=sys.stderr)
            if session.xvfb is not None:
                session.xvfb.kill()
            return 1
        print("\n".join(_shell_lines(session)))
    elif options.command == "down":
        quiet(["wineserver", "-k"], dict(os.environ), 30)
        if options.xvfb:
            stop_process(options.xvfb)
    elif options.command == "template":
        try:
            template_prefix(options.root)
        except SetupError as error:
            print("wine_setup: %s" % error, file=sys.stderr)
            return 1
    elif options.command == "win-path":
        print("\n".join(win_path_text(p) for p in options.paths))
    elif options.command == "settings":
        sys.stdout.buffer.write(settings_bytes(Path(options.editor)))
    elif options.command == "install-gvim":
        try:
            build_gvim(options.version, options.bits)
            install_gvim(os.environ["WINEPREFIX"], options.bits, dict(os.environ),
                         options.version)
        except SetupError as error:
            print("wine_setup: %s" % error, file=sys.stderr)
            return 1
        print(gvim_win_paths(options.version)[options.bits])
    elif options.command == "quit-gvim":
        return 0 if quit_gvim(dict(os.environ), options.server, options.timeout) else 3
    elif options.command == "swap-owner":
        got = swap_owner(options.file)
        if got is None:
            return 1
        print("%d %s" % got)
    elif options.command == "gvim-state":
        got = gvim_state(dict(os.environ), options.server, options.out,
                         version=options.version)
        if got is None:
            return 1
        print(json.dumps(got, ensure_ascii=False))
    else:
        try:
            process = start_window_manager(os.environ["DISPLAY"])
        except SetupError as error:
            print("wine_setup: %s" % error, file=sys.stderr)
            return 1
        print("WINE_SETUP_WM=%d" % process.pid)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
