'use strict';
// A host on the serial line for tests and tools: sends command lines onto
// GPIO17 (b.uart0.send) and reads what the device sends on GPIO16 as lines,
// telling result lines (value texts with a unit) from replies.

// A result line: the value text of the serial channel with its unit name, or
// the overflow text. Exponent-form results look like replies: tests that use
// them turn the stream off or know what to expect.
const ERGEBNIS = /^(?:[ 0-9.,]+ (?:GHz|MHz|kHz|Hz |mHz|sek|ms |us |ns |ps |Grpm|Mrpm|krpm|rpm|mrpm|%|Imp)|Ueberlauf)$/;

class Terminal {
  constructor(b) {
    this.b = b;
    this.u = b.uart0;
    this._zeilen = [];
    this._antworten = [];
    this._gelesen = 0; // entries of uart0.sent taken into lines
    this._s = '';
    this._erstes = null;
  }

  // Every complete line sent so far: { text (without CR LF), crlf, startNs,
  // endNs (start bit of its first byte, end of its LF), startCycle, ergebnis }.
  zeilen() {
    const sent = this.u.sent;
    for (; this._gelesen < sent.length; this._gelesen++) {
      const e = sent[this._gelesen];
      if (this._erstes === null) this._erstes = e;
      this._s += String.fromCharCode(e.byte);
      if (e.byte !== 10) continue;
      const text = this._s.replace(/\r\n$/, '');
      const z = {
        text,
        crlf: this._s.endsWith('\r\n'),
        startNs: this._erstes.startNs,
        startCycle: this._erstes.startCycle,
        endNs: e.endNs,
        ergebnis: ERGEBNIS.test(text),
      };
      this._zeilen.push(z);
      if (!z.ergebnis) this._antworten.push(z);
      this._s = '';
      this._erstes = null;
    }
    return this._zeilen;
  }
  antworten() {
    this.zeilen();
    return this._antworten;
  }

  // Queues a line: text (string, or bytes as an array or Buffer), then
  // opts.ende (default LF).
  senden(text, opts = {}) {
    const ende = [...Buffer.from(opts.ende ?? '\n', 'latin1')];
    const bytes = typeof text === 'string' ? [...Buffer.from(text, 'latin1')] : [...text];
    return this.u.send([...bytes, ...ende], opts);
  }

  // Runs until `anzahl` more reply lines have come, in steps of `schrittUs`,
  // at most maxMs of device time. `lauf(ns)` runs the board (default
  // b.runNs). Returns the new replies (fewer if the time ran out).
  warten(anzahl = 1, { maxMs = 2000, schrittUs = 50, lauf } = {}) {
    const run = lauf || ((ns) => this.b.runNs(ns));
    const vorher = this.antworten().length;
    const ende = this.b.timeNs + maxMs * 1e6;
    while (this.b.timeNs < ende) {
      run(schrittUs * 1000);
      const a = this.antworten();
      if (a.length >= vorher + anzahl) return a.slice(vorher, vorher + anzahl);
    }
    return this.antworten().slice(vorher);
  }

  // Sends a line and returns the text of the next reply line (null if none
  // came within maxMs).
  frage(text, opts = {}) {
    this.senden(text);
    const a = this.warten(1, opts);
    return a.length ? a[0].text : null;
  }
}

module.exports = { Terminal, ERGEBNIS };
