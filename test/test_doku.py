"""README.md and docs/: every relative link leads somewhere, the README maps every page, every measured block's stamp is a commit of this history."""
import os
import re
import subprocess
import unittest

WURZEL = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# [text](target) and ![alt](target); the target up to a blank or the closing parenthesis
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE = re.compile(r"```.*?```|`[^`\n]*`", re.S)
BLOCK = re.compile(r"<!-- messwerte ([\w-]+) -->\n(.*?)<!-- /messwerte \1 -->", re.S)
STEMPEL = re.compile(r"\bcommit ([0-9a-f]{7,40})\b")


def seiten():
    docs = os.path.join(WURZEL, "docs")
    return [os.path.join(WURZEL, "README.md")] + sorted(
        os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))


def lesen(pfad):
    with open(pfad, encoding="utf-8") as f:
        return f.read()


def anker(text):
    """The anchors a Markdown renderer gives a page's headings (lower case, punctuation dropped, blanks as -)."""
    ergebnis, zaehler = set(), {}
    for zeile in CODE.sub("", text).splitlines():
        m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", zeile)
        if not m:
            continue
        a = re.sub(r"[^\w\- ]", "", m.group(1).replace("`", "").lower()).replace(" ", "-")
        n = zaehler.get(a, 0)
        zaehler[a] = n + 1
        ergebnis.add(a if n == 0 else f"{a}-{n}")
    return ergebnis


def fehlende_ziele(pfad, text):
    """Relative links of one page whose file or heading does not exist."""
    fehlend = []
    for ziel in LINK.findall(CODE.sub("", text)):
        if re.match(r"[a-z][a-z0-9+.-]*:", ziel):  # https:, mailto: ...
            continue
        datei, _, teil = ziel.partition("#")
        if not datei:
            if teil not in anker(text):
                fehlend.append(f"{ziel}: no heading '{teil}' on this page")
            continue
        zielpfad = os.path.normpath(os.path.join(os.path.dirname(pfad), datei))
        if not os.path.exists(zielpfad):
            fehlend.append(f"{ziel}: no file {os.path.relpath(zielpfad, WURZEL)}")
        elif teil and zielpfad.endswith(".md") and teil not in anker(lesen(zielpfad)):
            fehlend.append(f"{ziel}: no heading '{teil}' in {os.path.relpath(zielpfad, WURZEL)}")
    return fehlend


def git(*args):
    return subprocess.run(["git", "-C", WURZEL, *args], capture_output=True, text=True)


class Links(unittest.TestCase):
    def test_every_relative_link_target_exists(self):
        for pfad in seiten():
            with self.subTest(seite=os.path.relpath(pfad, WURZEL)):
                self.assertEqual(fehlende_ziele(pfad, lesen(pfad)), [])

    def test_the_readme_maps_every_page(self):
        ziele = {os.path.normpath(z.partition("#")[0]) for z in LINK.findall(CODE.sub("", lesen(seiten()[0])))}
        fehlend = [os.path.relpath(p, WURZEL) for p in seiten()[1:] if os.path.relpath(p, WURZEL) not in ziele]
        self.assertEqual(fehlend, [], "pages in docs/ without a line in the README's map")

    def test_the_check_sees_a_missing_file_and_a_missing_heading(self):
        seite = os.path.join(WURZEL, "docs", "x.md")
        text = ("# Top\n## Two words\n[a](#two-words) [b](../README.md) [c](https://example.org/x)\n"
                "`[d](nowhere.md)`\n[e](nowhere.md) [f](#three) [g](commands.md#no-such-heading)\n")
        self.assertEqual([f.split(":")[0] for f in fehlende_ziele(seite, text)],
                         ["nowhere.md", "#three", "commands.md#no-such-heading"])


class Stempel(unittest.TestCase):
    def test_every_stamp_is_a_commit_of_this_history(self):
        if git("rev-parse", "--git-dir").returncode != 0:
            self.skipTest(f"{WURZEL} is no git checkout (a copy without .git): the stamps cannot be checked here")
        flach = git("rev-parse", "--is-shallow-repository").stdout.strip() == "true"
        stempel = {}
        for pfad in seiten():
            for name, inhalt in BLOCK.findall(lesen(pfad)):
                for c in STEMPEL.findall(inhalt):
                    stempel.setdefault(c, []).append(f"{os.path.relpath(pfad, WURZEL)} block {name}")
        self.assertTrue(stempel, "no stamped block found: the pattern of the stamp line has changed?")
        fehler = []
        for c, wo in sorted(stempel.items()):
            if git("cat-file", "-e", c + "^{commit}").returncode != 0:
                fehler.append(f"{c} ({', '.join(wo)}): no such commit" +
                              (" (a shallow clone: git fetch --unshallow)" if flach else ""))
            elif git("merge-base", "--is-ancestor", c, "HEAD").returncode != 0:
                fehler.append(f"{c} ({', '.join(wo)}): not in the history of HEAD (rebased away?)")
        self.assertEqual(fehler, [], "measure these parts again with scripts/measure.sh on the commit that lands")


if __name__ == "__main__":
    unittest.main()
