"""The release archive and the user's documents: two builds in two folders
give the same Lumbra.exe and zip; the zip holds what a user needs, in the
form Windows expects; the guide and the README quote only texts that the
launcher really shows, and state the project's version.

The build tests need no Wine: they copy the source tree twice and build the
package of each copy with the win32 preset (about ten seconds a build)."""
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

COVERS = ("src/", "res/", "docs/", "cmake/", "README.md")  # what tools/test.sh --quick runs this module for

REPO = Path(__file__).resolve().parents[2]
GUIDE = REPO / "docs" / "guide.txt"
README = REPO / "README.md"
TEXTS_H = REPO / "src" / "common" / "texts.h"
ENTRIES = ["Lumbra.exe", "Lumbra.ini", "Lumbra.txt"]
RELEASE_TIME = (2024, 6, 1, 0, 0, 0)  # the default of cmake/packaging.cmake
EXAMPLE_EDITOR = b"C:\\Program Files\\Vim\\vim91\\gvim.exe"


def project():
    """(version, description) from project() in CMakeLists.txt."""
    text = (REPO / "CMakeLists.txt").read_text()
    match = re.search(r'project\(\s*Lumbra\s+VERSION\s+([0-9.]+)\s+DESCRIPTION\s+"([^"]*)"', text)
    return match.group(1), match.group(2)


def launcher_texts():
    """Every text of texts.h, by name, decoded from its CP932 bytes."""
    source = TEXTS_H.read_text()
    texts = {}
    for name, literals in re.findall(
        r"std::string_view\s+(\w+)\s*=\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);", source
    ):
        data = bytearray()
        for body in re.findall(r'"((?:[^"\\]|\\.)*)"', literals):
            i = 0
            while i < len(body):
                if body.startswith("\\x", i):
                    digits = re.match(r"[0-9A-Fa-f]+", body[i + 2 :]).group(0)
                    data.append(int(digits, 16))
                    i += 2 + len(digits)
                elif body[i] == "\\":
                    data.extend({"\\": b"\\", '"': b'"', "'": b"'", "n": b"\n", "r": b"\r"}[body[i + 1]])
                    i += 2
                else:
                    data.extend(body[i].encode("ascii"))
                    i += 1
        texts[name] = bytes(data).decode("cp932")
    return texts


def pe_time_stamp(exe):
    data = Path(exe).read_bytes()
    header = int.from_bytes(data[0x3C:0x40], "little")
    assert data[header : header + 4] == b"PE\0\0"
    return int.from_bytes(data[header + 8 : header + 12], "little")


def profile(data):
    """The sections and keys of a settings file as the Windows profile
    routines read them: lines trimmed, a line of [name] opens a section, a
    line key=value sets a key (names without letter case); others count for
    nothing."""
    sections = {}
    current = None
    for line in data.split(b"\r\n"):
        line = line.strip()
        if line.startswith(b"[") and line.endswith(b"]"):
            current = sections.setdefault(line[1:-1].strip().lower(), {})
        elif current is not None and b"=" in line:
            key, value = line.split(b"=", 1)
            current.setdefault(key.strip().lower(), value.strip())
    return sections


def source_files():
    """The files of the working tree that a build uses: what git tracks or
    would track (build/ and the like left out)."""
    try:
        listed = subprocess.run(
            ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            cwd=REPO, capture_output=True, check=True,
        ).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):  # not a checkout
        listed = [str(p.relative_to(REPO)) for p in REPO.rglob("*")
                  if p.relative_to(REPO).parts[0] not in ("build", ".git")]
    return [name for name in listed if name and (REPO / name).is_file()]


def build_package(source, env, umask):
    def set_umask():
        os.umask(umask)

    for command in (["cmake", "--preset", "win32"], ["cmake", "--build", "--preset", "win32", "--target", "package"]):
        done = subprocess.run(command, cwd=source, env=env, capture_output=True, text=True,
                              preexec_fn=set_umask, timeout=600)
        if done.returncode != 0:
            raise AssertionError("%s failed in %s:\n%s%s" % (" ".join(command), source, done.stdout, done.stderr))
    return source / "build" / "win32"


