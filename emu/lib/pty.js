'use strict';
// The emulated board's UART0 as a serial port of the host: a pseudo-terminal
// made by socat (`socat PTY,raw,echo=0[,link=PATH] STDIO`), whose other end is
// this process. Every byte that leaves the emulated TX wire (GPIO16) is
// written to the terminal at the moment its stop bit ends; bytes a program
// writes into the terminal go into the emulated receiver (GPIO17) through
// `b.uart0.send`, at the line's baud rate. Any serial program (picocom,
// minicom, screen, pyserial, PyVISA's ASRL resources) opens the terminal's
// name as it would open the board's USB-UART adapter; the baud rate it sets is
// not checked (a pseudo-terminal has none), the emulated line runs at the
// firmware's 115200.
//
// Nobody reading: the terminal buffers a few KB, then socat stops taking
// bytes; beyond `maxQueued` bytes waiting in our pipe the bytes are dropped
// and counted (`dropped`), as on a wire with nothing attached, so that a
// program opening the port later does not read minutes-old lines.
const fs = require('fs');
const { spawn } = require('child_process');

// Starts `socat PTY,raw,echo=0[,link=LINK] STDIO` for a bridge (its `link`;
// `child` and `path` are set on it): bytes a program writes into the terminal
// go to `geschrieben`; `verbunden` runs once socat's stdin is there. Resolves
// with the terminal's path once the link exists too.
function socatStarten(bridge, geschrieben, verbunden) {
  const addr = ['PTY', 'raw', 'echo=0'];
  if (bridge.link) addr.push(`link=${bridge.link}`);
  const child = spawn('socat', ['-d', '-d', addr.join(','), 'STDIO'], { stdio: ['pipe', 'pipe', 'pipe'] });
  bridge.child = child;
  child.stdin.on('error', () => {}); // socat gone: bytes are lost like on an open wire
  child.stdout.on('data', geschrieben);
  verbunden(child);
  return new Promise((resolve, reject) => {
    let err = '';
    child.on('error', (e) => reject(new Error(`socat: ${e.message} (scripts/install.sh installs it)`)));
    child.on('exit', (code) => {
      if (!bridge.path) reject(new Error(`socat ended (${code}) before opening a terminal: ${err.trim()}`));
    });
    child.stderr.on('data', (d) => {
      err += d;
      const m = /PTY is (\S+)/.exec(err);
      if (m && !bridge.path) {
        bridge.path = m[1];
        linkAbwarten(bridge, resolve, reject);
      }
    });
  });
}

// socat names the terminal before it makes the link: a caller that opens
// the link at once must find it.
function linkAbwarten(bridge, resolve, reject, bis = Date.now() + 10000) {
  if (!bridge.link || fs.existsSync(bridge.link)) {
    resolve(bridge.path);
    return;
  }
  if (Date.now() > bis) {
    reject(new Error(`socat opened ${bridge.path} but made no link ${bridge.link}`));
    return;
  }
  setTimeout(() => linkAbwarten(bridge, resolve, reject, bis), 5);
}

class PtyBridge {
  constructor(board, { link = null, maxQueued = 4096 } = {}) {
    this.b = board;
    this.link = link;
    this.maxQueued = maxQueued;
    this.path = null; // /dev/pts/N once started
    this.dropped = 0; // TX bytes nobody took
    this.received = 0; // bytes handed to the emulated receiver
    this.refused = 0; // bytes typed while the board has no receiver model
    this.child = null;
    this._remove = null;
  }

  // Starts socat; resolves with the terminal's path.
  start() {
    return socatStarten(this, (buf) => this._typed(buf), () => {
      this._remove = this.b.uart0.onByte((e) => this._tx(e.byte));
    });
  }

  _tx(byte) {
    const w = this.child && this.child.stdin;
    if (!w || w.destroyed || w.writableLength >= this.maxQueued) {
      this.dropped++;
      return;
    }
    w.write(Buffer.of(byte));
  }

  _typed(buf) {
    if (typeof this.b.uart0.send === 'function') {
      this.b.uart0.send(buf);
      this.received += buf.length;
    } else this.refused += buf.length;
  }

  close() {
    if (this._remove) this._remove();
    this._remove = null;
    if (this.child && this.child.exitCode === null) this.child.kill();
    this.child = null;
  }
}

module.exports = { PtyBridge, socatStarten };
