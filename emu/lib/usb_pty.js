'use strict';
// The emulated board's USB serial port as a serial port of this machine: a
// pseudo-terminal made by socat, as lib/pty.js does for UART0, with the
// strict host of lib/usb_host.js in between. The host enumerates the device
// as Linux does, then holds the port open (DTR, as a program that opened
// /dev/ttyACM0 would) for as long as the bridge runs; what the device sends
// goes to the terminal as the host's read URBs complete, bytes a program
// writes into the terminal go out as bulk OUT packets (the device answers
// NAK while it cannot take them, and they wait).
//
// Nobody reading the terminal: socat stops taking bytes, and once our pipe
// to it is full (16 KB) the host stops polling the IN endpoint until it has
// drained, as a full tty buffer stops Linux's driver: the device then drops
// whole lines and counts them (STReam:DROPped?).
const { socatStarten } = require('./pty');
const { UsbHost } = require('./usb_host');

class UsbPtyBridge {
  constructor(board, { link = null } = {}) {
    this.b = board;
    this.link = link;
    this.path = null;
    this.received = 0; // bytes handed to the host for the device
    this.host = new UsbHost(board);
    this.child = null;
    this.host.beiAufzaehlung(() => this.host.oeffnen());
    this.host.onDaten((d) => this._rx(d));
  }

  // Starts socat and plugs the host in; resolves with the terminal's path.
  start() {
    return socatStarten(
      this,
      (buf) => {
        this.received += buf.length;
        this.host.schreiben(buf);
      },
      (child) => {
        child.stdin.on('drain', () => this.host.setLesen(true));
        this.host.anstecken();
      },
    );
  }

  _rx(d) {
    const w = this.child && this.child.stdin;
    if (!w || w.destroyed) return;
    if (!w.write(d)) this.host.setLesen(false);
  }

  close() {
    if (this.child && this.child.exitCode === null) this.child.kill();
    this.child = null;
  }
}

module.exports = { UsbPtyBridge };
