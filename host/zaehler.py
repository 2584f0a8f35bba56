#!/usr/bin/python3
"""Frequency counter on the serial line: log its results, plot them, compute
their stability, send it commands.

  zaehler.py log PORT [-o FILE.csv]           results into CSV (stdout by default)
  zaehler.py plot LOG.csv -o FILE.png|.svg    frequency, fractional deviation, ADEV
  zaehler.py plot --live PORT [-o FILE]       the same, redrawn while results come in
  zaehler.py stability LOG.csv                ADEV, MDEV, TDEV with confidence intervals
  zaehler.py scpi PORT '*IDN?'                a command or query, the reply printed

PORT is the serial device of the board's USB-UART adapter (/dev/ttyUSB0) or
the pseudo-terminal of the emulated board (scripts/bench.sh --pty).
Exit codes: 0 done, 1 failure (port, file, no reply), 2 wrong usage.
"""

import argparse
import math
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import numpy as np  # noqa: E402

    import ergebnis  # noqa: E402
    import messlog  # noqa: E402
    import stabilitaet  # noqa: E402
    import verbindung  # noqa: E402
except ImportError as _e:
    sys.exit(
        f"zaehler.py: {_e}: it runs with /usr/bin/python3 and Debian's python3-serial, python3-numpy, "
        "python3-matplotlib (scripts/install.sh host-python installs them)"
    )

RAUSCH_NAMEN = {"wpm": 2, "fpm": 1, "wfm": 0, "ffm": -1, "rwfm": -2}
LUECKE_MINDESTENS = 5.0  # s
RAUSCH_KURZ = {2: "WPM", 1: "FPM", 0: "WFM", -1: "FFM", -2: "RWFM"}


class Fehler(Exception):
    """A failure to report in one line, exit code 1."""


class Fortschritt:
    """One progress line on stderr: redrawn in place on a terminal, a plain
    line every 10 s otherwise."""

    def __init__(self, aus=False):
        self.tty = sys.stderr.isatty()
        self.aus = aus
        self.zuletzt = 0.0
        self.breite = 0

    def zeige(self, text, jetzt=False):
        if self.aus:
            return
        t = time.monotonic()
        if not jetzt and t - self.zuletzt < (0.5 if self.tty else 10.0):
            return
        self.zuletzt = t
        if self.tty:
            sys.stderr.write("\r" + text.ljust(self.breite))
            self.breite = len(text)
        else:
            sys.stderr.write(text + "\n")
        sys.stderr.flush()

    def ende(self):
        if self.tty and self.breite and not self.aus:
            sys.stderr.write("\n")


_gestoppt = False


def _stopp_bei_signal():
    def halt(_sig, _frame):
        global _gestoppt
        _gestoppt = True

    signal.signal(signal.SIGINT, halt)
    signal.signal(signal.SIGTERM, halt)


def _zeitgrenze(args):
    ende = time.monotonic() + args.duration if args.duration else math.inf
    return lambda: _gestoppt or time.monotonic() >= ende


def _port_oeffnen(args):
    try:
        return verbindung.oeffnen(args.port, args.baud)
    except verbindung.PortFehler as e:
        if not getattr(args, "wait", False):
            raise Fehler(str(e)) from None
        return None


class VollAngebot:
    """Asks the counter whether it offers the FULL stream (STReam:FORMat?)
    each time the port opens, and switches to it when the reply says TEXT.
    A counter without it sends no reply (only an error into its queue): the
    text lines are logged then. `zurueck` restores TEXT before the port is
    closed at the end."""

    def __init__(self, an):
        self.an = an
        self.port = None
        self.umgestellt = False

    def geoeffnet(self, port):
        self.port = port
        if self.an:
            verbindung.senden(port, "STR:FORM?")

    def antwort(self, text):
        """True if the line is the reply to the question (not a result)."""
        if not self.an or text.strip() not in ("TEXT", "FULL"):
            return False
        if text.strip() == "TEXT":
            verbindung.senden(self.port, "STR:FORM FULL")
            self.umgestellt = True
        return True

    def zurueck(self, port):
        if self.umgestellt:
            verbindung.senden(port, "STR:FORM TEXT")


