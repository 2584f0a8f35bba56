"""Result lines into values: the shapes the firmware writes, and every text
of the firmware's own case table (build/host/format_tabelle_host) read back
to its input value within half a unit of the last digit shown."""

import math
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import ergebnis  # noqa: E402

FORMAT_HOST = os.environ.get("ZAEHLER_FORMAT_HOST")


class Formen(unittest.TestCase):
    def test_texte(self):
        faelle = [
            # text, channel, value, kind
            ("1.000000 kHz\r\n", "f", 1000.0, "f"),
            ("999.9999 Hz ", "f", 999.9999, "f"),
            ("500.0000 mHz", "f", 0.5, "f"),
            ("1.500000 GHz", "f", 1.5e9, "f"),
            ("12.34568 MHz", "f", 12345680.0, "f"),
            ("1.000000 sek", "f", 1.0, "p"),
            ("333.3333 ms ", "f", 0.3333333, "p"),
            ("26.66667 ns ", "f", 26.66667e-9, "p"),
            ("2.754 ps ", "f", 2.754e-12, "p"),
            ("1.000000 us ", "f", 1e-6, "p"),
            ("60.00000 rpm", "f", 60.0, "d"),
            ("1.500000 krpm", "f", 1500.0, "d"),
            ("500.0000 mrpm", "f", 0.5, "d"),
            ("9,7 Grpm", "f", 9.7e9, "d"),
            ("1,000000 kHz", "f", 1000.0, "f"),
            ("1.000000E+3", "f", 1000.0, "f"),
            ("1.000000E-3", "p", 1e-3, "p"),
            ("1,000000E+3", "d", 1000.0, "d"),
            ("500.0000E-3", "f", 0.5, "f"),
            ("20.308027420E+0", "p", 20.30802742, "p"),
            ("2.754E-12", "p", 2.754e-12, "p"),
            (" .5000000 MHz", "f", 5e5, "f"),
            ("1500 MHz", "f", 1.5e9, "f"),
            ("10.000000 MHz", "f", 1e7, "f"),
            ("120. Hz ", "f", 120.0, "f"),
            ("2. Hz ", "f", 2.0, "f"),
            ("0.000000 Hz ", "p", 0.0, "f"),
            (" .0000000 MHz", "f", 0.0, "f"),
            ("F = 1.000000 kHz", "f", 1000.0, "f"),
            ("  1.000000 kHz  ", "f", 1000.0, "f"),
        ]
        for text, kanal, wert, art in faelle:
            with self.subTest(text=text):
                e = ergebnis.lies(text, kanal)
                self.assertIsNotNone(e)
                self.assertEqual(e.wert, wert)
                self.assertEqual(e.kanal, art)
                self.assertEqual(e.text, text.rstrip("\r\n"))
                self.assertFalse(e.ueberlauf)

    def test_stufe_der_letzten_ziffer(self):
        for text, kanal, stufe in (
            ("1.000000 kHz", "f", 1e-3),
            ("999.9999 Hz ", "f", 1e-4),
            ("26.66667 ns ", "f", 1e-14),
            ("1,000000E+3", "f", 1e-3),
            ("1.000000000000 kHz", "f", 1e-9),
            (" .5000000 MHz", "f", 0.1),
            ("1500 MHz", "f", 1e6),
            ("60.00000 rpm", "f", 1e-5),
        ):
            self.assertEqual(ergebnis.lies(text, kanal).stufe, stufe, text)
        self.assertTrue(math.isnan(ergebnis.lies("Ueberlauf").stufe))

    def test_frequenz_einer_periode(self):
        self.assertEqual(ergebnis.lies("1.000000 ms ").hz, 1000.0)
        self.assertEqual(ergebnis.lies("1.000000E-3", "p").hz, 1000.0)
        self.assertIsNone(ergebnis.lies("1.500000 krpm").hz)

    def test_ueberlauf_und_keine_ergebnisse(self):
        for text, kanal in (("Ueberlauf", "f"), ("Ueberlauf\r\n", "p"), ("P = Ueberlauf", "p"), ("   P = Ueberlauf    ", "p")):
            e = ergebnis.lies(text, kanal)
            self.assertTrue(e.ueberlauf, text)
            self.assertTrue(math.isnan(e.wert))
            self.assertEqual(e.kanal, kanal)
        for text in ("", "\r\n", "*IDN?", "Ravo Varek-Tolum,Frequenzzaehler", "F = kHz", ".", "1.000000", "1.0 kHz x", "E+3"):
            self.assertIsNone(ergebnis.lies(text), text)