class ReleaseBuildTest(unittest.TestCase):
    """Two clean builds of the same sources, in folders of different names
    and depths, with different source-file times, time zones and umasks."""

    @classmethod
    def setUpClass(cls):
        for tool in ("cmake", "ninja", "i686-w64-mingw32-g++"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("%s is not installed (tools/bootstrap.sh installs it)" % tool)
        cls.version, cls.description = project()
        cls.temp = Path(tempfile.mkdtemp(prefix="lumbra-release-"))
        cls.sources = [cls.temp / "a", cls.temp / "second copy" / "of the sources" / "lumbra"]
        files = source_files()
        for source in cls.sources:
            for name in files:
                target = source / name
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(REPO / name, target)
        for name in files:  # the second copy's files from another day
            os.utime(cls.sources[1] / name, (1e9, 1e9))
        base = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "TZ")}
        cls.builds = [
            build_package(cls.sources[0], dict(base, TZ="UTC"), 0o022),
            build_package(cls.sources[1], dict(base, TZ="Asia/Tokyo"), 0o077),
        ]
        cls.zip_name = "Lumbra-%s-win32.zip" % cls.version

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def test_two_builds_give_the_same_bytes(self):
        first, second = self.builds
        for name in ("Lumbra.exe", self.zip_name):
            with self.subTest(file=name):
                digests = [hashlib.sha256((build / name).read_bytes()).hexdigest() for build in (first, second)]
                self.assertEqual(digests[0], digests[1], "%s differs between the two builds" % name)

    def test_exe_holds_no_time_stamp_and_no_build_path(self):
        for source, build in zip(self.sources, self.builds):
            exe = (build / "Lumbra.exe").read_bytes()
            self.assertEqual(pe_time_stamp(build / "Lumbra.exe"), 0)
            for folder in (str(source), str(build), str(self.temp)):
                self.assertNotIn(folder.encode(), exe)

    def test_zip_holds_exe_guide_and_example_settings(self):
        build = self.builds[0]
        with zipfile.ZipFile(build / self.zip_name) as archive:
            infos = archive.infolist()
            self.assertEqual([i.filename for i in infos], ENTRIES)
            for info in infos:
                with self.subTest(entry=info.filename):
                    self.assertEqual(info.date_time, RELEASE_TIME)
                    mode = info.external_attr >> 16
                    self.assertEqual(mode, 0o100755 if info.filename.endswith(".exe") else 0o100644)
            self.assertEqual(archive.read("Lumbra.exe"), (build / "Lumbra.exe").read_bytes())
            guide = archive.read("Lumbra.txt")
            ini = archive.read("Lumbra.ini")

        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"), "the guide starts with a UTF-8 byte-order mark")
        for name, data in (("Lumbra.txt", guide), ("Lumbra.ini", ini)):
            with self.subTest(text=name):
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "every line ends in CR LF")
                self.assertTrue(data.endswith(b"\r\n"))
        text = guide[3:].decode("utf-8")
        self.assertIn("Lumbra %s" % self.version, text)
        self.assertIn(self.description, text)
        self.assertNotIn("@", text.replace("@PROJECT", ""), "a placeholder was left unfilled")

        ini.decode("cp932")
        self.assertFalse(ini.startswith(b"\xef\xbb\xbf"), "no byte-order mark in front of [Initialize]")
        settings = profile(ini)
        self.assertEqual(list(settings), [b"initialize"])
        self.assertEqual(settings[b"initialize"], {b"gvim_fullpath": EXAMPLE_EDITOR, b";debug": b"1"},
                         "the example names gvim.exe and leaves debug off")

    def test_checksum_file_names_the_zip(self):
        build = self.builds[0]
        digest = hashlib.sha256((build / self.zip_name).read_bytes()).hexdigest()
        line = (build / (self.zip_name + ".sha256")).read_text().split()
        self.assertEqual(line, [digest, self.zip_name])


