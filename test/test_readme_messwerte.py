"""tools/readme_messwerte.py: blocks replaced between their markers, others untouched."""
import os
import subprocess
import sys
import tempfile
import unittest

WERKZEUG = os.path.join(os.path.dirname(__file__), "..", "tools", "readme_messwerte.py")
README = """# Title
<!-- messwerte a -->
old a
<!-- /messwerte a -->
text
<!-- messwerte b -->
old b
<!-- /messwerte b -->
"""


def lauf(readme, bloecke):
    with tempfile.TemporaryDirectory() as d:
        pfad = os.path.join(d, "README.md")
        with open(pfad, "w", encoding="utf-8") as f:
            f.write(readme)
        ordner = os.path.join(d, "bloecke")
        os.mkdir(ordner)
        for name, inhalt in bloecke.items():
            with open(os.path.join(ordner, name + ".md"), "w", encoding="utf-8") as f:
                f.write(inhalt)
        r = subprocess.run([sys.executable, WERKZEUG, pfad, ordner], capture_output=True, text=True)
        with open(pfad, encoding="utf-8") as f:
            return r.returncode, f.read(), r.stderr


class ReadmeMesswerte(unittest.TestCase):
    def test_block_replaced_others_kept(self):
        rc, text, _ = lauf(README, {"b": "| x | 1 |\n| y | 2 |\n"})
        self.assertEqual(rc, 0)
        self.assertEqual(text, README.replace("old b\n", "| x | 1 |\n| y | 2 |\n"))
        # a second run with the same figures changes nothing
        rc2, text2, _ = lauf(text, {"b": "| x | 1 |\n| y | 2 |\n"})
        self.assertEqual((rc2, text2), (0, text))

    def test_missing_or_doubled_markers_fail_and_leave_the_readme(self):
        for readme, name in ((README, "c"), (README + "<!-- messwerte a -->\nx\n<!-- /messwerte a -->\n", "a")):
            rc, text, err = lauf(readme, {name: "new\n", "b": "new b\n"})
            self.assertEqual(rc, 1)
            self.assertEqual(text, readme)
            self.assertIn(f"<!-- messwerte {name} -->", err)


if __name__ == "__main__":
    unittest.main()
