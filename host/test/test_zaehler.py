"""The program as a user runs it: log from a port that goes away and comes
back, stability and plot of a log with gaps, scpi through pyserial and
PyVISA, errors and exit codes. A pseudo-terminal pair stands in for the
counter."""

import contextlib
import csv
import io
import os
import select
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

import numpy as np

HIER = os.path.dirname(os.path.abspath(__file__))
PROGRAMM = os.path.join(HIER, "..", "zaehler.py")
sys.path.insert(0, os.path.join(HIER, ".."))
import messlog  # noqa: E402
import zaehler as zaehler_modul  # noqa: E402


def zaehler(*args, timeout=60):
    return subprocess.run(["/usr/bin/python3", PROGRAMM, *args], capture_output=True, text=True, timeout=timeout)


def im_prozess(*args):
    """(exit code, stdout, stderr) of main() called here, quicker than a
    program start for the cases that end before any I/O."""
    aus, fehler = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(aus), contextlib.redirect_stderr(fehler):
        try:
            code = zaehler_modul.main(list(args))
        except SystemExit as e:
            code = e.code
    return code, aus.getvalue(), fehler.getvalue()


class Pty:
    """A pseudo-terminal as the counter's port: `link` is the name a program
    opens (it can be moved to a new terminal: the port comes back)."""

    def __init__(self, link):
        self.link = link
        self.master = None
        self.neu()

    def neu(self):
        # the slave stays open here too, so that reading the master never
        # fails while the program under test has the port closed
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        name = os.ttyname(self.slave)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(name, self.link)

    def schreibe(self, text):
        os.write(self.master, text.encode("latin-1"))

    def warte_bis_geoeffnet(self, pid, hoechstens=30.0):
        # until process pid holds the terminal open (a fixed wait loses the
        # first lines when the machine is busy), then the pause in which it
        # drops what it found there
        name = os.ttyname(self.slave)
        ende = time.monotonic() + hoechstens
        while time.monotonic() < ende:
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
            except FileNotFoundError:
                return
            for fd in fds:
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == name:
                        time.sleep(0.3)
                        return
                except OSError:
                    pass
            time.sleep(0.05)
        raise AssertionError(f"the program did not open {self.link}")

    def weg(self):
        # the name goes first, as an unplugged adapter's node does: the freed
        # terminal's number may be handed to another process meanwhile
        os.unlink(self.link)
        os.close(self.master)
        os.close(self.slave)
        self.master = self.slave = None


class Log(unittest.TestCase):
    def test_ausstecken_und_wieder_einstecken(self):
        with tempfile.TemporaryDirectory() as d:
            pty = Pty(os.path.join(d, "port"))
            aus = os.path.join(d, "log.csv")
            p = subprocess.Popen(
                ["/usr/bin/python3", PROGRAMM, "log", pty.link, "-o", aus, "--count", "8"],
                stderr=subprocess.PIPE, text=True,
            )
            erste = ["1.000000 kHz", "Ueberlauf", "2.000000 kHz", "*IDN reply", "3.000000 kHz"]
            zweite = ["4.000000 MHz", "5.000000 MHz", "6.000000 MHz", "7.000000 MHz"]
            try:
                pty.warte_bis_geoeffnet(p.pid)
                for z in erste:
                    pty.schreibe(z + "\r\n")
                pty.schreibe("9.99")  # a line cut by the unplugging
                time.sleep(0.5)
                pty.weg()
                time.sleep(1.0)
                pty.neu()
                # written until the program has reopened the port and taken them
                ende = time.monotonic() + 20
                i = 0
                while p.poll() is None and time.monotonic() < ende:
                    pty.schreibe(zweite[i % 4] + "\r\n")
                    i += 1
                    time.sleep(0.2)
                fehler = p.communicate(timeout=10)[1]
            finally:
                if p.poll() is None:
                    p.kill()
            self.assertEqual(p.returncode, 0, fehler)
            with open(aus, newline="") as f:
                zeilen = list(csv.DictReader(f))
        self.assertEqual(list(zeilen[0]), messlog.SPALTEN)
        texte = [z["text"] for z in zeilen]
        notizen = [z["note"].split(":")[0] for z in zeilen]
        self.assertEqual(texte[:4], ["1.000000 kHz", "Ueberlauf", "2.000000 kHz", "3.000000 kHz"])
        self.assertEqual(notizen[:6], ["", "over-range", "", "", "port lost", "port back"])
        self.assertEqual(len([t for t in texte if t]), 8)
        # after the return every line is whole and from the new port, in order
        nach = texte[6:]
        self.assertTrue(all(t.endswith(" MHz") for t in nach), nach)
        start = zweite.index(nach[0])
        self.assertEqual(nach, [zweite[(start + k) % 4] for k in range(len(nach))])
        self.assertEqual([z["value"] for z in zeilen[:4]], ["1000.0", "nan", "2000.0", "3000.0"])
        self.assertEqual([z["step"] for z in zeilen[:4]], ["0.001", "", "0.001", "0.001"])
        self.assertEqual(zeilen[0]["unit"], "Hz")
        zeiten = [float(z["time_unix"]) for z in zeilen]
        self.assertEqual(zeiten, sorted(zeiten))
        self.assertIn("8 results logged", fehler)


