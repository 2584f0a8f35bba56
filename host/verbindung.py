"""Serial line to the counter (pyserial): lines with the host time of their
LF, surviving a port that goes away and comes back (USB-UART adapter pulled
and plugged in again, the bench restarted).
"""

import os
import time

import serial

BAUD = 115200
RUHE_S = 0.02  # the firmware writes a line in one go: a pause this long lies between lines


class PortFehler(Exception):
    pass


# The counter's USB serial port: the firmware's default vendor and product ID
# (build options) and its product string, which tells it from other devices
# with the same pair.
USB_VID_PID = ("2e8a", "000a")
USB_PRODUKT = "Varek-Tolum"


def _lesen(pfad):
    try:
        with open(pfad, encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return None


def usb_ports(sysfs="/sys", dev="/dev"):
    """The serial ports of USB devices: [(device path, vid, pid, product,
    serial number)], from /sys/class/tty/*/device/.. (the USB device a CDC
    interface belongs to), sorted by name."""
    klasse = os.path.join(sysfs, "class", "tty")
    try:
        namen = sorted(os.listdir(klasse))
    except OSError:
        return []
    ports = []
    for name in namen:
        geraet = os.path.join(klasse, name, "device", "..")
        vid = _lesen(os.path.join(geraet, "idVendor"))
        pid = _lesen(os.path.join(geraet, "idProduct"))
        if vid is None or pid is None:
            continue  # no USB device behind it (a UART, a pseudo-terminal)
        ports.append((os.path.join(dev, name), vid.lower(), pid.lower(), _lesen(os.path.join(geraet, "product")) or "",
                      _lesen(os.path.join(geraet, "serial")) or ""))
    return ports


def finden(vid_pid=None, sysfs="/sys", dev="/dev"):
    """The counter's USB serial port when no port is named: a device with the
    counter's product string, or with the VID:PID given (vid_pid: ('1209',
    '0001') for a counter built with its own pair; the default pair is any
    Pico's serial port and alone is not enough). Devices that match both come
    first. Raises PortFehler naming what was found."""
    genannt = vid_pid is not None
    vid_pid = tuple(x.lower() for x in (vid_pid or USB_VID_PID))
    ports = usb_ports(sysfs, dev)
    treffer = [p for p in ports if p[3] == USB_PRODUKT or (genannt and (p[1], p[2]) == vid_pid)]
    treffer.sort(key=lambda p: (p[1], p[2]) != vid_pid)
    if treffer:
        return treffer[0][0]
    gesehen = ", ".join(f"{p[0]} ({p[1]}:{p[2]} {p[3] or '?'})" for p in ports) or "no USB serial port"
    raise PortFehler(f"no counter found (product {USB_PRODUKT!r}, {vid_pid[0]}:{vid_pid[1]}); seen: {gesehen}")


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


def ereignisse(name, baud=BAUD, stop=lambda: False, neu_versuchen=0.5, port=None, beim_oeffnen=None,
               beim_schliessen=None):
    """Yields ('zeile', t, text) for every line (text without CR LF, latin-1),
    ('weg', t, reason) when the port is lost, ('da', t, '') when it is
    (again) open and ('ruhe', t, '') after a read that brought nothing; keeps trying to reopen `name` every `neu_versuchen` seconds until
    `stop()` is true. `port`: an already opened port to start with.
    `beim_oeffnen(port)` is called with the port each time it is open,
    `beim_schliessen(port)` before it is closed at the end."""
    s = port
    rest = b""
    verwerfen = bool(s is not None and s.mitten_in_zeile)  # up to the first LF
    if s is not None and beim_oeffnen:
        beim_oeffnen(s)
    while not stop():
        if s is None:
            try:
                s = oeffnen(name, baud)
            except PortFehler:
                time.sleep(neu_versuchen)
                yield ("ruhe", time.time(), "")
                continue
            verwerfen = s.mitten_in_zeile
            if beim_oeffnen:
                beim_oeffnen(s)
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
        if beim_schliessen:
            beim_schliessen(s)
        s.close()


def senden(s, text):
    """Writes one command line; a port that has just gone away is left to
    the reader to find out."""
    try:
        s.write((text + "\n").encode("latin-1"))
        s.flush()
    except (serial.SerialException, OSError):
        pass
