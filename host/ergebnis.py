"""Result lines of the counter as values.

The counter sends one text per result, in one of these shapes (7 digits by
default, any count from 1 to 15):

  "1.000000 kHz"   frequency: " GHz", " MHz", " kHz", " Hz ", " mHz"
  "1.000000 ms "   period:    " sek", " ms ", " us ", " ns ", " ps "
  "1.500000 krpm"  speed:     " Grpm", " Mrpm", " krpm", " rpm", " mrpm"
  "1.000000E+3"    exponent suffix instead of the unit (the kind is not in
                   the text: the channel says whether it is Hz, s or rpm)
  "1,000000 kHz"   decimal comma (also with the exponent suffix)
  " .5000000 MHz"  frequencies always in MHz, a blank for a leading zero
  "120. Hz "       fewer digits than integer digits: separator at the end
  "Ueberlauf"      value beyond what the text can show (any header before it)

A header ("F = ") or the blanks of a centred display line may stand around
the value; the serial line sends the value text alone.

With STReam:FORMat FULL each result comes with its number, standard
uncertainty, the device time of its gate end and its unit:

  "@17,1.000000000E+3,3.3E-5,5.338666667,Hz"

(number of the result since power-on, value in NR3 rounded below a tenth of
its uncertainty, uncertainty, seconds since power-on, Hz / s / rpm; over
range: "9.9E+37" and "9.91E+37"). A reply never begins with "@".

A result is parsed into the value in the channel's base unit: Hz for a
frequency, s for a period, rpm for a speed, and the unit of its last digit
(`stufe`; with the least-squares method the firmware shows only digits its
uncertainty supports, so that uncertainty is at most one step). Every period is also given as
the frequency it stands for (1/T). Over-range texts give the value NaN with
`ueberlauf` set; anything else is no result (None).
"""

import math
import re
from dataclasses import dataclass

# unit names as sent, without their blanks: kind and power of ten of the base unit
EINHEITEN = {
    "GHz": ("f", 9),
    "MHz": ("f", 6),
    "kHz": ("f", 3),
    "Hz": ("f", 0),
    "mHz": ("f", -3),
    "sek": ("p", 0),
    "ms": ("p", -3),
    "us": ("p", -6),
    "ns": ("p", -9),
    "ps": ("p", -12),
    "Grpm": ("d", 9),
    "Mrpm": ("d", 6),
    "krpm": ("d", 3),
    "rpm": ("d", 0),
    "mrpm": ("d", -3),
}
BASIS = {"f": "Hz", "p": "s", "d": "rpm"}
UEBERLAUF = "Ueberlauf"

# a header ("F = ") or the blanks of a centred display line may stand in front
_ZAHL = r"^.*?([0-9]*[.,]?[0-9]*)"
_MIT_EINHEIT = re.compile(_ZAHL + r" (" + "|".join(EINHEITEN) + r")\s*$")
_MIT_EXPONENT = re.compile(_ZAHL + r"E([+-][0-9]{1,2})\s*$")
_VOLL = re.compile(r"^@([0-9]+),([-+0-9.E]+),([-+0-9.E]+),([0-9]+\.[0-9]+),(Hz|s|rpm)$")
_VOLL_ART = {"Hz": "f", "s": "p", "rpm": "d"}
_UEBER = 9.8e37  # 9.9E+37 (over range) and 9.91E+37 (not known) stand for no number


@dataclass
class Ergebnis:
    text: str  # the line as received, without CR LF
    wert: float  # value in the base unit of `kanal` (NaN: over-range)
    kanal: str  # 'f' frequency (Hz), 'p' period (s), 'd' speed (rpm)
    ueberlauf: bool = False
    stufe: float = math.nan  # unit of the last digit shown, in the base unit
    exponent: bool = False  # written with an exponent suffix ("1.000000E+3")
    nummer: int = None  # FULL: the result's number since power-on
    unsicherheit: float = math.nan  # FULL: its standard uncertainty, in the base unit
    geraet_zeit: float = math.nan  # FULL: device time of its gate end, s

    @property
    def einheit(self):
        return BASIS[self.kanal]

    @property
    def hz(self):
        """Frequency in Hz for frequency and period lines, else None."""
        if self.kanal == "f":
            return self.wert
        if self.kanal == "p":
            return 1.0 / self.wert if self.wert > 0 else (math.nan if math.isnan(self.wert) else math.inf)
        return None


def _zahl(text, zehnerpotenz):
    """The digits times 10^zehnerpotenz, rounded once (decimal to double)."""
    t = text.replace(",", ".")
    if not any(c.isdigit() for c in t):
        return None
    return float(f"{t.rstrip('.') or '0'}e{zehnerpotenz}")


def _stufe(ziffern, zehnerpotenz):
    nach = len(ziffern.replace(",", ".").partition(".")[2])
    return float(f"1e{zehnerpotenz - nach}")


def lies(zeile, kanal="f"):
    """The result in one line (CR LF may still be on it), or None if the
    line is no result. `kanal` gives the kind of exponent-suffix lines and
    of over-range lines, whose text does not show it."""
    text = zeile.rstrip("\r\n")
    m = _VOLL.match(text)
    if m:
        return _voll(text, m)
    if text.rstrip().endswith(UEBERLAUF):
        return Ergebnis(text, math.nan, kanal, ueberlauf=True)
    m = _MIT_EINHEIT.match(text)
    if m:
        art, potenz = EINHEITEN[m.group(2)]
        zahl = _zahl(m.group(1), potenz)
        return None if zahl is None else Ergebnis(text, zahl, art, stufe=_stufe(m.group(1), potenz))
    m = _MIT_EXPONENT.match(text)
    if m:
        zahl = _zahl(m.group(1), int(m.group(2)))
        stufe = _stufe(m.group(1), int(m.group(2)))
        return None if zahl is None else Ergebnis(text, zahl, kanal, stufe=stufe, exponent=True)
    return None


def _voll(text, m):
    wert, u = float(m.group(2)), float(m.group(3))
    art = _VOLL_ART[m.group(5)]
    zeit = float(m.group(4))
    if wert > _UEBER:
        return Ergebnis(text, math.nan, art, ueberlauf=True, nummer=int(m.group(1)), geraet_zeit=zeit)
    mantisse, _, exp = m.group(2).partition("E")
    stufe = _stufe(mantisse, int(exp or 0))
    return Ergebnis(
        text, wert, art, stufe=stufe, exponent=True, nummer=int(m.group(1)),
        unsicherheit=u if u < _UEBER else math.nan, geraet_zeit=zeit,
    )
