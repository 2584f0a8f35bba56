"""Stability figures against the published test suite of NIST SP 1065
(fixture daten/stabilitaet_referenz.json), gaps, noise type and intervals."""

import json
import math
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import stabilitaet as st  # noqa: E402

with open(os.path.join(os.path.dirname(__file__), "daten", "stabilitaet_referenz.json"), encoding="utf-8") as f:
    REF = json.load(f)


def halbe_stelle(gedruckt):
    """Half a unit of the last printed digit of a number written as text."""
    mantisse, _, exponent = gedruckt.lower().partition("e")
    nach = len(mantisse.partition(".")[2])
    return 0.5 * 10.0 ** (int(exponent or 0) - nach)


def riley1000():
    g = REF["riley1000"]["generator"]
    n = [g["start"]]
    for _ in range(g["anzahl"] - 1):
        n.append(g["multiplikator"] * n[-1] % g["modul"])
    return n, np.array(n, dtype=float) / g["modul"]


class Referenzdaten(unittest.TestCase):
    def vergleiche(self, name, y):
        ref = REF[name]
        ms = [int(m) for m in ref["erwartet"]]
        for zeile in st.stabilitaet(y, ref["tau0"], ms=ms):
            for art, gedruckt in ref["erwartet"][str(zeile["m"])].items():
                with self.subTest(daten=name, m=zeile["m"], art=art):
                    self.assertLessEqual(abs(zeile[art]["dev"] - float(gedruckt)), halbe_stelle(gedruckt) * 1.0001)

    def test_nbs_9_werte_auf_die_gedruckte_stelle(self):
        self.vergleiche("nbs14", np.array(REF["nbs14"]["frequenz"], dtype=float))

    def test_1000_werte_generator_und_abweichungen(self):
        n, y = riley1000()
        pw = REF["riley1000"]["pruefwerte"]
        for i, wert in pw["n"].items():
            self.assertEqual(n[int(i)], wert)
        self.assertLessEqual(abs(y[0] - float(pw["y0"])), halbe_stelle(pw["y0"]))
        self.assertLessEqual(abs(y.sum() - float(pw["summe"])), halbe_stelle(pw["summe"]))
        self.vergleiche("riley1000", y)

    def test_freiheitsgrade_und_intervalle_bei_m10(self):
        _, y = riley1000()
        zeile = st.stabilitaet(y, 1.0, ms=[10])[0]
        self.assertEqual(zeile["alpha"], 0, "uniform random frequencies are white FM")
        for art, toleranz in (("adev", 5e-5), ("mdev", 2e-4)):
            ref = REF["riley1000"]["konfidenz_m10_weisses_fm"][art]
            z = zeile[art]
            with self.subTest(art=art):
                self.assertEqual(z["terms"], ref["punkte"])
                if art == "adev":
                    self.assertLessEqual(abs(z["edf"] - float(ref["edf"])), halbe_stelle(ref["edf"]))
                else:
                    # the full Greenhall-Riley sum gives 94.634: 0.015 % above the printed value
                    self.assertAlmostEqual(z["edf"] / float(ref["edf"]), 1.0, delta=2e-4)
                # the printed quantiles (whole degrees of freedom) come from
                # an approximation good to about 1e-4 (69.06 for 69.0677); ours are exact
                for p, gedruckt in ref["chi2"].items():
                    q = st.chi2_quantil(float(p), math.floor(float(ref["edf"])))
                    self.assertAlmostEqual(q / float(gedruckt), 1.0, delta=2e-4)
                # one-sided 95 % bound = upper bound of the two-sided 90 % interval
                _, hoch90 = st.grenzen(z["dev"], z["edf"], 0.90)
                tief, hoch = st.grenzen(z["dev"], z["edf"], 0.95)
                for wert, gedruckt in ((hoch90, "max_einseitig_95"), (hoch, "max_95"), (tief, "min_95")):
                    self.assertAlmostEqual(wert / float(ref[gedruckt]), 1.0, delta=toleranz, msg=gedruckt)


