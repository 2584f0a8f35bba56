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
const fs = require('fs');
const { spawn } = require('child_process');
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
    const addr = ['PTY', 'raw', 'echo=0'];
    if (this.link) addr.push(`link=${this.link}`);
    const child = spawn('socat', ['-d', '-d', addr.join(','), 'STDIO'], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.child = child;
    child.stdin.on('error', () => {});
    child.stdin.on('drain', () => this.host.setLesen(true));
    child.stdout.on('data', (buf) => {
      this.received += buf.length;
      this.host.schreiben(buf);
    });
    this.host.anstecken();
    return new Promise((resolve, reject) => {
      let err = '';
      child.on('error', (e) => reject(new Error(`socat: ${e.message} (scripts/install.sh installs it)`)));
      child.on('exit', (code) => {
        if (!this.path) reject(new Error(`socat ended (${code}) before opening a terminal: ${err.trim()}`));
      });
      child.stderr.on('data', (d) => {
        err += d;
        const m = /PTY is (\S+)/.exec(err);
        if (m && !this.path) {
          this.path = m[1];
          this._linkAbwarten(resolve, reject);
        }
      });
    });
  }

  _linkAbwarten(resolve, reject, bis = Date.now() + 10000) {
    if (!this.link || fs.existsSync(this.link)) {
      resolve(this.path);
      return;
    }
    if (Date.now() > bis) {
      reject(new Error(`socat opened ${this.path} but made no link ${this.link}`));
      return;
    }
    setTimeout(() => this._linkAbwarten(resolve, reject, bis), 5);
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
