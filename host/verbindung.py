"""Serial line to the counter (pyserial): lines with the host time of their
LF, surviving a port that goes away and comes back (USB-UART adapter pulled
and plugged in again, the bench restarted).
"""

import time

import serial

BAUD = 115200
RUHE_S = 0.02  # the firmware writes a line in one go: a pause this long lies between lines


class PortFehler(Exception):
    pass


def oeffnen(name, baud=BAUD, timeout=0.2):
    """Opens the port; raises PortFehler with the system's reason."""
    try:
        s = serial.Serial(name, baud, timeout=timeout)
    except (serial.SerialException, OSError, ValueError) as e:
        raise PortFehler(f"cannot open {name}: {e}") from e
    # a pseudo-terminal or a driver may hold bytes from before: they are no
    # lines of this session and their host time would be wrong
    s.reset_input_buffer()
    s.mitten_in_zeile = not zwischen_zeilen(s)
    s.timeout = timeout
    return s


def zwischen_zeilen(s, hoechstens=1.0):
    """Reads and drops what arrives until the line has been quiet for RUHE_S
    (at most `hoechstens` s): a port opened in the middle of a line would
    otherwise give its tail as a line of its own ("25 kHz" of "1.000125 kHz").
    Returns False when no pause came: the first line read afterwards is then
    such a tail and must be dropped."""
    s.timeout = RUHE_S
    ende = time.monotonic() + hoechstens
    try:
        while time.monotonic() < ende:
            if not s.read(4096):
                return True
    except (serial.SerialException, OSError):
        return True  # gone again: the reader finds out on its next read
    return False


def ereignisse(name, baud=BAUD, stop=lambda: False, neu_versuchen=0.5, port=None):
    """Yields ('zeile', t, text) for every line (text without CR LF, latin-1),
    ('weg', t, reason) when the port is lost, ('da', t, '') when it is
    (again) open and ('ruhe', t, '') after a read that brought nothing; keeps trying to reopen `name` every `neu_versuchen` seconds until
    `stop()` is true. `port`: an already opened port to start with."""
    s = port
    rest = b""
    verwerfen = bool(s is not None and s.mitten_in_zeile)  # up to the first LF
    while not stop():
        if s is None:
            try:
                s = oeffnen(name, baud)
            except PortFehler:
                time.sleep(neu_versuchen)
                yield ("ruhe", time.time(), "")
                continue
            verwerfen = s.mitten_in_zeile
            yield ("da", time.time(), "")
        try:
            daten = s.read(max(1, s.in_waiting))
        except (serial.SerialException, OSError) as e:
            try:
                s.close()
            except (serial.SerialException, OSError):
                pass
            s = None
            rest = b""  # the line in progress is lost with the port
            yield ("weg", time.time(), str(e).splitlines()[0] if str(e) else type(e).__name__)
            continue
        if not daten:
            yield ("ruhe", time.time(), "")
            continue
        t = time.time()
        rest += daten
        while b"\n" in rest:
            zeile, rest = rest.split(b"\n", 1)
            if verwerfen:
                verwerfen = False
                continue
            yield ("zeile", t, zeile.rstrip(b"\r").decode("latin-1"))
    if s is not None:
        s.close()
