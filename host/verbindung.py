"""Serial line to the counter (pyserial): lines with the host time of their
LF, surviving a port that goes away and comes back (USB-UART adapter pulled
and plugged in again, the bench restarted).
"""

import time

import serial

BAUD = 115200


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
    return s


def ereignisse(name, baud=BAUD, stop=lambda: False, neu_versuchen=0.5, port=None):
    """Yields ('zeile', t, text) for every line (text without CR LF, latin-1),
    ('weg', t, reason) when the port is lost, ('da', t, '') when it is
    (again) open and ('ruhe', t, '') after a read that brought nothing; keeps trying to reopen `name` every `neu_versuchen` seconds until
    `stop()` is true. `port`: an already opened port to start with."""
    s = port
    rest = b""
    while not stop():
        if s is None:
            try:
                s = oeffnen(name, baud)
            except PortFehler:
                time.sleep(neu_versuchen)
                yield ("ruhe", time.time(), "")
                continue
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
            yield ("zeile", t, zeile.rstrip(b"\r").decode("latin-1"))
    if s is not None:
        s.close()
