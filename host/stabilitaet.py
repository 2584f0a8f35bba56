"""Frequency stability of a series of counter results: overlapping Allan
deviation, modified Allan deviation and time deviation with confidence
intervals. Numbers in, numbers out: no file or port is touched here.

Input is fractional frequency y (dimensionless), one value per result at the
spacing tau0, with NaN where the series has a gap (no signal, over-range,
lost port). The series is cut at every NaN into segments; each segment is
integrated into phase on its own (x0 = 0, x(i+1) = x(i) + y(i) tau0), and a
difference term exists only where all the phase points it needs lie in one
segment. The sums and term counts of the segments are added, so a statistic
never uses a difference across a gap; with no gap it is exactly the usual
estimator:

  overlapping AVAR(m) = sum (x(i+2m) - 2 x(i+m) + x(i))^2 / (2 (N-2m) tau^2)
  MVAR(m)  = sum_j [sum_{i=j}^{j+m-1} (x(i+2m) - 2 x(i+m) + x(i))]^2
             / (2 m^2 tau^2 (N-3m+1))
  TVAR(m)  = tau^2 / 3 * MVAR(m),     tau = m tau0, N phase points.

Confidence intervals: chi-square with the equivalent degrees of freedom of
the dominant power-law noise at that tau (alpha of S_y ~ f^alpha: 2 white
phase, 1 flicker phase, 0 white frequency, -1 flicker frequency, -2 random
walk frequency), found by the lag-1 autocorrelation of the m-averaged
frequencies unless given (Riley and Greenhall 2004). Degrees of freedom: overlapping ADEV by the closed
approximations for each noise type; MDEV and TDEV by the finite-difference
sums of Greenhall and Riley (2003), evaluated in full. With several segments
the degrees of freedom of the segments are added.
"""

import functools
import math
import statistics

import numpy as np

ARTEN = ("adev", "mdev", "tdev")
RAUSCHEN = {2: "white PM", 1: "flicker PM", 0: "white FM", -1: "flicker FM", -2: "random walk FM"}


def segmente(y):
    """Runs of finite values of y, cut at every non-finite one."""
    y = np.asarray(y, dtype=float)
    gut = np.isfinite(y)
    teile = []
    i = 0
    n = len(y)
    while i < n:
        if not gut[i]:
            i += 1
            continue
        j = i
        while j < n and gut[j]:
            j += 1
        teile.append(y[i:j])
        i = j
    return teile


def phase(y, tau0):
    """Phase points (N = len(y) + 1, first 0) of one gap-free segment."""
    return np.concatenate(([0.0], np.cumsum(np.asarray(y, dtype=float) * tau0)))


def _zweite_differenzen(x, m):
    return x[2 * m :] - 2.0 * x[m:-m] + x[: -2 * m]


def _summen(x, m):
    """Squared second differences of one phase segment at factor m: (sum, terms)
    for the overlapping Allan variance and for the modified one."""
    n = len(x)
    a = (0.0, 0)
    mod = (0.0, 0)
    if n - 2 * m >= 1:
        d2 = _zweite_differenzen(x, m)
        a = (float(np.dot(d2, d2)), len(d2))
        if n - 3 * m + 1 >= 1:
            c = np.concatenate(([0.0], np.cumsum(d2)))
            s = c[m:] - c[:-m]
            mod = (float(np.dot(s, s)), len(s))
    return a, mod


# ---- equivalent degrees of freedom -----------------------------------------


def edf_oadev(alpha, m, n):
    """Degrees of freedom of the overlapping Allan variance, n phase points."""
    if alpha == 2:
        return (n + 1) * (n - 2 * m) / (2.0 * (n - m))
    if alpha == 1:
        return math.exp(math.sqrt(math.log((n - 1) / (2.0 * m)) * math.log((2 * m + 1) * (n - 1) / 4.0)))
    if alpha == 0:
        return (3.0 * (n - 1) / (2 * m) - 2.0 * (n - 2) / n) * 4.0 * m * m / (4.0 * m * m + 5)
    if alpha == -1:
        if m == 1:
            return 2.0 * (n - 2) ** 2 / (2.3 * n - 4.9)
        return 5.0 * n * n / (4.0 * m * (n + 3 * m))
    if alpha == -2:
        return (n - 2.0) / m * ((n - 1.0) ** 2 - 3.0 * m * (n - 1) + 4.0 * m * m) / (n - 3.0) ** 2
    raise ValueError(f"noise exponent {alpha} not in -2..2")