def sammeln(args, bei_ergebnis, bei_notiz=None, fortschritt=None, bei_ruhe=None, port=None, voll=None):
    """Reads results from args.port (or the port given, already open) until
    args.count results, args.duration seconds or a signal; calls
    bei_ergebnis(t, erg), bei_notiz(t, text). `voll`: a VollAngebot, the FULL
    stream asked for; a jump of the results' numbers is noted as results
    lost."""
    _stopp_bei_signal()
    if port is None:
        port = _port_oeffnen(args)
    vorbei = _zeitgrenze(args)
    n = andere = luecken = verloren = 0
    zuletzt = ""
    zustand = "open" if port else "waiting for the port"
    nummer = None

    def stop():
        return vorbei() or (args.count and n >= args.count)

    beim_oeffnen = voll.geoeffnet if voll else None
    beim_schliessen = voll.zurueck if voll else None
    for art, t, text in verbindung.ereignisse(
        args.port, args.baud, stop=stop, port=port, beim_oeffnen=beim_oeffnen, beim_schliessen=beim_schliessen
    ):
        if art == "zeile":
            if voll and voll.antwort(text):
                continue
            erg = ergebnis.lies(text, args.channel)
            if erg is None:
                andere += 1
            else:
                if erg.nummer is not None:
                    if nummer is not None and erg.nummer != nummer + 1 and bei_notiz:
                        fehlt = erg.nummer - nummer - 1
                        verloren += max(fehlt, 0)
                        bei_notiz(t, f"results lost: {fehlt}" if fehlt > 0 else "results renumbered (counter restarted)")
                    nummer = erg.nummer
                n += 1
                zuletzt = erg.text.strip()
                bei_ergebnis(t, erg)
        elif art == "weg":
            luecken += 1
            nummer = None  # lines lost with the port are noted as such
            zustand = "port lost, waiting"
            if bei_notiz:
                bei_notiz(t, f"port lost: {text}")
        elif art == "da":
            zustand = "open"
            if bei_notiz and luecken:
                bei_notiz(t, "port back")
        elif bei_ruhe:
            bei_ruhe()
        if fortschritt:
            fortschritt.zeige(
                f"{args.port}: {n} results, last {zuletzt or '-'}, {andere} other lines, "
                f"{luecken} times lost, {verloren} results missing, {zustand}"
            )
    return n


# ---- log ---------------------------------------------------------------------


def befehl_log(args):
    port = _port_oeffnen(args)  # before the file: a wrong port leaves no empty log behind
    try:
        datei = open(args.output, "w", newline="", encoding="utf-8") if args.output else sys.stdout
    except OSError as e:
        raise Fehler(f"cannot write {args.output}: {e.strerror}") from None
    try:
        w = messlog.Schreiber(datei)
        fs = Fortschritt(args.quiet)
        n = sammeln(args, w.ergebnis, w.notiz, fs, port=port, voll=VollAngebot(not args.text))
        fs.zeige(f"{args.port}: {n} results logged" + (f" to {args.output}" if args.output else ""), jetzt=True)
        fs.ende()
    finally:
        if args.output:
            datei.close()
    return 0


# ---- stability ---------------------------------------------------------------


def _reihe(args):
    try:
        return messlog.lies(args.log)
    except OSError as e:
        raise Fehler(f"cannot read {args.log}: {e.strerror}") from None
    except ValueError as e:
        raise Fehler(str(e)) from None


