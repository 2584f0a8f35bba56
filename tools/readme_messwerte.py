#!/usr/bin/python3
"""Writes measured figures into the README's marked blocks.

  readme_messwerte.py README DIR

Every file DIR/NAME.md replaces the lines between the markers

  <!-- messwerte NAME -->
  <!-- /messwerte NAME -->

in README (the markers stay). A file without its markers in README is an
error that names the markers to add; blocks without a file are left alone,
so a measurement of one part rewrites only its own blocks.
"""
import os
import re
import sys


def einsetzen(text, name, inhalt):
    anfang = f"<!-- messwerte {name} -->"
    ende = f"<!-- /messwerte {name} -->"
    muster = re.compile(re.escape(anfang) + r"\n.*?" + re.escape(ende), re.S)
    if len(muster.findall(text)) != 1:
        raise KeyError(f"README needs exactly one pair of the lines '{anfang}' and '{ende}'")
    inhalt = inhalt.rstrip("\n") + "\n"
    return muster.sub(lambda _: f"{anfang}\n{inhalt}{ende}", text)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    readme, ordner = argv[1], argv[2]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    namen = sorted(n[:-3] for n in os.listdir(ordner) if n.endswith(".md"))
    fehler = 0
    for name in namen:
        with open(os.path.join(ordner, name + ".md"), encoding="utf-8") as f:
            inhalt = f.read()
        try:
            text = einsetzen(text, name, inhalt)
        except KeyError as e:
            print(f"readme_messwerte: block {name}: {e.args[0]}", file=sys.stderr)
            fehler = 1
    if fehler:
        return 1
    with open(readme, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{readme}: blocks {', '.join(namen) or '(none)'} written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