class DocumentsTest(unittest.TestCase):
    """The guide (docs/guide.txt, shipped as Lumbra.txt) and the README."""

    @classmethod
    def setUpClass(cls):
        cls.texts = launcher_texts()
        cls.documents = {path.name: path.read_text(encoding="utf-8") for path in (GUIDE, README)}

    def test_texts_h_decodes_to_the_texts_beside_it(self):
        # The decoding itself must be right, or the checks below prove nothing.
        self.assertEqual(self.texts["kErrorBoxTitle"], "エラー")
        self.assertEqual(self.texts["kLogEditorWindow"], "---gvim全部:")
        self.assertEqual(self.texts["kReportOccurred"], " で発生しました。")
        self.assertGreaterEqual(len(self.texts), 20)

    def test_every_japanese_text_is_one_the_launcher_shows(self):
        """Each line with Japanese in it is made of launcher texts and ASCII:
        no Japanese character stands outside a whole text of texts.h."""
        pieces = sorted(set(self.texts.values()), key=len, reverse=True)

        def covered(line):
            reachable = [False] * (len(line) + 1)
            reachable[0] = True
            for i in range(len(line)):
                if not reachable[i]:
                    continue
                if ord(line[i]) < 128:
                    reachable[i + 1] = True
                for piece in pieces:
                    if line.startswith(piece, i):
                        reachable[i + len(piece)] = True
            return reachable[-1]

        for name, text in self.documents.items():
            for number, line in enumerate(text.splitlines(), 1):
                if any(ord(c) >= 128 for c in line):
                    with self.subTest(document=name, line=number):
                        self.assertTrue(covered(line), "%s:%d: %s" % (name, number, line))

    def test_documents_quote_what_the_user_sees(self):
        t = self.texts
        seen = [
            "gvim.exe" + t["kPleaseSpecify"],
            t["kErrorBoxTitle"],
            "gvim.exe" + t["kPlaceNotFound"],
            "<path>" + t["kIsInvalid"],
            t["kErrorReportTitle"],
            "<kind>" + t["kReportAtModule"] + "Lumbra.exe" + t["kReportAtPlace"] + "<address>" + t["kReportOccurred"],
            "<ini path>" + t["kCannotWrite"] + ".",
            "<ini path>" + t["kCannotRead"] + ".",
            t["kFilePrefix"] + "<log path>" + t["kCannotCreate"] + ".",
            t["kStreamWriteError"] + ".",
            "'" + t["kInvalidDataType"] + ".",
            "ininame=",
            "sGvim=",
            t["kLogExeNotFound"],
            t["kLogRegistryNotFound"],
            t["kLogWithArguments"],
            t["kLogWithoutArguments"],
            t["kLogEditorWindow"],
            t["kLogMainWindow"],
            t["kLogRunningGvim"],
            "gvim.exe" + t["kLogExitCode"],
            "Applications\\gvim.exe\\shell\\open\\command",
            "shell:sendto",
            "gvim_fullpath",
            "[Initialize]",
            "-d",
        ]
        for name, text in self.documents.items():
            for quote in seen:
                with self.subTest(document=name, text=quote):
                    self.assertIn(quote, text)

    def test_readme_states_the_project_version(self):
        version, _ = project()
        readme = self.documents["README.md"]
        self.assertIn("version %s" % version, readme)
        self.assertEqual(set(re.findall(r"\b\d+\.\d+\.\d+\.\d+\b", readme)), {version},
                         "every version that the README names is the project's")
        self.assertIn("@PROJECT_VERSION@", self.documents["guide.txt"], "the guide takes the version from the build")


class ExampleSettingsTest(unittest.TestCase):
    """The example Lumbra.ini, as shipped, under the real launcher: the
    launcher reads gvim_fullpath from it, keeps its hand-written lines, and
    writes a log only once the ";" is gone from debug=1."""

    def setUp(self):
        import harness  # starts Wine only for this class

        self.harness = harness
        shipped = REPO / "build" / "win32" / "release" / "Lumbra.ini"
        if not shipped.is_file():
            self.fail("%s is missing: configure the win32 build first" % shipped)
        self.example = shipped.read_bytes()

    def run_with(self, settings):
        h = self.harness
        case = h.new_case(self)
        editor = case.install_standin()
        case.write(case.ini, settings.replace(EXAMPLE_EDITOR, case.win(editor)))
        run = h.run_launcher(case, b"a.txt")
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(case.records(editor, count=1)), 1)
        return case, editor

    def test_example_as_shipped_keeps_its_lines_and_writes_no_log(self):
        case, editor = self.run_with(self.example)
        after = case.read(case.ini)
        self.assertEqual(profile(after)[b"initialize"][b"gvim_fullpath"], case.win(editor))
        self.assertIn(b";debug=1\r\n", after)
        for line in self.example.split(b"\r\n"):
            if line.startswith(b";"):
                self.assertIn(line, after)
        self.assertIsNone(case.read(case.log))

    def test_debug_line_without_semicolon_switches_the_log_on(self):
        case, _ = self.run_with(self.example.replace(b";debug=1", b"debug=1"))
        log = case.read(case.log)
        self.assertIsNotNone(log)
        self.assertTrue(log.startswith(b"ininame=" + case.win(case.ini) + b"\r\n"))
        self.assertIn(b"debug=1\r\n", case.read(case.ini))


if __name__ == "__main__":
    unittest.main()