def auswerten(reihe, args):
    """Fractional frequencies with gaps, tau0 and the stability rows. With
    the counter's device times (FULL stream) those give tau0 and the gaps:
    a result lost or two gates merged make a step longer than the others."""
    geraet = reihe.mit_geraetezeit
    if geraet:
        reihe = messlog.Reihe(reihe.geraet_t, reihe.v, reihe.einheit, reihe.zeilen, reihe.stufe, reihe.geraet_t)
    abstand = reihe.abstand()
    if geraet:
        luecke_s = args.gap if args.gap else 1.5 * abstand
    else:
        # a restart after a loss of signal leaves at least the firmware's 11 s
        # without lines; slower arrivals than that are a late host, not a gap
        luecke_s = args.gap if args.gap else max(3 * abstand, LUECKE_MINDESTENS)
    t, v, luecken = reihe.mit_luecken(luecke_s if math.isfinite(luecke_s) else math.inf)
    gut = v[~(v != v)]
    if len(gut) < 3:
        raise Fehler(f"{len(gut)} valid results: too few for a stability figure")
    if args.tau0:
        tau0 = args.tau0
    else:
        # mean spacing inside the runs: lines a slow host reads in one go share
        # a time, the mean is right all the same
        d = np.diff(t)
        d = d[np.isfinite(d)]
        tau0 = float(d.mean()) if len(d) else math.nan
        if not tau0 > 0:
            raise Fehler("the results carry no usable host-time spacing: give --tau0")
    mittel = float(sum(gut) / len(gut))
    y = v / mittel - 1.0
    ms = args.m
    alpha = None if args.noise == "auto" else RAUSCH_NAMEN[args.noise]
    zeilen = stabilitaet.stabilitaet(y, tau0, ms=ms, konfidenz=args.confidence, alpha=alpha)
    return {
        "t": t, "v": v, "y": y, "tau0": tau0, "luecken": luecken, "mittel": mittel, "zeilen": zeilen,
        "geraet": geraet, "warnung": stufen_warnung(reihe, v),
    }


def stufen_warnung(reihe, v):
    """A warning when the logged values' last digit is as large as their
    scatter (the rms difference of consecutive values over sqrt 2): then the
    deviations show the text's rounding, not the signal. None otherwise."""
    stufe = reihe.stufe[reihe.gueltig & np.isfinite(reihe.stufe)]
    d = np.diff(v)
    d = d[np.isfinite(d)]
    if not len(stufe) or not len(d):
        return None
    schritt = float(np.median(stufe))
    streuung = float(np.sqrt(np.mean(d * d) / 2.0))
    if schritt < streuung:
        return None
    return (
        f"warning: the logged values' last digit ({schritt:.3g} {reihe.einheit}) is as large as their scatter "
        f"({streuung:.3g} {reihe.einheit}): the deviations at short tau show the rounding of the text, "
        "not the signal; log the counter's FULL stream (zaehler.py log does so when the counter offers "
        "STReam:FORMat FULL) or set more digits (FORM:DIG)"
    )


def _kopf(reihe, a, args):
    n = int((a["v"] == a["v"]).sum())
    quelle = "given" if args.tau0 else ("mean device-time spacing" if a.get("geraet") else "mean spacing")
    return (
        f"{n} results, mean {a['mittel']:.10g} {reihe.einheit}, tau0 {a['tau0']:.6g} s ({quelle}), "
        f"{a['luecken']} gaps (never joined), intervals {100 * args.confidence:.3g} %"
    )


def tabelle(a, fmt):
    kopf = ["tau/s", "m", "noise", "ADEV", "ADEV lo", "ADEV hi", "MDEV", "MDEV lo", "MDEV hi", "TDEV/s", "TDEV lo", "TDEV hi"]
    zeilen = []
    for z in a["zeilen"]:
        r = [f"{z['tau']:.5g}", str(z["m"]), RAUSCH_KURZ[z["alpha"]]]
        for art in stabilitaet.ARTEN:
            s = z[art]
            r += [f"{s['dev']:.4e}", f"{s['lo']:.3e}", f"{s['hi']:.3e}"]
        zeilen.append(r)
    if fmt == "csv":
        return "\n".join(",".join(r) for r in [kopf] + zeilen)
    if fmt == "markdown":
        return "\n".join("| " + " | ".join(r) + " |" for r in [kopf, ["---"] * len(kopf)] + zeilen)
    breiten = [max(len(r[i]) for r in [kopf] + zeilen) for i in range(len(kopf))]
    return "\n".join("  ".join(c.rjust(b) for c, b in zip(r, breiten)) for r in [kopf] + zeilen)


def _live_reihe(args):
    t, v = [], []
    fs = Fortschritt(getattr(args, "quiet", False))

    def dazu(zeit, erg):
        t.append(zeit)
        v.append(erg.hz if erg.hz is not None else erg.wert)

    def notiz(zeit, _text):
        t.append(zeit)
        v.append(math.nan)

    sammeln(args, dazu, notiz, fs)
    fs.ende()
    return messlog.Reihe(t, v, "rpm" if args.channel == "d" else "Hz", len(t))