def _sw(t, alpha):
    t = np.abs(np.asarray(t, dtype=float))
    with np.errstate(divide="ignore", invalid="ignore"):
        ln = np.where(t > 0, np.log(np.where(t > 0, t, 1.0)), 0.0)
    return {
        2: -t,
        1: t**2 * ln,
        0: t**3,
        -1: -(t**4) * ln,
        -2: -(t**5),
        -3: t**6 * ln,
        -4: t**7,
    }[alpha]


def _sx(t, f, alpha):
    if f == math.inf:
        return _sw(t, alpha + 2)
    return f * f * (2.0 * _sw(t, alpha) - _sw(t - 1.0 / f, alpha) - _sw(t + 1.0 / f, alpha))


def _sz(t, f, alpha, d):
    s = 0.0
    for k in range(-d, d + 1):
        s = s + (-1) ** k * math.comb(2 * d, d + k) * _sx(t + k, f, alpha)
    return s


def _grundsumme(j_max, m_terms, s, f, alpha, d):
    j = np.arange(1, j_max, dtype=float)
    summe = _sz(0.0, f, alpha, d) ** 2
    summe += 2.0 * float(np.sum((1.0 - j / m_terms) * _sz(j / s, f, alpha, d) ** 2))
    summe += (1.0 - j_max / m_terms) * _sz(j_max / s, f, alpha, d) ** 2
    return summe


def edf_greenhall(alpha, d, m, n, modified, overlapping=True):
    """Degrees of freedom of a variance built on d-th differences of n phase
    points at factor m (Greenhall and Riley's sums, no truncation)."""
    f = 1 if modified else m
    s = m if overlapping else 1
    laenge = m / f + m * d
    m_terms = 1 + math.floor(s * (n - laenge) / m)
    if m_terms < 1:
        return 0.0
    j = min(m_terms, (d + 1) * s)
    return m_terms * _sz(0.0, f, alpha, d) ** 2 / _grundsumme(j, m_terms, s, f, alpha, d)


# ---- chi-square quantiles ---------------------------------------------------


def _p_gamma(a, x):
    """Regularised lower incomplete gamma function P(a, x)."""
    if x <= 0:
        return 0.0
    ln_vor = -x + a * math.log(x) - math.lgamma(a)
    if x < a + 1:
        term = summe = 1.0 / a
        k = a
        while abs(term) > abs(summe) * 1e-16:
            k += 1
            term *= x / k
            summe += term
        return summe * math.exp(ln_vor)
    # continued fraction for Q (modified Lentz)
    klein = 1e-300
    b = x + 1 - a
    c = 1 / klein
    dd = 1 / b
    h = dd
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2
        dd = an * dd + b
        dd = klein if abs(dd) < klein else dd
        c = b + an / c
        c = klein if abs(c) < klein else c
        dd = 1 / dd
        delta = dd * c
        h *= delta
        if abs(delta - 1) < 1e-16:
            break
    return 1.0 - math.exp(ln_vor) * h


@functools.lru_cache(maxsize=4096)
def chi2_quantil(p, df):
    """x with P(chi-square of df degrees <= x) = p: Newton steps from the
    Wilson-Hilferty estimate, inside a bracket that bisection keeps."""
    if not 0 < p < 1 or df <= 0:
        raise ValueError("p must lie in (0, 1) and df above 0")
    a = df / 2
    h = 2 / (9 * df)
    x = max(df * (1 - h + statistics.NormalDist().inv_cdf(p) * math.sqrt(h)) ** 3, 1e-8)
    lo, hi = 0.0, math.inf
    for _ in range(200):
        f = _p_gamma(a, x / 2) - p
        if f < 0:
            lo = x
        else:
            hi = x
        ln_dichte = (a - 1) * math.log(x) - x / 2 - a * math.log(2) - math.lgamma(a)
        neu = x - f / math.exp(ln_dichte)
        if not lo < neu < hi:
            neu = 0.5 * (lo + hi) if hi < math.inf else 2 * x
        if abs(neu - x) <= 1e-14 * x:
            return neu
        x = neu
    return x