def _art_kanal(art):
    return {0: "f", 1: "p", 2: "d"}[art]


def _erwartung(x, art, stellen, mhz):
    """(value in the base unit, over-range expected) as the firmware's
    inputs define them; None where the text is of its own choice."""
    if art == 0 and mhz:
        if x >= 1e12 or x == math.inf:
            return None, True
        return (x if x > 0 else 0.0), False
    if not x >= 0.001:
        return 0.0, False
    if x == math.inf:
        return None, True
    wert = 1.0 / x if art == 1 else x
    return wert, None  # near the limits the text may be the over-range one


def _halbe_stelle(text, stellen, mhz):
    """Half a unit of the last digit a text shows (in its base unit)."""
    m = re.search(r"([0-9]*)[.,]?([0-9]*)(?: (\w+)|E([+-][0-9]+))\s*$", text)
    ganz, nach = m.group(1), m.group(2)
    potenz = ergebnis.EINHEITEN[m.group(3)][1] if m.group(3) else int(m.group(4))
    if mhz:
        return 0.5 * 10.0 ** (potenz - len(nach))
    # the engineering form shows `stellen` significant digits; integer
    # digits beyond them are written as zeros
    ganz = ganz.lstrip("0") or ""
    return 0.5 * 10.0 ** (potenz + max(len(ganz), 1) - min(stellen, 15)) if ganz else 0.5 * 10.0 ** (potenz - len(nach))


@unittest.skipUnless(FORMAT_HOST, "ZAEHLER_FORMAT_HOST not set (scripts/test.sh sets it)")
class TabelleDerFirmware(unittest.TestCase):
    def test_jeder_text_zurueck_zum_wert(self):
        self.assertTrue(os.path.exists(FORMAT_HOST), f"{FORMAT_HOST} missing: scripts/build.sh builds it")
        aus = subprocess.run([FORMAT_HOST, "-v"], capture_output=True, text=True, check=True).stdout
        geprueft = 0
        for zeile in aus.splitlines():
            kopf, _, text = zeile.partition("|")
            f = dict(re.findall(r"(\w+)=(\S+)", kopf))
            art, stellen, breite = int(f["art"]), max(1, min(int(f["stellen"]), 15)), int(f["breite"])
            mhz = int(f["nur_MHz"]) != 0 and art == 0
            if art > 2 or breite != 0:
                continue  # display lines may be cut; kinds beyond the three are not sent
            x = float(f["x"])
            wert, ueber = _erwartung(x, art, stellen, mhz)
            e = ergebnis.lies(text, _art_kanal(art))
            with self.subTest(fall=kopf.split()[0], x=x, text=text):
                self.assertIsNotNone(e, "no result read")
                if e.ueberlauf:
                    self.assertNotEqual(ueber, False, "over-range text for a value in range")
                    continue
                self.assertNotEqual(ueber, True, "a value where over-range was due")
                if wert == 0.0:
                    self.assertEqual(e.wert, 0.0)
                else:
                    self.assertEqual(e.kanal, _art_kanal(art))
                    self.assertLessEqual(abs(e.wert - wert), _halbe_stelle(text, stellen, mhz) * (1 + 1e-9) + 1e-15 * wert)
                geprueft += 1
        self.assertGreater(geprueft, 900, geprueft)


if __name__ == "__main__":
    unittest.main()


class VolleZeilen(unittest.TestCase):
    def test_voll(self):
        e = ergebnis.lies("@17,1.00000000012E+3,3.3E-8,5.338666667,Hz\r\n")
        self.assertEqual((e.nummer, e.wert, e.unsicherheit, e.geraet_zeit, e.kanal), (17, 1000.00000012, 3.3e-8, 5.338666667, "f"))
        self.assertAlmostEqual(e.stufe, 1e-8, delta=1e-20)
        p = ergebnis.lies("@3,1.000000000E-3,3.3E-11,1.0,s")
        self.assertEqual((p.kanal, p.hz), ("p", 1000.0))
        u = ergebnis.lies("@4,9.9E+37,9.91E+37,1.333333333,Hz")
        self.assertTrue(u.ueberlauf and math.isnan(u.wert) and math.isnan(u.unsicherheit))
        for keine in ("@x,1E+3,1E-3,1.0,Hz", "@1,1E+3,1E-3,1.0", "17,1.0E+3,3.3E-8,5.3,Hz"):
            self.assertIsNone(ergebnis.lies(keine), keine)
