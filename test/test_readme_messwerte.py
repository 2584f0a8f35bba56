"""tools/readme_messwerte.py: each block replaced on the one page carrying its markers, nothing else touched."""
import os
import subprocess
import sys
import tempfile
import unittest

WERKZEUG = os.path.join(os.path.dirname(__file__), "..", "tools", "readme_messwerte.py")
SEITE_A = """# Page a
<!-- messwerte a -->
old a
<!-- /messwerte a -->
text
<!-- messwerte b -->
old b
<!-- /messwerte b -->
"""
SEITE_C = """# Page c
<!-- messwerte c -->
old c
<!-- /messwerte c -->
"""


def lauf(seiten, bloecke):
    """Runs the tool on a docs folder of `seiten` (name: text); returns rc, the pages after, stderr."""
    with tempfile.TemporaryDirectory() as d:
        docs = os.path.join(d, "docs")
        os.mkdir(docs)
        for name, text in seiten.items():
            with open(os.path.join(docs, name), "w", encoding="utf-8") as f:
                f.write(text)
        ordner = os.path.join(d, "bloecke")
        os.mkdir(ordner)
        for name, inhalt in bloecke.items():
            with open(os.path.join(ordner, name + ".md"), "w", encoding="utf-8") as f:
                f.write(inhalt)
        r = subprocess.run([sys.executable, WERKZEUG, docs, ordner], capture_output=True, text=True)
        nachher = {}
        for name in seiten:
            with open(os.path.join(docs, name), encoding="utf-8") as f:
                nachher[name] = f.read()
        return r.returncode, nachher, r.stderr


class ReadmeMesswerte(unittest.TestCase):
    def test_blocks_replaced_on_their_pages_others_kept(self):
        seiten = {"a.md": SEITE_A, "c.md": SEITE_C}
        rc, nachher, _ = lauf(seiten, {"b": "| x | 1 |\n| y | 2 |\n", "c": "new c"})
        self.assertEqual(rc, 0)
        self.assertEqual(nachher["a.md"], SEITE_A.replace("old b\n", "| x | 1 |\n| y | 2 |\n"))
        self.assertEqual(nachher["c.md"], SEITE_C.replace("old c\n", "new c\n"))
        # a second run with the same figures changes nothing
        rc2, nachher2, _ = lauf(nachher, {"b": "| x | 1 |\n| y | 2 |\n", "c": "new c"})
        self.assertEqual((rc2, nachher2), (0, nachher))

    def test_markers_missing_or_doubled_fail_and_write_nothing(self):
        doppelt = "<!-- messwerte a -->\nx\n<!-- /messwerte a -->\n"
        faelle = (
            ({"a.md": SEITE_A, "c.md": SEITE_C}, "d"),            # on no page
            ({"a.md": SEITE_A + doppelt, "c.md": SEITE_C}, "a"),  # twice on one page
            ({"a.md": SEITE_A, "c.md": SEITE_C + doppelt}, "a"),  # on two pages
        )
        for seiten, name in faelle:
            with self.subTest(name=name, seiten=sorted(seiten)):
                rc, nachher, err = lauf(seiten, {name: "new\n", "c": "new c\n"})
                self.assertEqual(rc, 1)
                self.assertEqual(nachher, seiten)
                self.assertIn(f"<!-- messwerte {name} -->", err)


if __name__ == "__main__":
    unittest.main()
