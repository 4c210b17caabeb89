"""Hostile input, end to end: settings files of noise, huge or broken ones,
over-long values, the longest command line, a huge registry value, window
titles of control bytes and broken double-byte characters, and thousands of
windows. In each case the launcher ends in time with the exit code of its
rules, the dialogs it shows are the expected ones (answered, so that the run
ends), and nothing else in the settings file is lost.

"Nothing lost" is judged the way the system's profile routines read the file
(profile_model.SettingsView): the file before and after the run is parsed by a
model of Wine's loader, and the two views must agree except for the one value
that the launcher writes."""
import random
import struct
import time
import unittest

import harness
from harness import (DEBUG_ON, DIALOG_TITLE, ERROR_TITLE, LONGEST_LINE, SETTLE, cp932, error_text, probe,
                     run_launcher, run_launchers)
from harness import REMOTE_TAB as PREFIX
from profile_model import SettingsView, ansi_text

# ------------------------------------------------------------- the settings


class SettingsTestCase(harness.WineTestCase):
    def assertSettingsKept(self, before, after, path):
        """The file after the run holds `path` as the editor path where a
        read finds it, and everything else as the file before the run."""
        key = ("Initialize", "gvim_fullpath")
        old, new = SettingsView(before), SettingsView(after)
        self.assertEqual(new.value(*key), ansi_text(path))
        section, index = old.find(*key)
        made = section is None
        if index is None:
            # The write added the key: at the end of the section that reads
            # use, or in a section of its own at the end of the file.
            s, k = new.find(*key)
            self.assertEqual(k, len(new.sections[s][1]) - 1, "the key is not last in its section")
            self.assertEqual(s, len(new.sections) - 1 if made else section)
            if made:
                self.assertEqual(len(new.sections[s][1]), 1)
        self.assertEqual(old.entries(key), new.entries(key, made))

    def setting_up(self):
        """A case with a usable association, so that the run ends normally
        when the settings give no usable path."""
        case = self.new_case()
        editor = case.install_standin("registry/gvim.exe")
        case.set_association(harness.association_for(editor))
        return case, editor

    def run_and_check(self, case, editor, content, args=b"a.txt"):
        case.write(case.ini, content)
        run = run_launcher(case, args, dialogs=["none"], dialog_timeout=1)
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.nodialog, run.dialogs)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        after = case.read(case.ini)
        self.assertSettingsKept(content, after, case.win(editor))
        return after


