"""Finding the counter's USB serial port when no port is named, on a fake
/sys tree laid out as Linux lays it out: /sys/class/tty/NAME/device is a link
to the USB interface, whose parent directory is the USB device with
idVendor, idProduct, product and serial."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HIER, ".."))
import verbindung  # noqa: E402
import zaehler as zaehler_modul  # noqa: E402


def sysfs(wurzel, geraete):
    """geraete: {tty name: (vid, pid, product) for a CDC port, or None for a
    port without a USB device behind it (a UART, a USB-serial adapter's port
    directory)}."""
    klasse = os.path.join(wurzel, "class", "tty")
    os.makedirs(klasse)
    for i, (name, usb) in enumerate(sorted(geraete.items())):
        if usb is None:
            ziel = os.path.join(wurzel, "devices", "platform", f"serial{i}")
            os.makedirs(ziel)
        else:
            geraet = os.path.join(wurzel, "devices", "usb1", f"1-{i}")
            ziel = os.path.join(geraet, f"1-{i}:1.0")
            os.makedirs(ziel)
            vid, pid, produkt = usb
            for datei, inhalt in (("idVendor", vid), ("idProduct", pid), ("product", produkt), ("serial", f"S{i}")):
                with open(os.path.join(geraet, datei), "w") as f:
                    f.write(inhalt + "\n")
        os.makedirs(os.path.join(klasse, name))
        os.symlink(ziel, os.path.join(klasse, name, "device"))


ZAEHLER = ("2e8a", "000a", "Varek-Tolum")
ANDERER_PICO = ("2e8a", "000a", "Pico")


class Finden(unittest.TestCase):
    def test_faelle(self):
        faelle = [
            # (ports present, --usb, expected port or None)
            ({"ttyACM0": ANDERER_PICO, "ttyACM1": ZAEHLER, "ttyS0": None}, None, "ttyACM1"),
            ({"ttyACM0": ANDERER_PICO, "ttyS0": None}, None, None),  # the pair alone is any Pico
            ({"ttyACM3": ("1209", "0001", "Varek-Tolum")}, None, "ttyACM3"),  # own pair: the product string
            ({"ttyACM0": ("1209", "0001", "Frequenzzaehler")}, ("1209", "0001"), "ttyACM0"),  # own pair, named
            ({"ttyACM0": ("1209", "0001", "Frequenzzaehler")}, None, None),
            # both match: the one with the pair asked for comes first
            ({"ttyACM0": ("1209", "0001", "Varek-Tolum"), "ttyACM1": ZAEHLER}, None, "ttyACM1"),
            ({}, None, None),
        ]
        for ports, usb, erwartet in faelle:
            with self.subTest(ports=ports, usb=usb), tempfile.TemporaryDirectory() as d:
                sysfs(os.path.join(d, "sys"), ports)
                if erwartet is None:
                    with self.assertRaises(verbindung.PortFehler) as e:
                        verbindung.finden(usb, sysfs=os.path.join(d, "sys"), dev="/dev")
                    for name in ports:
                        if ports[name] is not None:
                            self.assertIn(f"/dev/{name}", str(e.exception), "the message names what was seen")
                else:
                    self.assertEqual(verbindung.finden(usb, sysfs=os.path.join(d, "sys"), dev="/dev"), f"/dev/{erwartet}")

    def test_ohne_sysfs(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(verbindung.usb_ports(sysfs=os.path.join(d, "nichts")), [])

    def test_programm_ohne_port(self):
        """No port named and no counter on USB: exit 1 with the reason; a bad
        --usb is a usage error."""
        with tempfile.TemporaryDirectory() as d:
            sysfs(os.path.join(d, "sys"), {"ttyACM0": ANDERER_PICO})
            alt = verbindung.finden
            verbindung.finden = lambda vid_pid=None: alt(vid_pid, sysfs=os.path.join(d, "sys"))
            try:
                fehler = io.StringIO()
                with contextlib.redirect_stderr(fehler):
                    code = zaehler_modul.main(["scpi", "*IDN?"])
            finally:
                verbindung.finden = alt
            self.assertEqual(code, 1)
            self.assertIn("no counter found", fehler.getvalue())
            self.assertIn("/dev/ttyACM0 (2e8a:000a Pico)", fehler.getvalue())
        with contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit) as e:
            zaehler_modul.main(["scpi", "*IDN?", "--usb", "2e8a"])
        self.assertEqual(e.exception.code, 2)


if __name__ == "__main__":
    unittest.main()