def befehl_stability(args):
    reihe = _live_reihe(args) if args.live else _reihe(args)
    a = auswerten(reihe, args)
    # in CSV the summary is a comment line, so that readers can skip it
    print(("# " if args.format == "csv" else "") + _kopf(reihe, a, args))
    if a["warnung"]:
        print(a["warnung"], file=sys.stderr)
    if not a["zeilen"]:
        raise Fehler("no averaging factor fits into the longest gap-free run")
    print(tabelle(a, args.format))
    return 0


# ---- plot --------------------------------------------------------------------


def titel(quelle, reihe, a):
    """What the plot shows: source, start (UTC), tau0, mean; results and gaps."""
    t = reihe.t[np.isfinite(reihe.t)]
    start = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(t[0])) if len(t) else "?"
    n = int((a["v"] == a["v"]).sum())
    return (f"{quelle}, from {start}, tau0 {a['tau0']:.6g} s, mean {a['mittel']:.10g} {reihe.einheit}\n"
            f"{n} results, {a['luecken']} gaps")


def zeichnen(fig, reihe, a, quelle):
    fig.clear()
    ax1, ax2, ax3 = fig.subplots(3, 1)
    t = a["t"] - a["t"][0]
    ax1.plot(t, a["v"], ".-", ms=2, lw=0.6)
    ax1.set_ylabel(f"value / {reihe.einheit}")
    ax1.set_xlabel("host time / s")
    ax1.ticklabel_format(axis="y", useOffset=False)
    ax1.set_title(titel(quelle, reihe, a), fontsize=10)
    ax2.plot(t, a["y"], ".-", ms=2, lw=0.6, color="tab:green")
    ax2.set_ylabel("fractional deviation")
    ax2.set_xlabel("host time / s")
    # gaps: a dotted line where the series is cut
    for i in range(1, len(t) - 1):
        if t[i] != t[i]:
            mitte = (t[i - 1] + t[i + 1]) / 2
            for ax in (ax1, ax2):
                ax.axvline(mitte, color="tab:red", ls=":", lw=1)
    for art, farbe in (("adev", "tab:blue"), ("mdev", "tab:orange")):
        tau = [z["tau"] for z in a["zeilen"] if z[art]["dev"] == z[art]["dev"]]
        dev = [z[art]["dev"] for z in a["zeilen"] if z[art]["dev"] == z[art]["dev"]]
        lo = [z[art]["dev"] - z[art]["lo"] for z in a["zeilen"] if z[art]["dev"] == z[art]["dev"]]
        hi = [z[art]["hi"] - z[art]["dev"] for z in a["zeilen"] if z[art]["dev"] == z[art]["dev"]]
        if tau:
            ax3.errorbar(tau, dev, yerr=[lo, hi], fmt="o-", ms=3, capsize=3, color=farbe, label=art.upper())
    ax3.set_xscale("log")
    ax3.set_yscale("log")
    ax3.set_xlabel("averaging time tau / s")
    ax3.set_ylabel("sigma_y(tau)")
    ax3.grid(True, which="both", lw=0.3)
    if a["zeilen"]:
        ax3.legend()
    fig.tight_layout()


def _matplotlib(interaktiv):
    import matplotlib

    if not interaktiv:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plt.rcParams["svg.fonttype"] = "none"  # text stays text in SVG files
    return plt


BILDARTEN = (".png", ".svg", ".pdf")


