#!/usr/bin/env python3
"""Post-link check: code that runs from RAM never calls into flash.

  ram_code_pruefen.py ELF      fails (exit 1) on a call or branch from RAM code into flash
  ram_code_pruefen.py selftest checks the check against a small listing with such a call

The interrupt handlers in RAM run while a settings record is written, when
the flash cannot be read, and the flash job itself runs with execute-in-place
off: a direct call from there into flash (a compiler-generated memcpy, a
long-branch veneer placed in RAM) crashes the board only during a save.
Calls into the boot ROM (below 0x10000000) are fine.
"""
import re
import subprocess
import sys

FLASH = (0x10000000, 0x20000000)
RAM = (0x20000000, 0x20042000)
# "20000040:	f000 f8a0 	bl	20000184 <name>"
ZEILE = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4}\s?)+\s+(bl|blx|b(?:\.n|\.w)?|b[a-z]{2}(?:\.n|\.w)?)\s+([0-9a-f]+)\b")
VENEER = re.compile(r"^([0-9a-f]+) <(.*_veneer)>:")


def befunde(listing: str):
    """Calls and branches from RAM into flash, and veneers in RAM, as text lines."""
    gefunden = []
    for zeile in listing.splitlines():
        v = VENEER.match(zeile)
        if v and RAM[0] <= int(v.group(1), 16) < RAM[1]:
            gefunden.append(f"veneer in RAM: {v.group(2)}")
            continue
        m = ZEILE.match(zeile)
        if not m:
            continue
        von, ziel = int(m.group(1), 16), int(m.group(3), 16)
        if RAM[0] <= von < RAM[1] and FLASH[0] <= ziel < FLASH[1]:
            gefunden.append(zeile.strip())
    return gefunden


def selftest() -> None:
    probe = """
20000034 <TIMER_IRQ_0_IRQHandler>:
20000034:	b510      	push	{r4, lr}
20000036:	f000 f8a0 	bl	2000017a <helfer>
2000003a:	f009 fb21 	bl	10009680 <memcpy>
20000040 <___memcpy_veneer>:
"""
    assert befunde(probe) == ["2000003a:	f009 fb21 	bl	10009680 <memcpy>", "veneer in RAM: ___memcpy_veneer"], befunde(probe)
    assert befunde("2000003a:	f009 fb21 	bl	2000017a <helfer>\n") == []


def main(argv) -> int:
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    selftest()
    if argv[1] == "selftest":
        print("ram code check: selftest passed")
        return 0
    listing = subprocess.run(["arm-none-eabi-objdump", "-d", "-j", ".data", argv[1]], check=True,
                             capture_output=True, text=True).stdout
    gefunden = befunde(listing)
    if gefunden:
        print("RAM code calls into flash (it runs while the flash cannot be read):", file=sys.stderr)
        for g in gefunden:
            print("  " + g, file=sys.stderr)
        return 1
    print("ram code: no call into flash")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
