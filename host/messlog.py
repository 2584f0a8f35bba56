"""The CSV log of counter results: writing it line by line, reading it back
as a series with its gaps.

Columns: time_unix (host time of the line's LF, s since 1970), time_utc (the
same as ISO 8601), value (in `unit`; 'nan' for an over-range text, empty on a
note row), unit (Hz, s or rpm), hz (the frequency the value stands for: the
value itself, or 1/period; empty for speeds), text (the line as received),
note ('over-range', 'port lost: <reason>', 'port back'), step (the unit of
the last digit shown, in `unit`), and with the counter's FULL stream:
uncertainty (standard uncertainty in `unit`), number (the result's number
since power-on: a jump is a result lost), device_time (s, the gate end on
the counter's own clock). Older logs without these columns read as before.
"""

import csv
import math
from datetime import datetime, timezone

import numpy as np

SPALTEN = ["time_unix", "time_utc", "value", "unit", "hz", "text", "note", "step", "uncertainty", "number", "device_time"]


def _utc(t):
    return datetime.fromtimestamp(t, timezone.utc).isoformat(timespec="microseconds").replace("+00:00", "Z")


def _zahl(v):
    return "" if v is None else repr(float(v))


class Schreiber:
    def __init__(self, datei):
        self.datei = datei
        self.w = csv.writer(datei, lineterminator="\n")
        self.w.writerow(SPALTEN)
        datei.flush()

    def ergebnis(self, t, erg):
        note = "over-range" if erg.ueberlauf else ""
        stufe = "" if math.isnan(erg.stufe) else repr(erg.stufe)
        u = "" if math.isnan(erg.unsicherheit) else repr(erg.unsicherheit)
        nummer = "" if erg.nummer is None else str(erg.nummer)
        zeit = "" if math.isnan(erg.geraet_zeit) else f"{erg.geraet_zeit:.9f}"
        self.w.writerow(
            [f"{t:.6f}", _utc(t), _zahl(erg.wert), erg.einheit, _zahl(erg.hz), erg.text, note, stufe, u, nummer, zeit]
        )
        self.datei.flush()

    def notiz(self, t, text):
        self.w.writerow([f"{t:.6f}", _utc(t), "", "", "", "", text, "", "", "", ""])
        self.datei.flush()


class Reihe:
    """Results in order: host times t, values v (Hz, or rpm for speeds; NaN
    for a gap marker: over-range, zero, a note row)."""

    def __init__(self, t, v, einheit, zeilen, stufe=None, geraet_t=None):
        self.t = np.asarray(t, dtype=float)
        self.v = np.asarray(v, dtype=float)
        self.einheit = einheit
        self.zeilen = zeilen
        # unit of the last digit (Hz, or rpm) and device time of each row; NaN where not logged
        self.stufe = np.full(len(self.t), np.nan) if stufe is None else np.asarray(stufe, dtype=float)
        self.geraet_t = np.full(len(self.t), np.nan) if geraet_t is None else np.asarray(geraet_t, dtype=float)

    @property
    def mit_geraetezeit(self):
        """Every valid result carries the counter's device time (FULL stream)."""
        g = self.gueltig
        return bool(g.any()) and bool(np.isfinite(self.geraet_t[g]).all())

    @property
    def gueltig(self):
        return np.isfinite(self.v) & (self.v > 0)

    def abstand(self):
        """Median host-time spacing of consecutive valid results."""
        t = self.t[self.gueltig]
        d = np.diff(t)
        return float(np.median(d)) if len(d) else math.nan

    def mit_luecken(self, luecke_s):
        """(t, v) of the valid results with NaN put between two of them where
        the series has a gap: a marker between them, or a host-time step above
        `luecke_s`. Returns also the number of gaps."""
        t_aus, v_aus = [], []
        luecken = 0
        offen = False  # a marker seen since the last valid result
        letzt_t = None
        for t, v in zip(self.t, self.v):
            if not (math.isfinite(v) and v > 0):
                offen = True
                continue
            if letzt_t is not None and (offen or t - letzt_t > luecke_s):
                t_aus.append(math.nan)
                v_aus.append(math.nan)
                luecken += 1
            offen = False
            t_aus.append(t)
            v_aus.append(v)
            letzt_t = t
        return np.array(t_aus), np.array(v_aus), luecken


def lies(pfad):
    """Reads a log into a Reihe; raises ValueError for a file that is not one."""
    t, v, einheiten, stufen, gzeit = [], [], set(), [], []
    with open(pfad, newline="", encoding="utf-8") as f:
        r = csv.DictReader(f)
        if r.fieldnames is None or not {"time_unix", "value", "unit", "hz"} <= set(r.fieldnames):
            raise ValueError(f"{pfad}: not a log of this program (columns {', '.join(SPALTEN)})")
        n = 0
        for n, zeile in enumerate(r, 1):
            try:
                zeit = float(zeile["time_unix"])
                if zeile["unit"] in ("Hz", "s"):
                    wert = float(zeile["hz"]) if zeile["hz"] else math.nan
                    einheiten.add("Hz")
                elif zeile["unit"] == "rpm":
                    wert = float(zeile["value"])
                    einheiten.add("rpm")
                else:
                    wert = math.nan
                stufe = float(zeile["step"]) if zeile.get("step") else math.nan
                if zeile["unit"] == "s" and zeile["hz"] and math.isfinite(stufe):
                    stufe = stufe * wert * wert  # a period's step as one of its frequency
                g = float(zeile["device_time"]) if zeile.get("device_time") else math.nan
            except (TypeError, ValueError) as e:
                raise ValueError(f"{pfad}: row {n + 1}: {e}") from e
            t.append(zeit)
            v.append(wert)
            stufen.append(stufe)
            gzeit.append(g)
    if len(einheiten) > 1:
        raise ValueError(f"{pfad}: speeds mixed with frequencies or periods")
    return Reihe(t, v, einheiten.pop() if einheiten else "Hz", n, stufen, gzeit)