class VollerStrom(unittest.TestCase):
    def test_log_stellt_auf_voll_und_merkt_verlorene(self):
        # a counter that answers STR:FORM? with TEXT: the log switches it to
        # FULL; a jump of the numbers is a note; at the end TEXT again
        with tempfile.TemporaryDirectory() as d:
            pty = Pty(os.path.join(d, "port"))
            aus = os.path.join(d, "log.csv")
            p = subprocess.Popen(
                ["/usr/bin/python3", PROGRAMM, "log", pty.link, "-o", aus, "--count", "3"],
                stderr=subprocess.PIPE, text=True,
            )
            try:
                pty.warte_bis_geoeffnet(p.pid)
                gesendet = b""

                def lesen_bis(text):
                    nonlocal gesendet
                    ende = time.monotonic() + 10
                    while text not in gesendet and time.monotonic() < ende:
                        if select.select([pty.master], [], [], 0.1)[0]:
                            gesendet += os.read(pty.master, 100)
                    self.assertIn(text, gesendet)

                lesen_bis(b"STR:FORM?")
                pty.schreibe("1.000000 kHz\r\nTEXT\r\n")
                lesen_bis(b"STR:FORM FULL")
                pty.schreibe("@7,1.00000000012E+3,3.3E-8,2.333333333,Hz\r\n@10,1.0000000001E+3,3.3E-8,3.333333333,Hz\r\n")
                fehler = p.communicate(timeout=20)[1]
                lesen_bis(b"STR:FORM TEXT\n")
            finally:
                if p.poll() is None:
                    p.kill()
            self.assertEqual(p.returncode, 0, fehler)
            self.assertTrue(gesendet.endswith(b"STR:FORM TEXT\n"), gesendet)
            with open(aus, newline="") as f:
                zeilen = list(csv.DictReader(f))
        self.assertEqual([z["note"] for z in zeilen], ["", "", "results lost: 2", ""])
        self.assertEqual([z["number"] for z in zeilen], ["", "7", "", "10"])
        self.assertEqual(zeilen[1]["uncertainty"], "3.3e-08")
        self.assertEqual(zeilen[3]["device_time"], "3.333333333")
        self.assertEqual(zeilen[1]["value"], "1000.00000012")

    def test_stabilitaet_aus_geraetezeit_und_warnung_bei_groben_stufen(self):
        # device times 0.5 s apart (host times irregular); a result missing
        # makes a step of 1 s: a gap, never joined
        with tempfile.TemporaryDirectory() as d:
            pfad = os.path.join(d, "log.csv")
            rng = np.random.default_rng(5)
            with open(pfad, "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(messlog.SPALTEN)
                for i in range(60):
                    if i == 30:
                        continue
                    v = 1000.0 + 1e-6 * rng.normal()
                    w.writerow([f"{100 + i * 0.5 + rng.uniform(0, 0.3):.6f}", "", repr(v), "Hz", repr(v), "", "",
                                "1e-09", "3e-07", str(i), f"{i * 0.5:.9f}"])
            r = zaehler("stability", pfad, "--format", "csv")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("tau0 0.5 s (mean device-time spacing)", r.stdout)
            self.assertIn("1 gaps", r.stdout)
            self.assertNotIn("warning", r.stderr)
            # the same scatter in texts of 0.1 Hz steps (4 digits of 1 kHz)
            schreibe_log(pfad, [1000.0 + (0.1 if i % 7 == 0 else 0.0) for i in range(60)], list(np.arange(60) * 0.5))
            with open(pfad, newline="") as f:
                zeilen = list(csv.reader(f))
            for z in zeilen[1:]:
                z.append("0.1")
            with open(pfad, "w", newline="") as f:
                csv.writer(f).writerows(zeilen)
            r = zaehler("stability", pfad, "--format", "csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("warning: the logged values' last digit (0.1 Hz) is as large as their scatter", r.stderr)


def schreibe_log(pfad, werte, zeiten, notiz_nach=None):
    with open(pfad, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(messlog.SPALTEN)
        for i, (t, v) in enumerate(zip(zeiten, werte)):
            w.writerow([f"{t:.6f}", "", repr(v), "Hz", repr(v), f"{v} Hz", ""])
            if i == notiz_nach:
                w.writerow([f"{t + 0.1:.6f}", "", "", "", "", "", "port lost: gone"])


class Auswertung(unittest.TestCase):
    def test_luecken_aus_zeit_und_notiz_werden_nie_verbunden(self):
        # three flat runs at different frequencies: any difference taken
        # across a gap would make the deviations non-zero
        zeiten = list(np.arange(40) * 0.5) + list(30 + np.arange(40) * 0.5) + list(60 + np.arange(40) * 0.5)
        werte = [1000.0] * 40 + [1000.5] * 40 + [999.0] * 40
        with tempfile.TemporaryDirectory() as d:
            pfad = os.path.join(d, "log.csv")
            schreibe_log(pfad, werte[:80] + werte[80:], zeiten[:80] + [z - 25 for z in zeiten[80:]], notiz_nach=79)
            r = zaehler("stability", pfad, "--format", "csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        kopf, *tabelle = r.stdout.strip().splitlines()
        self.assertIn("120 results", kopf)
        self.assertIn("tau0 0.5 s (mean spacing)", kopf)
        self.assertIn("2 gaps", kopf)
        spalten = tabelle[0].split(",")
        zeilen = [dict(zip(spalten, z.split(","))) for z in tabelle[1:]]
        self.assertEqual([z["m"] for z in zeilen], ["1", "2", "4", "8"])
        for z in zeilen:
            self.assertEqual(float(z["ADEV"]), 0.0)
            self.assertEqual(float(z["MDEV"]), 0.0)

    def test_plot_als_png_und_svg(self):
        rng = np.random.default_rng(3)
        werte = list(1000 + 1e-3 * rng.normal(size=200))
        zeiten = list(1.8e9 + np.arange(200) * 0.334)  # from 2027-01-15 08:00:00 UTC
        with tempfile.TemporaryDirectory() as d:
            pfad = os.path.join(d, "log.csv")
            schreibe_log(pfad, werte, zeiten, notiz_nach=99)
            svg, png = os.path.join(d, "p.svg"), os.path.join(d, "p.png")
            for ziel in (svg, png):
                r = zaehler("plot", pfad, "-o", ziel)
                self.assertEqual(r.returncode, 0, r.stderr)
            with open(svg, encoding="utf-8") as f:
                text = f.read()
            import matplotlib.image

            bild = matplotlib.image.imread(png)
        for beschriftung in ("value / Hz", "fractional deviation", "averaging time tau / s", "sigma_y(tau)", "ADEV",
                             "MDEV", "200 results, 1 gaps"):
            self.assertIn(beschriftung, text)
        # the title says which log, from when, its tau0 and mean
        mittel = sum(werte) / len(werte)
        self.assertIn(f"log.csv, from 2027-01-15 08:00:00 UTC, tau0 0.334 s, mean {mittel:.10g} Hz", text)
        self.assertEqual(bild.shape[:2], (900, 800))
        # each of the three panels has drawn points in it, not only axes
        for oben, unten in ((0, 300), (300, 600), (600, 900)):
            feld = bild[oben + 40 : unten - 60, 100:780, :3]
            farbig = ((feld.max(axis=2) - feld.min(axis=2)) > 0.3).sum()
            self.assertGreater(farbig, 200, (oben, unten))


class FalscherZaehler(threading.Thread):
    """Streams a result line every 50 ms, its bytes a little apart as on the
    wire (a program may open the port in the middle of one), and answers
    '*IDN?'."""

    def __init__(self, pty):
        super().__init__(daemon=True)
        self.pty = pty
        self.empfangen = b""
        self.halt = False

    def run(self):
        import select

        n = 0
        while not self.halt:
            r, _, _ = select.select([self.pty.master], [], [], 0.05)
            if r:
                self.empfangen += os.read(self.pty.master, 100)
                if b"*IDN?\n" in self.empfangen:
                    self.empfangen = self.empfangen.replace(b"*IDN?\n", b"")
                    self.pty.schreibe("1.000000 kHz\r\nRavo Varek-Tolum,Zaehler,0,1.0\r\n")
                if b"FETC?\n" in self.empfangen:
                    self.empfangen = self.empfangen.replace(b"FETC?\n", b"")
                    self.pty.schreibe("1.000000 kHz\r\n1.000000E+3\r\n")
            n += 1
            for c in "1.000000 kHz\r\n":
                self.pty.schreibe(c)
                time.sleep(0.0003)


class Scpi(unittest.TestCase):
    def test_abfrage_ueberspringt_ergebnisse(self):
        with tempfile.TemporaryDirectory() as d:
            pty = Pty(os.path.join(d, "port"))
            z = FalscherZaehler(pty)
            z.start()
            try:
                for weg in ([], ["--visa"]):
                    with self.subTest(weg=weg or "pyserial"):
                        r = zaehler("scpi", pty.link, "*IDN?", *weg)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertEqual(r.stdout, "Ravo Varek-Tolum,Zaehler,0,1.0\n")
                r = zaehler("scpi", pty.link, "FETC?")
                self.assertEqual(r.stdout, "1.000000E+3\n", "a value in exponent form is a reply")
                r = zaehler("scpi", pty.link, "SYST:BEEP?", "--timeout", "0.5")
                self.assertEqual(r.returncode, 1)
                self.assertIn("no reply", r.stderr)
            finally:
                z.halt = True
                z.join()
                pty.weg()


class Live(unittest.TestCase):
    def test_stability_und_plot_aus_dem_port(self):
        with tempfile.TemporaryDirectory() as d:
            pty = Pty(os.path.join(d, "port"))
            z = FalscherZaehler(pty)
            z.start()
            try:
                r = zaehler("stability", "--live", pty.link, "--count", "40", "--format", "csv", "--quiet")
                self.assertEqual(r.returncode, 0, r.stderr)
                kopf, spalten, *zeilen = r.stdout.strip().splitlines()
                self.assertIn("40 results, mean 1000 Hz", kopf)
                self.assertEqual([z.split(",")[1] for z in zeilen], ["1", "2", "4", "8"])
                self.assertTrue(all(float(z.split(",")[3]) == 0.0 for z in zeilen))
                bild = os.path.join(d, "live.png")
                r = zaehler("plot", "--live", pty.link, "--count", "30", "-o", bild, "--every", "0.5", "--quiet")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertGreater(os.path.getsize(bild), 10000)
                self.assertFalse([n for n in os.listdir(d) if "tmp" in n], "no half-written file left")
            finally:
                z.halt = True
                z.join()
                pty.weg()


class Aufruf(unittest.TestCase):
    def test_fehler_und_exit_codes(self):
        with tempfile.TemporaryDirectory() as d:
            pty = Pty(os.path.join(d, "port"))
            fremd = os.path.join(d, "fremd.csv")
            with open(fremd, "w") as f:
                f.write("a,b\n1,2\n")
            faelle = [
                (["log", os.path.join(d, "kein-port"), "-o", os.path.join(d, "leer.csv")], 1, "cannot open"),
                (["log", pty.link, "-o", os.path.join(d, "gibt", "es", "nicht.csv")], 1, "cannot write"),
                (["stability", os.path.join(d, "fehlt.csv")], 1, "cannot read"),
                (["stability", fremd], 1, "not a log of this program"),
                (["plot", fremd], 2, "needs -o FILE"),
                (["plot", fremd, "-o", os.path.join(d, "x.jpg")], 2, "must end in .png, .svg or .pdf"),
                (["plot", "--live", "/dev/null", "-o", os.path.join(d, "x")], 2, "must end in .png, .svg or .pdf"),
                (["stability"], 2, "either a LOG file or --live PORT"),
                (["stability", "--live", "/dev/null"], 2, "needs --count or --duration"),
                (["stability", fremd, "--count", "3"], 2, "go with --live"),
                (["stability", fremd, "--m", "0,1"], 2, "averaging factors start at 1"),
                (["stability", fremd, "--confidence", "1.5"], 2, "between 0 and 1"),
                (["log", "/dev/null", "--count", "x"], 2, "not a whole number"),
                (["frobnicate"], 2, "invalid choice"),
            ]
            for args, code, meldung in faelle:
                with self.subTest(args=args):
                    r, _, fehler = im_prozess(*args)
                    self.assertEqual(r, code, fehler)
                    self.assertIn(meldung, fehler)
            self.assertFalse(os.path.exists(os.path.join(d, "leer.csv")), "no log file for a port that failed")
            pty.weg()
        for sub in ("log", "plot", "stability", "scpi"):
            r, aus, _ = im_prozess(sub, "--help")
            self.assertEqual(r, 0)
            self.assertIn("usage: zaehler.py " + sub, aus)
        self.assertEqual(zaehler("--help").returncode, 0)  # and it runs as a program


if __name__ == "__main__":
    unittest.main()
