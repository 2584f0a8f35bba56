#!/usr/bin/python3
"""Writes measured figures into the marked blocks of the documentation.

  readme_messwerte.py DOCS DIR

Every file DIR/NAME.md replaces the lines between the markers

  <!-- messwerte NAME -->
  <!-- /messwerte NAME -->

in the one page of DOCS (a folder of .md pages, or a single page) that
carries them (the markers stay). A block whose markers are on no page, or
on more than one, is an error that names the markers to add; nothing is
written then. Blocks without a file are left alone, so a measurement of one
part rewrites only its own blocks.
"""
import os
import re
import sys


def _muster(name):
    anfang = f"<!-- messwerte {name} -->"
    ende = f"<!-- /messwerte {name} -->"
    return anfang, ende, re.compile(re.escape(anfang) + r"\n.*?" + re.escape(ende), re.S)


def einsetzen(text, name, inhalt):
    anfang, ende, muster = _muster(name)
    if len(muster.findall(text)) != 1:
        raise KeyError(f"the page needs exactly one pair of the lines '{anfang}' and '{ende}'")
    inhalt = inhalt.rstrip("\n") + "\n"
    return muster.sub(lambda _: f"{anfang}\n{inhalt}{ende}", text)


def seiten(docs):
    if os.path.isdir(docs):
        return sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    return [docs]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    docs, ordner = argv[1], argv[2]
    texte = {}
    for pfad in seiten(docs):
        with open(pfad, encoding="utf-8") as f:
            texte[pfad] = f.read()
    namen = sorted(n[:-3] for n in os.listdir(ordner) if n.endswith(".md"))
    fehler = 0
    geaendert = set()
    for name in namen:
        with open(os.path.join(ordner, name + ".md"), encoding="utf-8") as f:
            inhalt = f.read()
        anfang, ende, muster = _muster(name)
        treffer = [p for p, t in texte.items() if muster.search(t)]
        try:
            if len(treffer) > 1:
                raise KeyError(f"the lines '{anfang}' and '{ende}' are on more than one page: {', '.join(treffer)}")
            if not treffer:
                raise KeyError(f"no page of {docs} carries the lines '{anfang}' and '{ende}': add them where the block belongs")
            texte[treffer[0]] = einsetzen(texte[treffer[0]], name, inhalt)
            geaendert.add(treffer[0])
        except KeyError as e:
            print(f"readme_messwerte: block {name}: {e.args[0]}", file=sys.stderr)
            fehler = 1
    if fehler:
        return 1
    for pfad in sorted(geaendert):
        with open(pfad, "w", encoding="utf-8") as f:
            f.write(texte[pfad])
    print(f"{docs}: blocks {', '.join(namen) or '(none)'} written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