def noise(seed, lines):
    """Lines of random bytes, some framed as sections and some holding an
    equals sign, with every kind of line end (random bytes hold more)."""
    rng = random.Random(seed)

    def junk(most):
        return bytes(rng.randrange(256) for _ in range(rng.randrange(most)))

    out = []
    for _ in range(lines):
        kind = rng.random()
        if kind < 0.25:
            line = b"[" + junk(30) + b"]" + junk(10)
        elif kind < 0.75:
            line = junk(30) + b"=" + junk(30)
        else:
            line = junk(40)
        out.append(line + rng.choice([b"\r\n", b"\n", b"\r", b"\n\n", b"\r\r\n"]))
    data = b"".join(out)
    assert not data.startswith((b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff"))  # no byte-order mark
    return data


class SettingsFileTest(SettingsTestCase):
    """Settings files that no user wrote: the run reads what the routines
    give, ends normally, and the other contents stay."""

    def test_settings_files_of_every_shape(self):
        stale = b"C:\\gone\\gvim.exe"
        cases = [
            ("random bytes", noise(20240611, 160)),
            ("random bytes around a real section", noise(7, 60) + b"\r\n[Initialize]\r\ngvim_fullpath="
             + stale + b"\r\nkeep=1\r\n" + noise(8, 60)),
            ("NUL bytes", b"[Init\0ialize]\r\nk\0ey=va\0lue\r\n\0=x\r\n[Initialize]\r\ngvim\0_fullpath=y\r\n"
             b"gvim_fullpath=" + stale + b"\0tail\r\nde\0bug=1\r\n[\0hidden]\r\nmerged=1\r\n[Last]\r\n\0\0\0\r\n"),
            ("LF line ends", b"[First]\nkey = value \n\n[Initialize]\n gvim_fullpath=" + stale
             + b"\ndebug=0\n;comment\nbare\n[Last]\nk=v\n"),
            ("CR line ends and blanks", b"\x1a[ Initialize ]\r\t gvim_fullpath =\t" + stale + b"\x0b\r"
             b"  other\x0c=\x0cx\r\r\r[z]\rk=\x81"),
            ("double-byte tails", b"[A]\r\nk=\x81\nj=2\r\n" + cp932("[日本]\r\n表=ソ\r\n") + b"[\x81]\r\nx=\xfc\r\n"),
        ]
        for what, content in cases:
            with self.subTest(what):
                case, editor = self.setting_up()
                self.run_and_check(case, editor, content)

    def test_section_twice(self):
        # The routines read and write the first section of the name, in any
        # letter case; the second stays as it was, even when it names a
        # usable editor.
        for first in (b"Initialize", b"initialize", b"INITIALIZE"):
            for has_key in (True, False):
                with self.subTest(first=first, has_key=has_key):
                    case, editor = self.setting_up()
                    ignored = case.install_standin("second/gvim.exe")
                    content = (
                        b"[" + first + b"]\r\n"
                        + (b"gvim_fullpath=C:\\gone\\gvim.exe\r\n" if has_key else b"")
                        + b"one=1\r\n[Other]\r\nx=y\r\n[Initialize]\r\ngvim_fullpath="
                        + case.win(ignored) + b"\r\ndebug=1\r\n"
                    )
                    after = self.run_and_check(case, editor, content)
                    self.assertEqual(case.records(ignored), [])
                    # The second section's debug switch is not read either.
                    self.assertFalse(case.log.exists())
                    view = SettingsView(after)
                    self.assertEqual(view.sections[1][1][-1 if not has_key else 0],
                                     ("gvim_fullpath", ansi_text(case.win(editor))))

    @harness.run_alone  # it measures the run's time
    def test_settings_file_of_megabytes(self):
        rng = random.Random(4)
        parts = []
        for number in range(60000):
            parts.append(b"[section %d]\r\n" % number)
            for key in range(rng.randrange(1, 4)):
                parts.append(b"key%d=%s\r\n" % (key, cp932("値") * rng.randrange(1, 20)))
            if number == 41234:
                parts.append(b"[Initialize]\r\ngvim_fullpath=C:\\gone\\gvim.exe\r\ndebug=1\r\n")
        content = b"".join(parts)
        self.assertGreater(len(content), 4_000_000)
        case, editor = self.setting_up()
        started = time.monotonic()
        self.run_and_check(case, editor, content)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(case.read(case.log).splitlines()[1], b"sGvim=C:\\gone\\gvim.exe")

    def test_editor_path_of_3000_bytes(self):
        # Only its first 2047 bytes are read: too long for a usable path, so
        # the registry's path is used and stored.
        cases = [
            ("ASCII", b"C:\\vim\\gvim.exe" + b"x" * 2985),
            ("Japanese, cut inside a character", cp932("C:\\表示\\gvim.exe\\x") + cp932("漢") * 1491),
        ]
        for what, value in cases:
            with self.subTest(what):
                self.assertEqual(len(value), 3000)
                case, editor = self.setting_up()
                content = b"[Before]\r\na=1\r\n[Initialize]\r\ndebug=1\r\ngvim_fullpath=" + value + b"\r\nafter=2\r\n"
                self.run_and_check(case, editor, content)
                lines = case.read(case.log).split(b"\r\n")
                self.assertTrue(lines[1].startswith(b"sGvim="), lines[1][:20])
                read = lines[1][len(b"sGvim="):]
                if what == "ASCII":
                    self.assertEqual(read, value[:2047])
                else:
                    # Wine's ANSI read stops before a character that does
                    # not fit whole, yet reports 2047 bytes; the launcher
                    # takes the value up to its end, with no stray byte.
                    self.assertEqual(read, value[:2046])
                self.assertEqual(lines[2], cp932("exeが見つからない"))


def window_crowds(case, crowds):
    """For each (rel, count, title) a process started from an exe of that
    name that owns `count` hidden top-level windows titled "<title> <n>"
    (untitled for b""), all making their windows at once; stopped in
    cleanup."""
    started = [case.start_windows(case.install_standin(rel), [], timeout=60, crowd=(count, title),
                                  wait=False) for rel, count, title in crowds]
    return [crowd.wait() for crowd in started]


# ------------------------------------------------------------ command line

MAX_WORD = 4096


def split_words(line):
    """The launcher's words, by the rules as written: bytes 1 to 32
    separate; pairs of quotes ahead of a word are dropped; a quote opens a
    stretch that runs to the next quote; a word holds at most 4096 bytes and
    the rest goes on as the next word."""
    line = line.split(b"\0", 1)[0]
    words, i, end = [], 0, len(line)
    while True:
        while True:
            while i < end and 1 <= line[i] <= 32:
                i += 1
            if line[i:i + 2] == b'""':
                i += 2
                continue
            break
        word = bytearray()
        while i < end and line[i] > 32 and len(word) < MAX_WORD:
            if line[i] == ord('"'):
                close = line.find(b'"', i + 1)
                close = end if close < 0 else close
                word += line[i + 1:close]
                # The rules leave a stretch across the limit to the
                # implementation: the lines below hold none.
                assert len(word) <= MAX_WORD, "a quoted stretch across the word limit"
                i = close + 1
            else:
                word.append(line[i])
                i += 1
        if not word:
            return words
        words.append(bytes(word))


def editor_parameters(arguments):
    quoted = b"".join(b' "' + a + b'"' for a in arguments)
    return (b"" if b"-d" in arguments else PREFIX) + quoted


class LongestCommandLineTest(harness.WineTestCase):
    """A command line as long as the system allows: the editor gets the
    parameters the splitting and quoting rules give, in one start, or, where
    they grow past what the system can start a program with, in several; the
    launcher ends normally either way."""

    def line_of(self, case, pieces, filler):
        """The launcher's path in quotes, the pieces, and a last word of
        `filler` bytes that brings the line to its longest."""
        line = b'"' + case.win(case.launcher) + b'"' + b"".join(pieces) + b" "
        self.assertLess(len(line), LONGEST_LINE)
        line += filler * (LONGEST_LINE - len(line))
        self.assertEqual(len(line), LONGEST_LINE)
        return line

    def test_long_words_and_many_kinds_of_argument(self):
        case = self.new_case()
        editor = case.configure()
        rng = random.Random(32766)
        short = [b'"my notes.txt"', cp932("表示.txt"), b'"a\tb"', b'a"b c"d', b'""', b'" "', b"x\\",
                 cp932('"ソース 表"'), b"--remote-tab-silent", b"-D"]
        separators = [b" ", b"\t", b"  \t ", b"\x01", b"\x1f ", b' "" ', b"\r\n", b" \t" * 8]
        pieces = []
        for number in range(60):
            pieces.append(rng.choice(separators))
            if number % 12 == 0:
                # Beyond the word limit: cut into words of 4096 bytes.
                pieces.append(bytes(rng.choice(b"abcdefghij.\\:") for _ in range(rng.randrange(4097, 5200))))
            else:
                pieces.append(rng.choice(short))
        line = self.line_of(case, pieces, b"z")
        arguments = split_words(line)[1:]
        self.assertGreater(max(len(a) for a in arguments), MAX_WORD - 1)
        parameters = editor_parameters(arguments)
        program = b'"' + case.win(editor) + b'"'
        self.assertLessEqual(len(program) + 1 + len(parameters), LONGEST_LINE, "the fixture must fit")

        self.assertEqual(run_launcher(case, command_line=line, timeout=20).exit_code, 0)
        # No gvim runs: a start of the files of gvim's tabs, then the rest.
        tabs, rest = case.records(editor, count=2)
        self.assertEqual(tabs.parameters + rest.parameters[len(PREFIX):], parameters)
        self.assertEqual(len(editor_parameters(arguments[:10])), len(tabs.parameters))
        self.assertEqual(rest.command_line, program + b" " + rest.parameters)

    def test_parameters_longer_than_the_system_takes(self):
        # One-byte words: the parameters come out twice as long as the
        # command line, longer than a program can be started with. They reach
        # the editor in two starts, one after the other, each with the option
        # and as many whole arguments as fit, after the start of the files of
        # gvim's tabs (no gvim runs).
        case = self.new_case()
        editor = case.configure()
        line = self.line_of(case, [b" a"] * 16000, b"b")
        parameters = editor_parameters(split_words(line)[1:])
        self.assertGreater(len(parameters), 2 * LONGEST_LINE - 1000)

        self.assertEqual(run_launcher(case, command_line=line, timeout=20).exit_code, 0)
        tabs, first, second = case.records(editor, count=3)
        self.assertEqual(len(case.records(editor, settle=SETTLE)), 3)
        self.assertEqual(tabs.parameters, PREFIX + b' "a"' * 10)
        for record in first, second:
            self.assertLessEqual(len(record.command_line), LONGEST_LINE)
            self.assertTrue(record.parameters.startswith(PREFIX + b' "'), record.parameters[:40])
        # The first is full: the next argument, ' "a"', would not have fitted.
        self.assertGreater(len(first.command_line) + 4, LONGEST_LINE)
        self.assertEqual(b"".join(r.parameters[len(PREFIX):] for r in (tabs, first, second)),
                         parameters[len(PREFIX):])


# ---------------------------------------------------------------- registry

VALUE_SIZE = 65536  # the value's data, with its terminating NUL


def set_huge_association(test, case, value):
    """Sets the association's default value, too long for `wine reg add`'s
    command line, through a .reg file."""
    escaped = value.replace(b"\\", b"\\\\").replace(b'"', b'\\"')
    reg = case.path("association.reg")
    reg.write_bytes(
        b"REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\Applications\\gvim.exe\\shell\\open\\command]\r\n"
        b'@="' + escaped + b'"\r\n'
    )
    test.addCleanup(harness.reg_delete, harness.GVIM_APPLICATION_KEY)
    code, output = harness.run_wine(["regedit", "/S", harness.win_path(reg).decode("cp932")])
    if code != 0:
        raise harness.HarnessError("regedit failed: %r" % output)
    code, output = harness.run_wine(["reg", "query", harness.GVIM_COMMAND_KEY, "/ve"])
    if value[-1000:] not in output or output.count(b"y") < value.count(b"y"):
        raise harness.HarnessError("the association was not stored whole")


class HugeRegistryValueTest(SettingsTestCase):
    """An association whose command is 64 KiB long: the path in front of it
    is found, or the dialog and the error box follow; nothing is cut short
    and the settings keep the rest."""

    def test_values_of_64_kib(self):
        cases = [
            # (what, the value from its start, whether "gvim.exe" names the stand-in)
            ("the editor, then long arguments", None, True),
            ("gvim.exe deep inside", b"C:\\" + b"x" * 40000 + b"\\gvim.exe \"%1\" ", False),
            ("no gvim.exe at all", b"C:\\vim\\vim.exe ", False),
        ]
        for what, head, usable in cases:
            with self.subTest(what):
                case = self.new_case()
                editor = case.install_standin("registry/gvim.exe")
                if head is None:
                    head = harness.association_for(editor).encode("cp932") + b" "
                value = head + b"y" * (VALUE_SIZE - 1 - len(head))
                set_huge_association(self, case, value)
                content = b"[Initialize]\r\ngvim_fullpath=\r\ndebug=1\r\n[Other]\r\nk=v\r\n"
                case.write(case.ini, content)

                plan = ["none"] if usable else ["cancel", "ok"]
                run = run_launcher(case, b"a.txt", dialogs=plan, dialog_timeout=1 if usable else 10)
                self.assertEqual(run.exit_code, 0 if usable else 1)
                log = case.read(case.log).split(b"\r\n")
                if usable:
                    self.assertTrue(run.nodialog, run.dialogs)
                    [record] = case.records(editor, count=1)
                    self.assertEqual(record.parameters, PREFIX + b' "a.txt"')
                    self.assertSettingsKept(content, case.read(case.ini), case.win(editor))
                    self.assertEqual(log[2:], [cp932("exeが見つからない"), cp932('起動引数あり: "a.txt"'),
                                               cp932("受け渡し未確認"), b""])
                else:
                    self.assertEqual([d.title for d in run.dialogs], [DIALOG_TITLE, ERROR_TITLE])
                    self.assertEqual(run.dialogs[1].text, error_text(b""))
                    self.assertEqual(case.records(editor, settle=SETTLE), [])
                    # Not written at all: the run found no usable path.
                    self.assertEqual(case.read(case.ini), content)
                    self.assertEqual(log[2:], [cp932("exeが見つからない"), cp932("レジストリが見つからない"), b""])


# ----------------------------------------------------------------- windows


def activations(events, hwnds):
    return [e.hwnd for e in events if e.name == "activate" and e.value != 0 and e.hwnd in hwnds]


class HostileTitlesTest(harness.WineTestCase):
    """Editor windows whose titles hold control bytes and broken double-byte
    characters. The launcher reads them as the system gives them, logs those
    bytes, and raises the ones that are main windows by them."""

    TITLES = [
        # (title as made, shown)
        (bytes(range(1, 32)) + b"\x7f - GVIM", True),
        (b"a.txt - GVIM\x81", True),                   # lead byte at the end
        (b"\x40\x7e\xa0\xfd\xfe\xff - GVIM", False),   # trail bytes alone, 0xA0, 0xFD-0xFF
        (b"GVIM \x81- x", True),                       # a lead byte swallows the dash
        (b"\x81\x7fGVIM - \x82", True),                # 0x7F is no trail byte
        (b"\r\n- GVIM\r\n", True),
        (b"\xe0\xfc\xfc\x81", True),                   # neither dash nor GVIM
        (b"x - gvim\x1b[0m", False),                   # lower case only
        (b"\xff" * 300 + b"-GVIM", True),
    ]

    def test_titles_of_control_bytes_and_broken_characters(self):
        case = self.new_case()
        editor = case.configure(extra=b"debug=1\r\n")
        owner = case.start_windows(case.install_standin("vim/gvim.exe"), self.TITLES)
        bystander = case.start_windows(case.install_standin("other/notepad.exe"), [(b"b - GVIM", True)])
        before = probe()
        self.assertEqual(before.foreground.hwnd, bystander.hwnds[0])
        # The titles as the system gives them, in the order the scan meets
        # them (the z-order when it starts).
        titles = [(w.hwnd, w.title) for w in before.top if w.pid == owner.pid and w.title]
        self.assertEqual(sorted(h for h, _ in titles), sorted(owner.hwnds))
        mains = [h for h, t in titles if b"-" in t and b"GVIM" in t]
        self.assertTrue(0 < len(mains) < len(titles))

        seen = len(owner.events())
        run = run_launcher(case)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(case.records(editor, settle=SETTLE), [])
        expected = [b"ininame=" + case.win(case.ini), b"sGvim=" + case.win(editor), cp932("起動引数なし:")]
        for hwnd, title in titles:
            expected.append(cp932("---gvim全部:") + title)
            if hwnd in mains:
                expected.append(cp932("フィルタ後:") + title)
        self.assertEqual(case.read(case.log), b"".join(line + b"\r\n" for line in expected))

        after = probe(owner.hwnds)
        # The first main window is the one activated, and every main window
        # ends above the other program's window, in the scan's order.
        activated = activations(owner.events()[seen:], owner.hwnds)
        self.assertEqual(list(dict.fromkeys(activated)), mains[:1])
        self.assertEqual(after.foreground.hwnd, mains[0])
        self.assertEqual([w.hwnd for w in after.top if w.hwnd in mains + bystander.hwnds],
                         mains + bystander.hwnds)
        for hwnd, state in after.windows.items():
            shown = dict(zip(owner.hwnds, (s for _, s in self.TITLES)))[hwnd]
            self.assertEqual(state.visible, shown or hwnd in mains, "visibility of %x" % hwnd)


@harness.run_alone  # it measures the scan's time
class ThousandsOfWindowsTest(harness.WineTestCase):
    """3,000 top-level windows of editor and other processes, one editor
    main window among them: the scan goes through all of them in time,
    raises only that one and starts no editor."""

    def test_thousands_of_windows(self):
        case = self.new_case()
        editor = case.configure(extra=b"debug=1\r\n")
        crowds = window_crowds(case, [
            ("crowd1/gvim.exe", 1000, b"GVIM popup"),   # editor windows, no dash
            ("crowd2/vim.exe", 1000, b"x.txt - GVIM"),  # not an editor process
            ("crowd3/gvim.exe", 1000, b""),             # editor windows, untitled
        ])
        main = case.start_windows(case.install_standin("vim/gvim.exe"), [(b"a.txt - GVIM", False)])
        bystander = case.start_windows(case.install_standin("other/notepad.exe"), [(b"b - GVIM", True)])
        before = probe()
        self.assertGreaterEqual(len(before.top), 3000)
        self.assertEqual(before.foreground.hwnd, bystander.hwnds[0])

        started = time.monotonic()
        run = run_launcher(case, timeout=60)
        elapsed = time.monotonic() - started
        self.assertEqual(run.exit_code, 0)
        self.assertLess(elapsed, 30)
        self.assertEqual(case.records(editor, settle=SETTLE), [])

        after = probe(main.hwnds)
        self.assertEqual(after.foreground.hwnd, main.hwnds[0])
        self.assertTrue(after.windows[main.hwnds[0]][1], "the main window is not visible")
        crowd_pids = {c.pid for c in crowds}
        self.assertEqual([w.hwnd for w in after.top if w.pid in crowd_pids and w.visible], [])
        log = case.read(case.log).split(b"\r\n")
        met = [line for line in log if line.startswith(cp932("---gvim全部:"))]
        self.assertEqual(len(met), 1001)
        self.assertEqual([line for line in log if line.startswith(cp932("フィルタ後:"))],
                         [cp932("フィルタ後:a.txt - GVIM")])


# ------------------------------------------------------- the burst queue

# The burst queue's block as the launcher lays it out (burst/burst_block.h).
BLOCK_MARK, BLOCK_LAYOUT = 0x51426D4C, 5
HEAD = struct.Struct("<IIIIQIIIIIIQ")    # mark ... titleSize, handedBy
SLOT_HEAD = struct.Struct("<IIQIIIIIIII")  # state, pid, start ... again, at
TITLE_BYTES, POOL_BYTES, SLOTS = 2000, 256 * 1024, 64
SLOTS_AT = HEAD.size                   # the slots' heads, the title, the words
POOL_AT = SLOTS_AT + SLOTS * SLOT_HEAD.size + TITLE_BYTES
BLOCK_SIZE = POOL_AT + POOL_BYTES
HOLDER_AT = 12                 # holderPid, then holderStart
SLOT_RUN_AT = 4                # a slot's pid, then its start
# 5 runs that each go alone take their turns at the run mutex: well under
# its bound (30 s) and the editor's (10 s), which a stalled run would reach.
ALONE_AT_ONCE = 10


def queue_name(case):
    """The name of the burst queue of the case's launcher: its settings
    file's path in UTF-16, ASCII letters folded, by FNV-1a in 16 hex digits."""
    number = 0xCBF29CE484222325
    text = case.win_wide(case.ini).encode("utf-16-le")
    for unit in struct.unpack("<%dH" % (len(text) // 2), text):
        unit = unit - 32 if 0x61 <= unit <= 0x7A else unit
        number = ((number ^ unit) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return b"Local\\Lumbra.Burst.Queue.%d.%016X" % (BLOCK_LAYOUT, number)


def block(holder=(0, 0), next_order=0, title=None, slots=()):
    """A block with the head's fields and (slot, head fields, data) in it."""
    data = bytearray(BLOCK_SIZE)
    known, size = (1, title) if title is not None else (0, 0)
    HEAD.pack_into(data, 0, BLOCK_MARK, BLOCK_LAYOUT, BLOCK_SIZE, holder[0], holder[1],
                   next_order, known, 0, 0, known, size, 0)
    at = 0
    for index, fields, words in slots:
        SLOT_HEAD.pack_into(data, SLOTS_AT + index * SLOT_HEAD.size, *fields, at)
        data[POOL_AT + at:POOL_AT + at + len(words)] = words
        at += len(words)
    return bytes(data)


class BurstQueueTest(harness.WineTestCase):
    """What another program leaves under the queue's name never brings a
    run down: it opens its file and ends 0."""

    def run_beside(self, case, editor, content, own_at=()):
        case.hold_mapping(queue_name(case), content, own_at)
        started = time.monotonic()
        run = run_launcher(case, b"a.txt", timeout=20)
        elapsed = time.monotonic() - started
        self.assertEqual(run.exit_code, 0)
        [record] = case.records(editor, count=1)
        self.assertEqual(record.parameters, PREFIX + b' "a.txt"')
        return case.read(case.log), elapsed

    def test_a_spoilt_block_leaves_the_run_alone_and_is_logged(self):
        spoilt = {
            # A waiting slot whose size runs past the view, and a title's
            # size of 16 MB.
            "sizes past their room": block(next_order=1, title=0xFFFFFF, slots=[
                (0, (1, 4242, 99, 0, 0, 0, 0, 0x7FFFFFFF, 1, 0), b"x.txt\0")]),
            "another layout": random.Random(7).randbytes(BLOCK_SIZE),
        }
        for name, content in spoilt.items():
            with self.subTest(name):
                case = self.new_case()
                editor = case.configure(case.install_standin(), DEBUG_ON)
                log, _ = self.run_beside(case, editor, content)
                self.assertIn(b"\r\n" + cp932("キュー不正:") + queue_name(case) + b"\r\n", log)
                self.assertEqual(log.count(cp932("キュー不正:")), 1)

    def test_a_block_too_small_leaves_the_run_alone_and_is_logged(self):
        # The system gives no view of the launcher's size of it.
        case = self.new_case()
        editor = case.configure(case.install_standin(), DEBUG_ON)
        log, elapsed = self.run_beside(case, editor, b"\xff" * 4096)
        self.assertLess(elapsed, 10)
        self.assertIn(b"\r\n" + cp932("キュー不正:") + queue_name(case) + b"\r\n", log)

    def test_memory_made_first_that_runs_cannot_read_leaves_runs_at_once_alone(self):
        # Another program made the memory under the queue's name before any
        # run: with SEC_RESERVE, wholly or with only the head's page
        # committed (a sound head over a pool that faults on Windows; Wine
        # lets the reserved pages be read, so the log shows the check),
        # shorter than the block, or of another layout. Every run of a burst
        # goes alone at once, each waiting only for its own turn, and every
        # file reaches the one editor.
        sound_head = block()[:4096]
        made_first = [
            ("reserved, nothing committed", lambda c, n: c.hold_reserved(n, BLOCK_SIZE)),
            ("reserved but the head's page", lambda c, n: c.hold_reserved(n, BLOCK_SIZE, sound_head)),
            ("reserved and shorter", lambda c, n: c.hold_reserved(n, 4096)),
            ("committed and shorter", lambda c, n: c.hold_reserved(n, 4096, sound_head)),
            ("another layout", lambda c, n: c.hold_mapping(n, random.Random(3).randbytes(BLOCK_SIZE))),
        ]
        names = ["f%d.txt" % i for i in range(5)]
        for what, make in made_first:
            with self.subTest(what):
                case = self.new_case()
                editor = case.configure(case.install_standin(server=0.4), DEBUG_ON)
                make(case, queue_name(case))
                try:
                    started = time.monotonic()
                    runs = run_launchers(case, [n.encode() for n in names], timeout=25)
                    elapsed = time.monotonic() - started
                    self.assertEqual([r.exit_code for r in runs], [0] * len(names))
                    self.assertLess(elapsed, ALONE_AT_ONCE)
                    held = case.held(editor, names, timeout=0)
                    self.assertEqual(len(held), 1, "the files reached several editors: %r" % held)
                    self.assertEqual(sorted(*held.values()), names)
                    self.assertIn(b"\r\n" + cp932("キュー不正:") + queue_name(case) + b"\r\n",
                                  case.read(case.log))
                finally:
                    # Not left for the cleanup: the next round's runs would meet it.
                    case.stop_editors(editor)

    def test_a_holder_that_is_another_live_program_is_not_waited_for(self):
        # A sound block whose holder, with its answered slot, is holder.exe:
        # it lives on, but runs no launcher.
        case = self.new_case()
        editor = case.configure(case.install_standin(), DEBUG_ON)
        content = block(next_order=1, slots=[(0, (4, 0, 0, 0, 0, 0, 0, 0, 0, 0), b"")])
        log, elapsed = self.run_beside(case, editor, content,
                                       own_at=(HOLDER_AT, SLOTS_AT + SLOT_RUN_AT))
        self.assertLess(elapsed, 10)
        self.assertNotIn(cp932("キュー不正:"), log)


if __name__ == "__main__":
    unittest.main()