class Luecken(unittest.TestCase):
    def test_kein_term_ueber_eine_luecke(self):
        # two flat runs at different frequencies: inside each run every
        # difference is zero, joined across the gap they would not be
        y = np.array([1.0] * 12 + [math.nan] + [5.0] * 12)
        for z in st.stabilitaet(y, 1.0, ms=[1, 2, 3]):
            for art in st.ARTEN:
                self.assertEqual(z[art]["dev"], 0.0, (z["m"], art))
            m = z["m"]
            self.assertEqual(z["adev"]["terms"], 2 * (13 - 2 * m))
            self.assertEqual(z["mdev"]["terms"], 2 * (13 - 3 * m + 1))

    def test_segmente_gepoolt_wie_einzeln(self):
        rng = np.random.default_rng(5)
        a, b = rng.normal(size=300), rng.normal(size=100)
        mit = st.stabilitaet(np.concatenate([a, [math.nan, math.nan], b]), 0.5, ms=[1, 4, 16], alpha=0)
        for z in mit:
            m = z["m"]
            s = n = 0
            for teil in (a, b):
                # the pooled estimator takes out one common mean: do the same here
                x = st.phase(teil - np.concatenate([a, b]).mean(), 0.5)
                d2 = x[2 * m :] - 2 * x[m:-m] + x[: -2 * m]
                s += float(np.dot(d2, d2))
                n += len(d2)
            self.assertAlmostEqual(z["adev"]["dev"], math.sqrt(s / (2 * n * (m * 0.5) ** 2)), places=12)
            # the edf of the two runs add up
            self.assertAlmostEqual(z["adev"]["edf"], st.edf_oadev(0, m, 301) + st.edf_oadev(0, m, 101), places=9)

    def test_zu_kurze_laeufe_tragen_nichts_bei(self):
        y = np.array([1.0, 2.0, math.nan, 3.0, math.nan] + list(np.linspace(0, 1, 40) ** 2))
        z = st.stabilitaet(y, 1.0, ms=[2])[0]
        self.assertEqual(z["adev"]["terms"], 41 - 4)
        self.assertEqual(st.oktaven(40), [1, 2, 4, 8])
        self.assertEqual(st.stabilitaet([math.nan, math.nan], 1.0), [])


class RauschenUndIntervalle(unittest.TestCase):
    def test_rauschart_aus_der_autokorrelation(self):
        rng = np.random.default_rng(11)
        w = rng.normal(size=4097)
        for name, y, alpha in (
            ("white PM", np.diff(w), 2),
            ("white FM", w, 0),
            ("random walk FM", np.cumsum(w), -2),
        ):
            for m in (1, 4, 16):
                with self.subTest(rauschen=name, m=m):
                    self.assertEqual(st.rauschen_lag1([y], m), alpha)

    def test_intervalle_treffen_so_oft_wie_versprochen(self):
        # white PM, white FM and random walk FM of unit steps: the true
        # variances are exact sums over the terms' weights; the 68.3 %
        # intervals (noise type found from the data) must hold the true
        # deviation in about 68.3 % of the runs
        rng = np.random.default_rng(2026)
        laeufe = 200
        for name in ("white PM", "white FM", "random walk FM"):
            treffer = {}
            for _ in range(laeufe):
                w = rng.normal(size=513)
                y = {"white PM": np.diff(w), "white FM": w[:512], "random walk FM": np.cumsum(w[:512])}[name]
                for z in st.stabilitaet(y, 1.0, ms=[1, 8]):
                    for art in ("adev", "mdev"):
                        k = (art, z["m"])
                        wahr = wahre_abweichung(art, z["m"], name)
                        treffer[k] = treffer.get(k, 0) + (z[art]["lo"] <= wahr <= z[art]["hi"])
            self.assertEqual(len(treffer), 4)
            for (art, m), n in treffer.items():
                with self.subTest(rauschen=name, art=art, m=m):
                    self.assertAlmostEqual(n / laeufe, 0.683, delta=0.1)


def wahre_abweichung(art, m, rauschen):
    """Expected deviation (tau0 = 1) from the weights of one term on the
    frequencies y and of y on the unit white steps w."""
    zweite = np.concatenate([-np.ones(m), np.ones(m)])  # x(i+2m) - 2 x(i+m) + x(i) on y(i..i+2m-1)
    if art == "adev":
        c, teiler = zweite, 2.0 * m * m
    else:
        c = np.zeros(3 * m - 1)
        for i in range(m):
            c[i : i + 2 * m] += zweite
        teiler = 2.0 * m**4
    if rauschen == "white PM":  # y(k) = w(k+1) - w(k)
        c = np.concatenate([[0.0], c]) - np.concatenate([c, [0.0]])
    elif rauschen == "random walk FM":  # y(k) = sum of w(l), l <= k
        c = np.cumsum(c[::-1])[::-1]
    return math.sqrt(float(np.dot(c, c)) / teiler)


if __name__ == "__main__":
    unittest.main()
