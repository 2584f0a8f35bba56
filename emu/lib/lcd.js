'use strict';
// Character display with an HD44780-style controller on GPIO7-GPIO13 (RS, R/W,
// E, D4-D7), contrast input on GPIO6.
//
// Follows the pins through b.onPinChange. Starts in 8-bit mode, where every
// strobe is one transfer (D0-D3 are not wired, read as 0); a function set with
// DL = 0 switches to 4-bit mode, where strobes pair into bytes, high nibble
// first. Writes are taken on the falling edge of E. On a read (R/W high) the
// controller drives D4-D7 from 360 ns after E rises until E falls: the busy
// flag and address counter with RS low, DDRAM data with RS high.
//
// Options: cols (16 or 20), rows (2 or 4), fitted (false: nothing answers, the
// data lines read their pull-downs; the bus is still logged), stuckBusy (the
// busy flag never clears; may also be set while running).
//
// What tests read:
//   lines()      visible text, one string per row (blanks while the display is off)
//   log          transfers in order: { op, rs, value, at } with op 'nibble' (8-bit
//                mode write), 'write' or 'read'; at = device time in ns
//   trace()      the log as text: 'n3', 'c28', 'd41', 's00' (status read), 'r41'
//   writesWhileBusy, shortPulses (E high < 450 ns), ddram, ac, displayOn, ...
//
// Not modelled: CGRAM patterns beyond storage, the character ROM (codes are shown
// as text: ASCII, 0xDF as a degree sign, others as the Latin-1 character of the
// code), display shift on 4-line panels beyond the plain window arithmetic,
// power-on internal reset timing, setup and hold times other than the E pulse width.

const PIN_RS = 7;
const PIN_RW = 8;
const PIN_E = 9;
const PIN_D4 = 10;
const READ_DELAY_NS = 360;
const MIN_E_HIGH_NS = 450;
const T_SHORT_NS = 37000;
const T_LONG_NS = 1520000;

class Lcd {
  constructor(board, opts = {}) {
    this.board = board;
    this.cols = opts.cols ?? 16;
    this.rows = opts.rows ?? 2;
    this.fitted = opts.fitted ?? true;
    this.stuckBusy = !!opts.stuckBusy;
    this.log = [];
    this.writesWhileBusy = 0;
    this.shortPulses = 0;
    this.fourBit = false;
    this.half = false; // first nibble of a 4-bit pair seen
    this.firstNibble = 0;
    this.readValue = 0;
    this.readSeen = 0;
    this.busyUntilNs = 0;
    this.ddram = new Uint8Array(0x80).fill(0x20);
    this.cgram = new Uint8Array(64);
    this.inCgram = false;
    this.ac = 0;
    this.increment = true;
    this.shiftOnEntry = false;
    this.shift = 0;
    this.twoLine = false;
    this.displayOn = false;
    this.cursorOn = false;
    this.blinkOn = false;
    this.eRiseNs = 0;
    this._driveEvent = null;
    this._driving = false;
    board.onPinChange(PIN_E, (level) => (level ? this._eRise() : this._eFall()));
  }

  _pin(p) {
    return this.board.level(p);
  }
  _dataNibble() {
    let n = 0;
    for (let i = 0; i < 4; i++) n |= this._pin(PIN_D4 + i) << i;
    return n;
  }
  busy() {
    return this.stuckBusy || this.board.timeNs < this.busyUntilNs;
  }

  _eRise() {
    this.eRiseNs = this.board.timeNs;
    if (!this._pin(PIN_RW)) return;
    if (!this.half || !this.fourBit) {
      // the byte of this read is fixed at its first strobe
      this.readValue = this._pin(PIN_RS) ? this._readData() : (this.busy() ? 0x80 : 0) | this.ac;
    }
    if (!this.fitted) return;
    const nibble = this.fourBit && !this.half ? this.readValue >> 4 : this.readValue & 0xf;
    const delay = Math.ceil((READ_DELAY_NS * this.board.clkSys) / 1e9);
    this._driveEvent = this.board.after(delay, () => {
      this._driveEvent = null;
      this._driving = true;
      for (let i = 0; i < 4; i++) this.board.drive(PIN_D4 + i, (nibble >> i) & 1);
    });
  }