def befehl_plot(args):
    plt = _matplotlib(args.live and not args.output)
    fig = plt.figure(figsize=(8, 9))
    if not args.live:
        reihe = _reihe(args)
        zeichnen(fig, reihe, auswerten(reihe, args), os.path.basename(args.log))
        fig.savefig(args.output, dpi=args.dpi)
        print(f"plot: {args.output}", file=sys.stderr)
        return 0
    if not args.output and plt.get_backend().lower() == "agg":
        raise Fehler("no display for a plot window here: give -o FILE to have the file redrawn")
    t, v = [], []
    zuletzt = [time.monotonic()]
    einheit = "rpm" if args.channel == "d" else "Hz"

    def neu_zeichnen(sofort=False):
        if not sofort and time.monotonic() - zuletzt[0] < args.every:
            return
        reihe = messlog.Reihe(t, v, einheit, len(t))
        if int(reihe.gueltig.sum()) >= 3:
            try:
                zeichnen(fig, reihe, auswerten(reihe, args), f"live from {args.live}")
            except Fehler:
                return
            if args.output:
                fig.savefig(args.output + ".tmp" + os.path.splitext(args.output)[1], dpi=args.dpi)
                os.replace(args.output + ".tmp" + os.path.splitext(args.output)[1], args.output)
        if not args.output:
            plt.pause(0.01)
        # counted from the end of drawing: a slow redraw leaves time to read
        zuletzt[0] = time.monotonic()

    def dazu(zeit, erg):
        t.append(zeit)
        v.append(erg.hz if erg.hz is not None else erg.wert)
        neu_zeichnen()

    def notiz(zeit, _text):
        t.append(zeit)
        v.append(math.nan)

    if not args.output:
        plt.ion()
        plt.show()
    fs = Fortschritt(args.quiet)
    sammeln(args, dazu, notiz, fs, bei_ruhe=neu_zeichnen)
    fs.ende()
    neu_zeichnen(sofort=True)
    return 0


# ---- scpi --------------------------------------------------------------------


def _antwort_gesucht(zeile, jede):
    """A reply, not a line of the result stream: the stream writes unit names
    (or the over-range text); a value in exponent form is what the counter's
    value queries reply ("1.000000E+3"), so it counts as a reply. A stream
    switched to exponent suffixes looks the same: then --any-line, or turn the
    stream off first."""
    if zeile.strip() == "":
        return False
    if jede:
        return True
    e = ergebnis.lies(zeile)
    return e is None or (e.exponent and not e.ueberlauf)


def _antwort_finden(zeilen, ruhig, args):
    """The first reply among the received lines; when the port was opened in
    the middle of a line (ruhig false), the first text is that line's tail."""
    for text in zeilen:
        if not ruhig:
            ruhig = True
            continue
        if _antwort_gesucht(text, args.any_line):
            return text
    raise Fehler(f"no reply to {args.command!r} within {args.timeout} s")


def scpi_pyserial(args):
    port = _port_oeffnen(args)  # opened between two lines, or knowing it is not
    try:
        ruhig = not port.mitten_in_zeile
        port.write((args.command + args.eol).encode("latin-1"))
        port.flush()
        if not args.command.rstrip().endswith("?"):
            return None

        def zeilen():
            ende = time.monotonic() + args.timeout
            rest = b""
            while time.monotonic() < ende:
                rest += port.read(max(1, port.in_waiting))
                while b"\n" in rest:
                    zeile, rest = rest.split(b"\n", 1)
                    yield zeile.rstrip(b"\r").decode("latin-1")

        return _antwort_finden(zeilen(), ruhig, args)
    finally:
        port.close()


def scpi_visa(args):
    try:
        import pyvisa
    except ImportError:
        raise Fehler("PyVISA is not installed (scripts/install.sh installs python3-pyvisa, python3-pyvisa-py)") from None
    name = args.port if "::" in args.port else f"ASRL{args.port}::INSTR"
    rm = pyvisa.ResourceManager("@py")
    try:
        inst = rm.open_resource(
            name, baud_rate=args.baud, write_termination=args.eol, read_termination="\n", timeout=args.timeout * 1000
        )
    except Exception as e:  # pyvisa raises its own and the serial library's errors
        raise Fehler(f"cannot open {name}: {e}") from None
    def lies(s):
        inst.timeout = max(1, round(s * 1000))
        try:
            return inst.read_bytes(1)
        except pyvisa.errors.VisaIOError:
            return b""

    def zwischen_zeilen():
        # as verbindung.zwischen_zeilen, through VISA reads
        ende = time.monotonic() + 1.0
        while time.monotonic() < ende:
            if not lies(verbindung.RUHE_S):
                return True
        return False

    try:
        ruhig = zwischen_zeilen()
        inst.timeout = args.timeout * 1000
        inst.write(args.command)
        if not args.command.rstrip().endswith("?"):
            return None

        def zeilen():
            ende = time.monotonic() + args.timeout
            while time.monotonic() < ende:
                try:
                    yield inst.read().rstrip("\r")
                except pyvisa.errors.VisaIOError:
                    return

        return _antwort_finden(zeilen(), ruhig, args)
    finally:
        inst.close()
        rm.close()


