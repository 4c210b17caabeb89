"""Lumbra.exe as built: PE header, imports and resources, read from its bytes,
and what its own throw helpers throw in place of the C++ library's.

Needs no Wine but for the throw helpers. The file is build/win32/Lumbra.exe,
or $LUMBRA_EXE.
"""

import os
import struct
import unittest
from pathlib import Path

COVERS = ("src/", "res/", "cmake/")  # what tools/test.sh --quick runs this module for

ROOT = Path(__file__).resolve().parents[2]
EXE = Path(os.environ.get("LUMBRA_EXE", ROOT / "build" / "win32" / "Lumbra.exe"))
ICO = ROOT / "res" / "lumbra.ico"

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll",
               "ntdll.dll"}


class PE:
    """The parts of a PE32 file that these tests look at."""

    def __init__(self, data):
        self.data = data
        (pe_at,) = struct.unpack_from("<I", data, 0x3C)
        if data[:2] != b"MZ" or data[pe_at:pe_at + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        coff = pe_at + 4
        (self.machine, sections, _, self.symbol_table, self.symbols, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        (self.magic,) = struct.unpack_from("<H", data, opt)
        (self.subsystem,) = struct.unpack_from("<H", data, opt + 68)
        (dirs,) = struct.unpack_from("<I", data, opt + 92)
        self.directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i)
                            for i in range(dirs)]
        self.sections = []
        at = opt + opt_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva,
                                  max(vsize, raw_size), raw_at))

    def offset(self, rva):
        for _, start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def import_names(self, directory=1, entry_size=20, name_field=3):
        """DLL names of the import table (directory 1) or of the delay-load
        table (directory 13: 32-byte entries, the name in field 1)."""
        if directory >= len(self.directories):
            return []
        rva, size = self.directories[directory]
        names = []
        if not rva:
            return names
        at = self.offset(rva)
        while True:
            fields = struct.unpack_from(f"<{entry_size // 4}I", self.data, at)
            if not any(fields):
                return names
            names.append(self.cstring(fields[name_field]))
            at += entry_size

    def resources(self):
        """{(type, name): {language: bytes}}; names are ints or strings."""
        rva, _ = self.directories[2]
        if not rva:
            return {}
        base = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                if key & 0x80000000:
                    (n,) = struct.unpack_from("<H", self.data, base + (key & 0x7FFFFFFF))
                    start = base + (key & 0x7FFFFFFF) + 2
                    key = self.data[start:start + 2 * n].decode("utf-16-le")
                yield key, target

        found = {}
        for rtype, t in entries(0):
            for name, n in entries(t & 0x7FFFFFFF):
                for lang, leaf in entries(n & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(data_rva)
                    found.setdefault((rtype, name), {})[lang] = self.data[at:at + size]
        return found


def version_tree(data, at=0):
    """One node of a VS_VERSIONINFO block: (key, value bytes, type, children)."""
    length, value_length, vtype = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if vtype == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = version_tree(data, pos)
        children.append(child[:4])
        pos = (pos + child[4] + 3) & ~3
    return key, value, vtype, children, length


def child(node, key):
    matches = [c for c in node[3] if c[0] == key]
    if len(matches) != 1:
        raise AssertionError(f"{key!r} under {node[0]!r}: {len(matches)} found, "
                             f"children are {[c[0] for c in node[3]]}")
    return matches[0]


def ico_images(data):
    """(width, height, bpp, image bytes) of each image of an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, bpp, size, at = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bpp, data[at:at + size]))
    return images


class ExeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not EXE.is_file():
            raise AssertionError(f"{EXE} is missing: build it with "
                                 "cmake --preset win32 && cmake --build --preset win32")
        cls.pe = PE(EXE.read_bytes())
        cls.res = cls.pe.resources()

    def test_header_is_32_bit_gui_and_stripped(self):
        pe = self.pe
        self.assertEqual(pe.machine, 0x14C, "machine i386")
        self.assertEqual(pe.magic, 0x10B, "PE32 optional header")
        self.assertTrue(pe.characteristics & 0x0002, "executable image")
        self.assertFalse(pe.characteristics & 0x2000, "not a DLL")
        # A console subsystem (3) would open a console window on every start.
        self.assertEqual(pe.subsystem, 2, "GUI subsystem")
        self.assertEqual((pe.symbol_table, pe.symbols), (0, 0), "no COFF symbols")
        debug = [s[0] for s in pe.sections if s[0].startswith((".debug", "/"))]
        self.assertEqual(debug, [], "no debug sections")
        print(f"\n  {EXE.name}: {EXE.stat().st_size} bytes, stripped", end=" ")

    def test_imports_only_system_dlls(self):
        names = [n.lower() for n in self.pe.import_names()]
        self.assertTrue(names, "an import table")
        self.assertLessEqual(set(names), SYSTEM_DLLS, f"imports {names}")
        # The window scan's module-name call, the open-file dialog, the
        # editor's start and the registry are loaded when first needed; a
        # static import would cost every run.
        delayed = [n.lower() for n in self.pe.import_names(13, 32, 1)]
        for dll in ("psapi.dll", "comdlg32.dll", "shell32.dll", "advapi32.dll"):
            self.assertNotIn(dll, names)
        self.assertLessEqual(set(delayed), SYSTEM_DLLS | {"comdlg32.dll"},
                             f"delay-loads {delayed}")

    def test_no_manifest(self):
        self.assertEqual([k for k in self.res if k[0] == RT_MANIFEST], [])

    def test_main_icon_has_the_two_images(self):
        groups = self.res.get((RT_GROUP_ICON, "MAINICON"))
        self.assertIsNotNone(groups, f"icon groups: {[k for k in self.res if k[0] == RT_GROUP_ICON]}")
        self.assertEqual(list(groups), [0x0411], "the icon group is stored as Japanese")
        (group,) = groups.values()
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((kind, count), (1, 2))
        seen = []
        for i in range(count):
            w, h, _, _, _, bpp, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            (image,) = self.res[(RT_ICON, icon_id)].values()
            self.assertEqual(len(image), size, f"icon {icon_id}: size in the group")
            self.check_icon_image(image, w, h, bpp)
            seen.append((w, h, bpp, image))
        self.assertEqual(sorted(s[:3] for s in seen), [(32, 32, 32), (48, 48, 8)])
        # The images are those of res/lumbra.ico (a stale build shows here).
        self.assertEqual(sorted(seen), sorted(ico_images(ICO.read_bytes())))

    def check_icon_image(self, image, w, h, bpp):
        size, iw, ih, planes, ibpp = struct.unpack_from("<IiiHH", image, 0)
        self.assertEqual((size, iw, ih, planes, ibpp), (40, w, 2 * h, 1, bpp))
        palette = 4 * (1 << bpp) if bpp <= 8 else 0
        xor_stride = (w * bpp + 31) // 32 * 4
        and_stride = (w + 31) // 32 * 4
        self.assertEqual(len(image), 40 + palette + xor_stride * h + and_stride * h)
        pixels = image[40 + palette:40 + palette + xor_stride * h]
        mask = image[40 + palette + xor_stride * h:]
        clear = [[bool(mask[y * and_stride + x // 8] & (0x80 >> x % 8)) for x in range(w)]
                 for y in range(h)]
        self.assertTrue(any(not c for row in clear for c in row), "something is drawn")
        if bpp == 32:
            # The mask says transparent exactly where alpha is 0, so that a
            # system that ignores alpha shows the same outline.
            for y in range(h):
                for x in range(w):
                    alpha = pixels[y * xor_stride + 4 * x + 3]
                    self.assertEqual(clear[y][x], alpha == 0, f"pixel {x},{y} alpha {alpha}")
            self.assertTrue(any(0 < pixels[i] < 255 for i in range(3, len(pixels), 4)),
                            "edges smoothed by partial alpha")
        else:
            # A transparent pixel must be black, or the XOR paints it.
            colours = [image[40 + 4 * i:40 + 4 * i + 3] for i in range(256)]
            for y in range(h):
                for x in range(w):
                    if clear[y][x]:
                        self.assertEqual(colours[pixels[y * xor_stride + x]], b"\0\0\0")
            used = {pixels[y * xor_stride + x] for y in range(h) for x in range(w)}
            self.assertGreater(len(used), 8, "a picture, not a flat square")

    def test_version_block(self):
        blocks = self.res.get((RT_VERSION, 1))
        self.assertIsNotNone(blocks, "a version resource with id 1")
        self.assertEqual(list(blocks), [0x0411], "the version block is stored as Japanese")
        (data,) = blocks.values()
        root = version_tree(data)
        self.assertEqual(root[0], "VS_VERSION_INFO")
        fixed = struct.unpack_from("<13I", root[1], 0)
        self.assertEqual(fixed[0], 0xFEEF04BD)

        def quad(ms, ls):
            return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        self.assertEqual(quad(fixed[2], fixed[3]), (0, 1, 0, 115), "file version")
        self.assertEqual(quad(fixed[4], fixed[5]), (0, 1, 0, 115), "product version")

        table = child(child(root, "StringFileInfo"), "041103A4")
        strings = {c[0]: c[1].decode("utf-16-le").rstrip("\0") for c in table[3]}
        self.assertEqual(strings.get("FileVersion"), "0.1.0.115")
        self.assertEqual(strings.get("ProductName"), "Lumbra")
        self.assertEqual(strings.get("OriginalFilename"), "Lumbra.exe")
        description = strings.get("FileDescription", "")
        self.assertRegex(description, r"^[\x20-\x7e]+$", "one line of English")
        for word in ("launcher", "gvim", "tab"):
            self.assertIn(word, description.lower())

        translation = child(child(root, "VarFileInfo"), "Translation")[1]
        self.assertEqual(struct.unpack("<HH", translation), (0x0411, 932))


class ThrowHelpersTest(unittest.TestCase):
    """Lumbra.exe throws the C++ library's errors with helpers of its own
    (src/platform/win32_throw_helpers.cpp). The throw probe, built with them
    and with the library's, makes the library throw each; the error report
    would see the same of every one: out of memory or not, and the text."""

    def run_probe(self, name):
        import harness  # starts Wine only for this class

        exe = harness.helper(name)
        if not exe.is_file():
            self.fail(f"{exe} is missing: build it with cmake --build --preset win32")
        code, output = harness.run_wine([exe])
        self.assertEqual(code, 0, output)
        lines = output.decode("ascii", "replace").splitlines()
        return [line for line in lines if line.startswith("helpers: ")], \
            [line for line in lines if ": " in line and not line.startswith("helpers: ")]

    def test_the_report_sees_what_the_librarys_helpers_throw(self):
        own_kind, own = self.run_probe("throwprobe")
        library_kind, library = self.run_probe("throwprobe_library")
        # The probes use the helpers they are built with.
        self.assertEqual((own_kind, library_kind), (["helpers: own"], ["helpers: library"]))
        self.assertEqual(len(own), 10, own)
        self.assertEqual(own, library)
        self.assertIn("allocate over max_size: bad_alloc std::bad_alloc", own)
        self.assertIn("string substr: exception basic_string::substr: __pos (which is 5) > "
                      "this->size() (which is 3)", own)


if __name__ == "__main__":
    unittest.main()