  _eFall() {
    const now = this.board.timeNs;
    if (now - this.eRiseNs < MIN_E_HIGH_NS) this.shortPulses++;
    const rs = this._pin(PIN_RS);
    if (this._pin(PIN_RW)) {
      // log what the bus carried, as the processor samples it
      const seen = this._dataNibble();
      this.readSeen = this.fourBit && !this.half ? seen << 4 : (this.readSeen & 0xf0) | seen;
      if (!this.fourBit) this.readSeen = seen;
      if (this._driveEvent) this._driveEvent.cancel();
      this._driveEvent = null;
      if (this._driving) for (let i = 0; i < 4; i++) this.board.release(PIN_D4 + i);
      this._driving = false;
      if (this.fourBit && !this.half) {
        this.half = true;
        return;
      }
      this.half = false;
      this.log.push({ op: 'read', rs, value: this.readSeen, at: now });
      return;
    }
    const nibble = this._dataNibble();
    if (!this.fourBit) {
      this.log.push({ op: 'nibble', rs, value: nibble, at: now });
      this._execute(rs, nibble << 4, now);
      return;
    }
    if (!this.half) {
      this.firstNibble = nibble;
      this.half = true;
      return;
    }
    this.half = false;
    const value = (this.firstNibble << 4) | nibble;
    this.log.push({ op: 'write', rs, value, at: now });
    this._execute(rs, value, now);
  }

  _readData() {
    const v = this.inCgram ? this.cgram[this.ac & 0x3f] : this.ddram[this.ac];
    this._step(this.increment ? 1 : -1);
    return v;
  }

  // Address counter arithmetic of DDRAM: two lines of 40 at 0x00 and 0x40, or
  // one of 80 at 0x00.
  _step(d) {
    if (this.inCgram) {
      this.ac = (this.ac + d) & 0x3f;
      return;
    }
    if (!this.twoLine) {
      this.ac = (this.ac + d + 80) % 80;
      return;
    }
    const line = this.ac >= 0x40 ? 1 : 0;
    let col = (this.ac & 0x3f) + d;
    let l = line;
    if (col > 39) {
      col = 0;
      l ^= 1;
    } else if (col < 0) {
      col = 39;
      l ^= 1;
    }
    this.ac = l * 0x40 + col;
  }

  _execute(rs, v, now) {
    if (this.busy()) this.writesWhileBusy++;
    let t = T_SHORT_NS;
    if (rs) {
      if (this.inCgram) this.cgram[this.ac & 0x3f] = v;
      else this.ddram[this.ac] = v;
      this._step(this.increment ? 1 : -1);
      if (this.shiftOnEntry && !this.inCgram) this.shift += this.increment ? 1 : -1;
    } else if (v & 0x80) {
      this.inCgram = false;
      this.ac = v & 0x7f;
    } else if (v & 0x40) {
      this.inCgram = true;
      this.ac = v & 0x3f;
    } else if (v & 0x20) {
      this.fourBit = (v & 0x10) === 0;
      this.twoLine = (v & 0x08) !== 0;
    } else if (v & 0x10) {
      const right = (v & 0x04) !== 0;
      if (v & 0x08) this.shift += right ? 1 : -1;
      else this._step(right ? 1 : -1);
    } else if (v & 0x08) {
      this.displayOn = (v & 0x04) !== 0;
      this.cursorOn = (v & 0x02) !== 0;
      this.blinkOn = (v & 0x01) !== 0;
    } else if (v & 0x04) {
      this.increment = (v & 0x02) !== 0;
      this.shiftOnEntry = (v & 0x01) !== 0;
    } else if (v & 0x02) {
      this.inCgram = false;
      this.ac = 0;
      this.shift = 0;
      t = T_LONG_NS;
    } else if (v & 0x01) {
      this.ddram.fill(0x20);
      this.inCgram = false;
      this.ac = 0;
      this.shift = 0;
      this.increment = true;
      t = T_LONG_NS;
    }
    this.busyUntilNs = now + t;
  }

  // DDRAM address shown at row r, column c.
  address(r, c) {
    if (!this.twoLine) return (r * this.cols + c + this.shift + 800) % 80;
    const base = (r & 1) * 0x40;
    const col = Math.floor(r / 2) * this.cols + c + this.shift;
    return base + (((col % 40) + 40) % 40);
  }

  lines() {
    const out = [];
    for (let r = 0; r < this.rows; r++) {
      let s = '';
      for (let c = 0; c < this.cols; c++) s += this.displayOn ? charOf(this.ddram[this.address(r, c)]) : ' ';
      out.push(s);
    }
    return out;
  }

  trace(from = 0) {
    return this.log.slice(from).map(traceEntry);
  }
}

function hex2(v) {
  return v.toString(16).toUpperCase().padStart(2, '0');
}
function traceEntry(e) {
  if (e.op === 'nibble') return 'n' + e.value.toString(16).toUpperCase();
  if (e.op === 'read') return (e.rs ? 'r' : 's') + hex2(e.value);
  return (e.rs ? 'd' : 'c') + hex2(e.value);
}
function charOf(code) {
  if (code === 0xdf) return '°';
  return String.fromCharCode(code);
}

module.exports = { Lcd, charOf };
