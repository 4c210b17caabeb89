"""The layer check on small trees: what it lets through, and how it names a fault."""
import contextlib
import io
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def check(self, files):
        """Runs the check on a tree of {path below src: text}; gives its exit code and output."""
        with tempfile.TemporaryDirectory() as root:
            src = Path(root) / "src"
            for name, text in files.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                code = check_layers.main(src)
            return code, out.getvalue().splitlines()

    def test_includes_downwards_and_within_a_folder_pass(self):
        code, out = self.check({
            "run/main.cpp": '#include "run/run.h"\n#include "launch/a.h"\n#include "platform/p.h"\n',
            "launch/a.h": '#include "common/w.h"\n#include "diag/log.h"\n',
        })
        self.assertEqual((code, out), (0, [
            "check_layers: checked 5 includes in 2 files against the layers: 0 against them"]))

    def test_an_include_upwards_or_across_the_parts_is_named_by_file_and_line(self):
        code, out = self.check({
            "common/w.h": '// words\n\n#include "run/run.h"\n',
            "locate/s.cpp": '#include "locate/s.h"\n#include "activate/scan.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(out, [
            "src/common/w.h:3: includes run/run.h (common may not include run)",
            "src/locate/s.cpp:2: includes activate/scan.h (locate may not include activate)",
            "check_layers: checked 3 includes in 2 files against the layers: 2 against them",
        ])

    def test_parts_of_one_folder_that_include_each_other_are_named_with_their_cycle(self):
        code, out = self.check({
            "run/run.cpp": '#include "run/run.h"\n#include "run/gather.h"\n',
            "run/gather.h": '#include "run/hand.h"\n',
            "run/hand.cpp": '#include "run/hand.h"\n\n#include "run/run.h"\n',
            # One way within a folder passes, however far.
            "launch/queue.h": '#include "launch/block.h"\n',
            "launch/block.cpp": '#include "launch/block.h"\n#include "launch/text.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(out, [
            "src/run/gather.h:1: includes run/hand.h"
            " (a cycle: run/gather -> run/hand -> run/run -> run/gather)",
            "src/run/hand.cpp:3: includes run/run.h"
            " (a cycle: run/hand -> run/run -> run/gather -> run/hand)",
            "src/run/run.cpp:2: includes run/gather.h"
            " (a cycle: run/run -> run/gather -> run/hand -> run/run)",
            "check_layers: checked 8 includes in 5 files against the layers: 3 against them",
        ])

    def test_a_folder_inside_a_layer_is_no_layer(self):
        with self.assertRaises(SystemExit) as raised:
            self.check({"launch/run/main.cpp": "\n"})
        self.assertIn("src/launch/run/main.cpp", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