def grenzen(dev, edf, konfidenz):
    """Two-sided interval of a deviation for the given confidence:
    dev * sqrt(edf / chi2(p)). The quantiles are taken at the whole degrees
    of freedom (edf cut to an integer), as the intervals published for the
    SP 1065 test suite are; the ratio keeps the fractional edf."""
    if not edf > 0 or not dev > 0:
        return (math.nan, math.nan)
    df = math.floor(edf) if edf >= 1 else edf
    rand = (1 - konfidenz) / 2
    return (
        dev * math.sqrt(edf / chi2_quantil(1 - rand, df)),
        dev * math.sqrt(edf / chi2_quantil(rand, df)),
    )


# ---- noise type -------------------------------------------------------------


def _blockmittel(y, m):
    k = len(y) // m
    return y[: k * m].reshape(k, m).mean(axis=1)


def _r1(teile):
    zaehler = nenner = 0.0
    for z in teile:
        if len(z) < 2:
            continue
        z = z - z.mean()
        zaehler += float(np.dot(z[:-1], z[1:]))
        nenner += float(np.dot(z, z))
    return zaehler / nenner if nenner > 0 else math.nan


def rauschen_lag1(teile, m, d_max=2, mindestens=30):
    """Noise exponent alpha (-2..2) at factor m from the lag-1 autocorrelation
    of the m-averaged frequency segments; None when too few averages remain."""
    z = [_blockmittel(t, m) for t in teile]
    if sum(len(t) for t in z) < mindestens:
        return None
    d = 0
    while True:
        r1 = _r1(z)
        if not math.isfinite(r1):
            return None
        delta = r1 / (1 + r1)
        if delta < 0.25 or d >= d_max:
            p = -2 * (delta + d)
            break
        z = [np.diff(t) for t in z]
        d += 1
    return int(min(2, max(-2, round(p))))


# ---- the statistics ---------------------------------------------------------


def oktaven(n_laengstes):
    """Averaging factors 1, 2, 4, ... up to a quarter of the longest segment."""
    ms = []
    m = 1
    while 4 * m <= n_laengstes:
        ms.append(m)
        m *= 2
    return ms


def stabilitaet(y, tau0, ms=None, konfidenz=0.683, alpha=None):
    """Overlapping ADEV, MDEV and TDEV of the fractional frequencies y (NaN =
    gap) at the factors ms (default: octaves). Returns one dict per factor:
    m, tau, alpha, and per statistic its deviation, terms, edf, low, high."""
    teile = segmente(y)
    if not teile:
        return []
    # the mean does not change the deviations; taking it out keeps the phase small
    mittel = float(np.mean(np.concatenate(teile)))
    teile = [t - mittel for t in teile]
    xs = [phase(t, tau0) for t in teile]
    if ms is None:
        ms = oktaven(max(len(x) - 1 for x in xs))
    zeilen = []
    letztes_alpha = 0
    for m in ms:
        tau = m * tau0
        a = alpha if alpha is not None else rauschen_lag1(teile, m)
        if a is None:
            a = letztes_alpha
        letztes_alpha = a
        sa = ta = sm = tm = 0
        edf_a = edf_m = 0.0
        for x in xs:
            (s1, t1), (s2, t2) = _summen(x, m)
            sa += s1
            ta += t1
            sm += s2
            tm += t2
            if t1:
                edf_a += edf_oadev(a, m, len(x))
            if t2:
                edf_m += edf_greenhall(a, 2, m, len(x), modified=True)
        zeile = {"m": m, "tau": tau, "alpha": a}
        adev = math.sqrt(sa / (2 * tau * tau * ta)) if ta else math.nan
        mdev = math.sqrt(sm / (2 * m * m * tau * tau * tm)) if tm else math.nan
        tdev = tau / math.sqrt(3) * mdev
        for art, dev, terme, edf in (
            ("adev", adev, ta, edf_a),
            ("mdev", mdev, tm, edf_m),
            ("tdev", tdev, tm, edf_m),
        ):
            lo, hi = grenzen(dev, edf, konfidenz)
            zeile[art] = {"dev": dev, "terms": terme, "edf": edf, "lo": lo, "hi": hi}
        zeilen.append(zeile)
    return zeilen