def befehl_scpi(args):
    antwort = scpi_visa(args) if args.visa else scpi_pyserial(args)
    if antwort is not None:
        print(antwort)
    return 0


# ---- command line ------------------------------------------------------------


def _positiv(text):
    try:
        v = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a number") from None
    if not v > 0:
        raise argparse.ArgumentTypeError(f"{text} is not above 0")
    return v


def _anzahl(text):
    try:
        v = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number") from None
    if v < 1:
        raise argparse.ArgumentTypeError(f"{text} is below 1")
    return v


def _faktoren(text):
    try:
        ms = [int(x) for x in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is no list of whole numbers, e.g. 1,2,4,10") from None
    if not ms or min(ms) < 1:
        raise argparse.ArgumentTypeError("averaging factors start at 1")
    return ms


def _konfidenz(text):
    v = _positiv(text)
    if not v < 1:
        raise argparse.ArgumentTypeError(f"{text}: a confidence lies between 0 and 1, e.g. 0.683 or 0.95")
    return v


def _vid_pid(text):
    teile = text.split(":")
    if len(teile) != 2 or not all(len(t) == 4 and all(c in "0123456789abcdefABCDEF" for c in t) for t in teile):
        raise argparse.ArgumentTypeError(f"'{text}' is no VID:PID such as 2e8a:000a")
    return (teile[0].lower(), teile[1].lower())


def _port_optionen(p, port_noetig=True):
    if port_noetig:
        p.add_argument("port", nargs="?", help="serial device, e.g. /dev/ttyUSB0, /dev/ttyACM0 or the bench's "
                       "pseudo-terminal (default: the counter's USB serial port, found by its product string)")
        p.add_argument("--usb", type=_vid_pid, metavar="VID:PID", help="find the USB port of a counter built "
                       "with this vendor and product ID")
    p.add_argument("--baud", type=int, default=verbindung.BAUD, help="baud rate (default 115200)")


def _erfassung(p):
    p.add_argument("--count", type=_anzahl, help="stop after this many results")
    p.add_argument("--duration", type=_positiv, help="stop after this many seconds")
    p.add_argument(
        "--channel",
        choices=["f", "p", "d"],
        default="f",
        help="what lines with an exponent suffix (1.000000E+3) carry: f frequency (default), p period, d speed",
    )
    p.add_argument("--wait", action="store_true", help="wait for the port to appear instead of failing")
    p.add_argument("--quiet", action="store_true", help="no progress line")


def _auswertung(p):
    p.add_argument("--tau0", type=_positiv, help="spacing of the results in s (default: their mean host-time spacing)")
    p.add_argument("--m", type=_faktoren, help="averaging factors, e.g. 1,2,4,10 (default: octaves up to a quarter of the longest run)")
    p.add_argument("--confidence", type=_konfidenz, default=0.683, help="two-sided confidence of the intervals (default 0.683)")
    p.add_argument("--noise", choices=["auto", *RAUSCH_NAMEN], default="auto", help="noise type for the intervals (default: from the data)")
    p.add_argument("--gap", type=_positiv, help="a host-time step above this many s is a gap (default: 3 x the median spacing, at least 5)")


def parser():
    p = argparse.ArgumentParser(
        prog="zaehler.py",
        description="Log, plot and analyse the results of the frequency counter; send it commands.",
        epilog="Exit codes: 0 done, 1 failure (port, file, no reply), 2 wrong usage.",
    )
    sub = p.add_subparsers(dest="befehl", metavar="COMMAND", required=True)

    q = sub.add_parser("log", help="results into CSV", description="Reads result lines into CSV: host time, "
                       "value in Hz (s for periods, rpm for speeds), the frequency, the raw text. Survives the "
                       "port going away and coming back (a 'port lost' and a 'port back' row). Stops at --count, "
                       "--duration or Ctrl-C. A counter that offers the FULL stream (STReam:FORMat FULL) is "
                       "switched to it for the run and back at the end: each result then comes with its "
                       "uncertainty, number and device time, and a result lost is noted.")
    _port_optionen(q)
    q.add_argument("-o", "--output", help="CSV file (default: standard output)")
    q.add_argument("--text", action="store_true", help="leave the counter's stream format as it is (no STR:FORM FULL)")
    _erfassung(q)
    q.set_defaults(lauf=befehl_log)

    q = sub.add_parser("plot", help="plot a log or the live results", description="Frequency and fractional "
                       "deviation against time, and the Allan and modified Allan deviation (log-log, with "
                       "confidence intervals), from a log or live from a port.")
    q.add_argument("log", nargs="?", help="CSV written by 'log'")
    q.add_argument("--live", metavar="PORT", help="read results from this port and redraw as they come")
    q.add_argument("-o", "--output", help="image file .png, .svg or .pdf (live: rewritten as results come)")
    q.add_argument("--dpi", type=int, default=100, help="resolution of PNG files (default 100)")
    q.add_argument("--every", type=_positiv, default=2.0, help="live: redraw at most every this many s (default 2)")
    _port_optionen(q, port_noetig=False)
    _erfassung(q)
    _auswertung(q)
    q.set_defaults(lauf=befehl_plot)

    q = sub.add_parser("stability", help="ADEV, MDEV, TDEV of a log or live results", description="Overlapping "
                       "Allan deviation, modified Allan deviation and time deviation at octave averaging factors, "
                       "with chi-square confidence intervals. Gaps (a no-signal restart, over-range, a lost port) "
                       "cut the series; no difference is taken across one.")
    q.add_argument("log", nargs="?", help="CSV written by 'log'")
    q.add_argument("--live", metavar="PORT", help="read --count results (or for --duration) from this port first")
    q.add_argument("--format", choices=["table", "csv", "markdown"], default="table", help="output format (default table)")
    _port_optionen(q, port_noetig=False)
    _erfassung(q)
    _auswertung(q)
    q.set_defaults(lauf=befehl_stability)

    q = sub.add_parser("scpi", help="send a command or query", description="Sends one command line; for a query "
                       "(ending in '?') prints the first reply line. Result lines with a unit name streaming in "
                       "meanwhile are skipped unless --any-line; values in exponent form are replies.")
    _port_optionen(q)
    q.add_argument("command", help="e.g. '*IDN?'")
    q.add_argument("--timeout", type=_positiv, default=3.0, help="seconds to wait for a reply (default 3)")
    q.add_argument("--visa", action="store_true", help="through PyVISA (pyvisa-py backend): PORT as a device path or a VISA name such as ASRL/dev/ttyUSB0::INSTR")
    q.add_argument("--eol", default="\n", help=argparse.SUPPRESS)
    q.add_argument("--any-line", action="store_true", help="take the first line whatever it is, also a result with a unit name")
    q.set_defaults(lauf=befehl_scpi)
    return p


def main(argv=None):
    p = parser()
    args = p.parse_args(argv)
    if args.befehl in ("plot", "stability"):
        if bool(args.log) == bool(args.live):
            p.error(f"{args.befehl}: give either a LOG file or --live PORT")
        if args.live:
            args.port = args.live
        elif args.count or args.duration:
            p.error(f"{args.befehl}: --count and --duration go with --live")
        if args.live and args.befehl == "stability" and not (args.count or args.duration):
            p.error("stability --live needs --count or --duration")
    if args.befehl == "plot":
        if not args.live and not args.output:
            p.error("plot: a plot from a log needs -o FILE (.png, .svg or .pdf)")
        if args.output and os.path.splitext(args.output)[1].lower() not in BILDARTEN:
            p.error(f"plot: {args.output}: the name must end in .png, .svg or .pdf")
    try:
        if getattr(args, "port", "") is None:
            try:
                args.port = verbindung.finden(args.usb)
            except verbindung.PortFehler as e:
                raise Fehler(str(e)) from None
        return args.lauf(args)
    except Fehler as e:
        print(f"zaehler.py {args.befehl}: {e}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        return 0


if __name__ == "__main__":
    sys.exit(main())
