"""A model of how Wine's profile routines read a settings file, for the
hostile-input tests: the views of a file before and after a run are compared
(measured against GetPrivateProfileSectionNamesA / GetPrivateProfileSectionA
on the fixtures of test_hostile.py).

- the bytes become characters by the ANSI code page 932: a lead byte takes
  the next byte with it whatever it is (a line feed too), unless that byte
  is NUL; a pair or a byte without a character becomes U+30FB;
- lines end at runs of CR and LF; each line is trimmed of the blanks
  TAB, LF, VT, FF, CR, space and ^Z (0x1A), and empty lines are dropped;
- a line that begins with "[" and holds a "]" starts a section named by
  what lies between the "[" and the last "]", trimmed likewise; lines
  before the first section belong to a nameless one;
- any other line is a key: up to its first "=" the name (trimmed), after
  it the value (trimmed); a line without "=" is a key with no value;
- names and values end, for every reader, at a NUL character.

What "the same" means here (SettingsView.entries): every section in file
order, duplicates included, named as a reader sees it, with every key in
order, comment lines too, and its value or its lack of one. Two things that
Wine's own rewrite changes are left out, since no read by name can tell
them apart: keys whose name is empty, and the header of a section whose
name is empty (the rewrite drops it, so its keys belong to the section
before it, and they are counted there). Section and key names match
without regard to the case of A to Z, as the routines look them up.
"""
import re

BLANKS = "\t\n\x0b\x0c\r \x1a"
UNMAPPED = "\u30fb"


def _is_lead(byte):
    return 0x81 <= byte <= 0x9F or 0xE0 <= byte <= 0xFC


def ansi_text(data):
    """The characters that the system's code page 932 makes of the bytes."""
    try:
        return data.decode("cp932")
    except UnicodeDecodeError:
        pass
    out, i = [], 0
    while i < len(data):
        width = 2 if _is_lead(data[i]) and i + 1 < len(data) and data[i + 1] != 0 else 1
        piece = data[i:i + width]
        i += width
        try:
            out.append(piece.decode("cp932"))
        except UnicodeDecodeError:
            out.append(UNMAPPED)
    return "".join(out)


def _as_read(text):
    """A name or value as a reader gets it: up to the first NUL; the
    rewrite trims what that leaves at its end."""
    return text.split("\0", 1)[0].rstrip(BLANKS)


class SettingsView:
    """A settings file as the profile routines read it."""

    def __init__(self, data):
        self.sections = []  # [name, [(key, value or None)]]
        current = ["", []]
        self.sections.append(current)
        for line in re.split(r"[\r\n]+", ansi_text(data)):
            line = line.strip(BLANKS)
            if not line:
                continue
            if line[0] == "[" and "]" in line:
                name = _as_read(line[1:line.rindex("]")].strip(BLANKS))
                if name:
                    current = [name, []]
                    self.sections.append(current)
                continue  # a nameless section's keys stay with the one before
            if "=" in line:
                key, value = line.split("=", 1)
                key, value = _as_read(key), _as_read(value.lstrip(BLANKS))
            else:
                key, value = _as_read(line), None
            if key:
                current[1].append((key, value))

    def find(self, section, key):
        """(section index, key index or None) of what a read of the key finds:
        the first section of that name, the first key of that name in it."""
        for s, (name, keys) in enumerate(self.sections):
            if s and name.lower() == section.lower():
                for k, (kname, _) in enumerate(keys):
                    if kname.lower() == key.lower():
                        return s, k
                return s, None
        return None, None

    def value(self, section, key):
        s, k = self.find(section, key)
        return None if k is None else self.sections[s][1][k][1]

    def entries(self, without=None, made=False):
        """Every section and key, less the key `without` (section, key) at
        the place a read finds it, and less its section when the write made
        that section for it."""
        sections = [[name, list(keys)] for name, keys in self.sections]
        if without is not None:
            s, k = self.find(*without)
            if k is not None:
                del sections[s][1][k]
                if made:
                    del sections[s]
        return [(name, tuple(keys)) for name, keys in sections if name or keys]
