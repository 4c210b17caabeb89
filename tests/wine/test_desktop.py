"""The desktop as users have it, made by the stand-in and read by the probe:
editor windows maximised, minimised (from normal or from maximised),
hidden or normal, a main window whose thread stops answering, and the file
association's "open" and "edit" keys."""
import time
import unittest

import harness
from harness import probe

MAXIMISED, MINIMISED, RESTORED = 2, 1, 0  # WM_SIZE's kinds in the size events


class WindowStatesTest(harness.WineTestCase):
    STATES = [
        # (layout state, visible, iconic, maximised, the WM_SIZE kinds it went through)
        ("shown", True, False, False, [RESTORED]),
        ("normal", True, False, False, [RESTORED]),
        ("hidden", False, False, False, []),
        ("maximized", True, False, True, [MAXIMISED]),
        ("minimized", True, True, False, [MINIMISED]),
        ("maxmin", True, True, False, [MAXIMISED, MINIMISED]),
    ]

    def test_windows_start_in_each_state(self):
        case = self.new_case()
        windows = [(state.encode() + b" - GVIM", state) for state, *_ in self.STATES]
        owner = case.start_windows(case.install_standin(), windows)
        seen = probe(owner.hwnds)
        events = owner.events()
        top = {w.hwnd: w for w in seen.top}
        for hwnd, (state, visible, iconic, zoomed, sizes) in zip(owner.hwnds, self.STATES):
            with self.subTest(state):
                got = seen.windows[hwnd]
                self.assertEqual((got.visible, got.iconic, got.zoomed), (visible, iconic, zoomed))
                self.assertEqual((top[hwnd].visible, top[hwnd].iconic, top[hwnd].zoomed),
                                 (visible, iconic, zoomed))
                kinds = [e.value for e in events if e.hwnd == hwnd and e.name == "size"]
                # Repeats of one kind collapse: Wine sends some twice.
                self.assertEqual([k for i, k in enumerate(kinds) if i == 0 or kinds[i - 1] != k],
                                 sizes)
        # The last window shown holds the foreground, and the probe reports
        # its state there too.
        self.assertEqual(seen.foreground.hwnd, owner.hwnds[-1])
        self.assertEqual((seen.foreground.visible, seen.foreground.iconic), (True, True))


class HungWindowTest(harness.WineTestCase):
    def test_a_main_window_that_stops_answering(self):
        for when in ("now", "later"):
            with self.subTest(when):
                case = self.new_case()
                owner = case.start_windows(case.install_standin(), [(b"a.txt - GVIM", True)],
                                           hang=when)
                [hwnd] = owner.hwnds
                if when == "later":
                    self.assertTrue(probe([hwnd]).windows[hwnd].answers)
                    owner.hang()
                seen = probe([hwnd])
                self.assertFalse(seen.windows[hwnd].answers)
                # Its title still reads: GetWindowTextA asks nothing of it.
                self.assertEqual([w.title for w in seen.top if w.hwnd == hwnd], [b"a.txt - GVIM"])
                started = time.monotonic()
                owner.stop()
                self.assertIsNotNone(owner.process.poll())
                self.assertLess(time.monotonic() - started, 5)


class AssociationKeysTest(harness.WineTestCase):
    def test_open_and_edit_keys(self):
        case = self.new_case()
        opened = harness.association_for(case.path("vim/gvim.exe"))
        edited = '"%LUMBRA_EDITOR_DIR%\\gvim.exe" "%1"'
        case.set_association(opened)
        case.set_association(edited, "REG_EXPAND_SZ", verb="edit")
        self.assertEqual(harness.reg_query(harness.GVIM_VERB_KEY % "open"), ("REG_SZ", opened))
        self.assertEqual(harness.reg_query(harness.GVIM_VERB_KEY % "edit"),
                         ("REG_EXPAND_SZ", edited))
        case.clear_association()
        for verb in ("open", "edit"):
            self.assertIsNone(harness.reg_query(harness.GVIM_VERB_KEY % verb))


if __name__ == "__main__":
    unittest.main()
