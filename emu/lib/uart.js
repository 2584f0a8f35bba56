'use strict';
// UART0, a PL011, on the emulated wire: transmitter and receiver.
//
// Transmitter. rp2040js hands each UARTDR write on at once and never shows
// TXFF; here bytes wait in a 32-deep transmit FIFO (1 deep without FEN,
// UARTLCR_H bit 4) and leave on GPIO16 one after the other, 10 bit times each
// (start bit, 8 data bits LSB first, stop bit), at the divisor taken over by
// the last UARTLCR_H write, as on the PL011. The pin follows the bits through
// the board's function output, so OUTOVER inversion shows in b.level(16) and
// b.onPinChange(16, ...). Each byte is reported with the cycle and the device
// time of its start bit edge (`startCycle`, `startNs`) and of the end of its
// stop bit (`endCycle`, `endNs`, the moment it has left the wire). `sent`
// holds the bytes whose stop bit has ended; listeners (onByte) are called at
// that moment. A write into a full FIFO is dropped and counted (`dropped`).
//
// Receiver. The PL011's receive side replaces rp2040js's: GPIO17 is sampled
// with the receiver's 16x clock (clk_peri / divisor, the divisor taken over
// by UARTLCR_H): a low sample while idle starts a character, 8 ticks later the
// start bit must still be low (else it was a glitch), then every 16 ticks a
// data bit, LSB first, and the stop bit. A wrong divisor therefore reads
// garbage, as on the chip. The level the receiver sees is the pad level
// through INOVER of GPIO17 (and idle high while GPIO17 is not on FUNCSEL 2).
// Characters go into a 32-deep receive FIFO (1 deep without FEN) with their
// error bits as UARTDR shows them: FE (stop bit low), BE (line held low for
// longer than a whole frame: one 0 character, then nothing until the line has
// gone high again), OE (the FIFO was full: that character is lost, the next
// one that gets in carries OE). UARTRSR collects FE/PE/BE of the characters
// read and OE, until a write to UARTECR. UARTFR shows RXFE/RXFF. Interrupts:
// RX at the UARTIFLS level (or at every character without FEN), receive
// timeout 32 bit times after the last character while the FIFO is not empty,
// FE/BE/OE; UARTIMSC, UARTRIS, UARTMIS, UARTICR as on the PL011, driving
// IRQ 20.
//
// Host side: send(bytes | string, opts) queues bytes onto GPIO17 at the host's
// rate (115200 baud unless opts.baud), at the levels the device expects
// (inverted while INOVER inverts). From the first send on the host keeps the
// line driven at its idle level.
//
// Not modelled: parity and word lengths other than 8 (frames are always 8N1;
// other UARTLCR_H settings are noted in `warnings`), the transmitter's
// interrupt (TXIM is noted in `warnings`; TXRIS reads 0), sending a break
// (UARTLCR_H BRK), loop-back, modem lines, DMA, clk_peri other than clk_sys
// changing within a byte. The 16x clock runs at the exact fractional divisor
// (the chip spreads the fraction over its ticks).

const UARTDR = 0x00;
const UARTRSR = 0x04; // read: receive status; write: UARTECR, clears it
const UARTFR = 0x18;
const UARTLCR_H = 0x2c;
const UARTCR = 0x30;
const UARTIFLS = 0x34;
const UARTIMSC = 0x38;
const UARTRIS = 0x3c;
const UARTMIS = 0x40;
const UARTICR = 0x44;
const FR_BUSY = 1 << 3;
const FR_RXFE = 1 << 4;
const FR_TXFF = 1 << 5;
const FR_RXFF = 1 << 6;
const FR_TXFE = 1 << 7;
const LCR_H_FEN = 1 << 4;
const LCR_H_8N1_MASK = 0x6f; // BRK, PEN, EPS, STP2, WLEN; FEN apart
const LCR_H_8N1 = 0x60;
const CR_UARTEN = 1 << 0;
const CR_TXE = 1 << 8;
const CR_RXE = 1 << 9;
const DR_FE = 1 << 8;
const DR_BE = 1 << 10;
const DR_OE = 1 << 11;
const INT_RX = 1 << 4;
const INT_TX = 1 << 5;
const INT_RT = 1 << 6;
const INT_FE = 1 << 7;
const INT_BE = 1 << 9;
const INT_OE = 1 << 10;
const UART0_IRQ = 20;
const TX_PIN = 16;
const RX_PIN = 17;
const FUNCSEL_UART = 2;
const FIFO_TIEFE = 32;
const IFLS_RESET = 0x12;
const RX_PEGEL = [4, 8, 16, 24, 28]; // RXIFLSEL: 1/8, 1/4, 1/2, 3/4, 7/8 of 32
const HOST_BAUD = 115200;
const SENDE_HAPPEN = 100; // bits of a queued item scheduled at a time
const LOG_MAX = 100000; // entries kept in `received`

function override(v, type) {
  return type === 0 ? v : type === 1 ? v ^ 1 : type === 2 ? 0 : 1;
}

class Uart0Model {
  constructor(board) {
    this.board = board;
    const uart = board.mcu.uart[0];
    this.uart = uart;
    this.fifo = [];
    this.sent = [];
    this.dropped = 0;
    this.listeners = [];
    this.current = null; // byte on the wire: { byte, startCycle, ... }
    this.ibrd = 0; // divisor as taken over by UARTLCR_H
    this.fbrd = 0;
    this._txGen = 0; // bumped when the block is reset: events of a cut byte are dropped
    this.cut = 0; // bytes cut off on the wire by a block reset
    this.warnings = [];

    // receiver
    this.rxFifo = []; // UARTDR values: data | FE/PE/BE/OE bits
    this.received = []; // characters the receiver finished (the first 100000): { byte, flags, cycle, lost }
    this.rxCount = 0; // characters finished
    this.rxLost = 0; // ... of them lost to a full FIFO
    this.rsr = 0;
    this.ifls = IFLS_RESET;
    this.imsc = 0;
    this.ris = 0;
    this._rx = 'aus'; // 'aus' off, 'ruhe' idle, 'zeichen' character in progress, 'mark' after a break
    this._rxGen = 0; // bumped to abandon a character in progress
    this._rxT0 = 0; // cycle at which the 16x clock was (re)started
    this._rxSeen = 1;
    this._oeNext = false;
    this._rtEvent = null;
    this._irq = false;

    // host side
    this._queue = []; // items still to send: { bits: [levels], bitCycles, at }
    this._sending = null;
    this._hostDrives = false;
    this._hostDone = null;

    const origRead = uart.readUint32.bind(uart);
    const origWrite = uart.writeUint32.bind(uart);
    uart.readUint32 = (offset) => {
      switch (offset) {
        case UARTDR:
          return this._readDr();
        case UARTRSR:
          return this.rsr;
        case UARTFR:
          return this.flags();
        case UARTIFLS:
          return this.ifls;
        case UARTIMSC:
          return this.imsc;
        case UARTRIS:
          return this.ris;
        case UARTMIS:
          return this.ris & this.imsc;
        case UARTICR:
          return 0;
        default:
          return origRead(offset);
      }
    };
    uart.writeUint32 = (offset, value) => {
      switch (offset) {
        case UARTDR:
          return this.write(value & 0xff);
        case UARTRSR:
          this.rsr = 0;
          return;
        case UARTIFLS:
          this.ifls = value & 0x3f;
          this._rxLevelCheck();
          return;
        case UARTIMSC:
          this.imsc = value & 0x7ff;
          if (this.imsc & INT_TX) this._warn('UARTIMSC: TXIM set; the transmit interrupt is not modelled');
          this._irqUpdate();
          return;
        case UARTICR:
          this.ris &= ~(uart.rawWriteValue & 0x7ff);
          this._irqUpdate();
          return;
        default:
          break;
      }
      origWrite(offset, value);
      if (offset === UARTLCR_H) {
        this.ibrd = uart.intDivisor;
        this.fbrd = uart.fracDivisor;
        if ((value & LCR_H_8N1_MASK) !== LCR_H_8N1) {
          this._warn(`UARTLCR_H 0x${value.toString(16)}: only 8N1 frames without break are modelled`);
        }
        this._rxRestart();
      }
      if (offset === UARTCR) {
        this._startNext(this.board.cycles);
        this._rxRestart();
      }
    };
    // the transmit line idles at mark (high) while GPIO16 is on UART0
    board.setFunctionOutput(TX_PIN, FUNCSEL_UART, 1);
    // the receiver watches what it sees of GPIO17: pad level changes, and
    // changes of the pin's function and INOVER
    board.onPinChange(RX_PIN, () => this._rxLine());
    const gpio = board.mcu.gpio[RX_PIN];
    const orig = gpio.checkForUpdates;
    gpio.checkForUpdates = () => {
      orig();
      this._rxLine();
      if (this._hostDrives && !this._sending) this._hostLevel(1); // idle level follows INOVER
    };
  }

  get fifoDepth() {
    return this.uart.lineCtrlRegister & LCR_H_FEN ? FIFO_TIEFE : 1;
  }
  get divisor() {
    return this.ibrd + this.fbrd / 64;
  }
  // processor cycles per bit: 16 x divisor clk_peri cycles
  get bitCycles() {
    return (16 * this.divisor * this.board.mcu.clkSys) / this.board.mcu.clkPeri;
  }
  get baud() {
    return this.board.mcu.clkPeri / (16 * this.divisor);
  }
  // GPIO16 output and GPIO17 input inverted by OUTOVER / INOVER = 1
  get txInverted() {
    return ((this.board.mcu.gpio[TX_PIN].ctrl >> 8) & 3) === 1;
  }
  get rxInverted() {
    return ((this.board.mcu.gpio[RX_PIN].ctrl >> 16) & 3) === 1;
  }
  get busy() {
    return this.current !== null || this.fifo.length > 0;
  }

  flags() {
    let f = 0;
    if (this.fifo.length === 0) f |= FR_TXFE;
    if (this.fifo.length >= this.fifoDepth) f |= FR_TXFF;
    if (this.busy) f |= FR_BUSY;
    if (this.rxFifo.length === 0) f |= FR_RXFE;
    if (this.rxFifo.length >= this.fifoDepth) f |= FR_RXFF;
    return f >>> 0;
  }

  // Text of all bytes sent so far (latin1).
  text() {
    return String.fromCharCode(...this.sent.map((e) => e.byte));
  }
  onByte(fn) {
    this.listeners.push(fn);
    return () => {
      const k = this.listeners.indexOf(fn);
      if (k >= 0) this.listeners.splice(k, 1);
    };
  }

  _warn(w) {
    if (this.warnings.length < 100 && !this.warnings.includes(w)) this.warnings.push(w);
  }

  // ---- transmitter ----

  write(byte) {
    if (this.fifo.length >= this.fifoDepth) {
      this.dropped++;
      return;
    }
    this.fifo.push(byte);
    this._startNext(this.board.cycles);
  }

  _ns(cycle) {
    const b = this.board;
    return b.timeNs + ((cycle - b.cycles) * 1e9) / b.clkSys;
  }

  _level(v) {
    this.board.setFunctionOutput(TX_PIN, FUNCSEL_UART, v);
  }

  // Starts the next byte at `at` (a cycle, possibly fractional: the exact end
  // of the previous stop bit) if the line is free and the transmitter enabled.
  _startNext(at) {
    const cr = this.uart.ctrlRegister;
    if (this.current || this.fifo.length === 0 || !(cr & CR_UARTEN) || !(cr & CR_TXE)) return;
    if (this.divisor === 0) return; // no divisor taken over yet: the line stays idle
    const byte = this.fifo.shift();
    const t = this.bitCycles;
    const gen = this._txGen;
    const e = {
      byte,
      startCycle: at,
      endCycle: at + 10 * t,
      startNs: this._ns(at),
      endNs: this._ns(at + 10 * t),
      inverted: this.txInverted,
    };
    this.current = e;
    // start bit, data bits LSB first, stop bit; a level is set only where it changes
    let prev = 1;
    for (let i = 0; i < 10; i++) {
      const v = i === 0 ? 0 : i === 9 ? 1 : (byte >> (i - 1)) & 1;
      if (v !== prev) this.board.schedule(Math.ceil(at + i * t - 1e-9), () => gen === this._txGen && this._level(v));
      prev = v;
    }
    this.board.schedule(Math.ceil(e.endCycle - 1e-9), () => gen === this._txGen && this._finish(e));
  }

  // Block reset (chip restart, after the registers went back to their reset
  // values): both FIFOs emptied, a byte on the wire cut off and never
  // reported, no interrupt.
  abbrechen() {
    this._txGen++;
    this.fifo = [];
    if (this.current) this.cut++;
    this.current = null;
    this.ibrd = 0;
    this.fbrd = 0;
    this._level(1);
    this.rxFifo = [];
    this.rsr = 0;
    this.ifls = IFLS_RESET;
    this.imsc = 0;
    this.ris = 0;
    this._rxRestart();
    this._irqUpdate();
  }

  _finish(e) {
    this.current = null;
    this.sent.push(e);
    for (const fn of this.listeners.slice()) fn(e);
    this._startNext(e.endCycle);
  }

  // ---- receiver ----

  get rxEnabled() {
    const cr = this.uart.ctrlRegister;
    return (cr & CR_UARTEN) !== 0 && (cr & CR_RXE) !== 0 && this.divisor !== 0;
  }
  get rxLevel() {
    const ctrl = this.board.mcu.gpio[RX_PIN].ctrl;
    if ((ctrl & 0x1f) !== FUNCSEL_UART) return 1;
    return override(this.board.level(RX_PIN), (ctrl >> 16) & 3);
  }
  // processor cycles per tick of the receiver's 16x clock
  get _tick() {
    return (this.divisor * this.board.mcu.clkSys) / this.board.mcu.clkPeri;
  }
  get _rxLevelMark() {
    const sel = (this.ifls >> 3) & 7;
    return RX_PEGEL[sel] ?? RX_PEGEL[2];
  }

  _rxRestart() {
    this._rxGen++; // a character in progress is abandoned
    if (!this.rxEnabled) {
      this._rx = 'aus';
      return;
    }
    this._rxT0 = this.board.cycles;
    this._rx = 'ruhe';
    this._rxSeen = this.rxLevel;
    if (this._rxSeen === 0) this._rxStart(this.board.cycles);
  }

  _rxLine() {
    if (this._rx === 'aus') return;
    const v = this.rxLevel;
    if (v === this._rxSeen) return;
    this._rxSeen = v;
    if (v === 0 && this._rx === 'ruhe') this._rxStart(this.board.cycles);
    else if (v === 1 && this._rx === 'mark') this._rx = 'ruhe';
  }

  // A low line seen while idle: the character starts at the next tick of the
  // 16x clock at or after `from`.
  _rxStart(from) {
    const T = this._tick;
    const k = Math.ceil((from - this._rxT0) / T - 1e-9);
    const s = this._rxT0 + k * T;
    this._rx = 'zeichen';
    const gen = this._rxGen;
    let data = 0;
    const at = (ticks, fn) =>
      this.board.schedule(Math.ceil(s + ticks * T - 1e-9), () => {
        if (gen === this._rxGen) fn();
      });
    const bit = (i) => {
      if (i < 8) {
        data |= this.rxLevel << i;
        at(8 + 16 * (i + 2), () => bit(i + 1));
        return;
      }
      // stop bit
      if (this.rxLevel === 1) {
        this._rxDone(data, 0);
        return;
      }
      if (data !== 0) {
        this._rxDone(data, DR_FE);
        return;
      }
      // all zero and no stop bit: a break if the line stays low past the frame
      at(8 + 16 * 10, () => {
        if (this.rxLevel === 0) {
          this._rxDone(0, DR_FE | DR_BE, 'mark');
        } else {
          this._rxDone(0, DR_FE);
        }
      });
    };
    at(8, () => {
      if (this.rxLevel !== 0) {
        this._rx = 'ruhe'; // a glitch, not a start bit
        this._rxSeen = 1;
        return;
      }
      at(8 + 16, () => bit(0));
    });
  }

  _rxDone(byte, flags, next = 'ruhe') {
    const now = this.board.cycles;
    if (this._rx !== 'aus') this._rx = next;
    const lost = this.rxFifo.length >= this.fifoDepth;
    this.rxCount++;
    if (lost) this.rxLost++;
    if (this.received.length < LOG_MAX) this.received.push({ byte, flags, cycle: now, lost });
    if (flags & DR_FE) this.ris |= INT_FE;
    if (flags & DR_BE) this.ris |= INT_BE;
    if (lost) {
      this.rsr |= DR_OE >> 8;
      this.ris |= INT_OE;
      this._oeNext = true;
    } else {
      this.rxFifo.push(byte | flags | (this._oeNext ? DR_OE : 0));
      this._oeNext = false;
    }
    this._rxLevelCheck();
    // receive timeout: 32 bit times after this character
    if (this._rtEvent) this._rtEvent.cancel();
    this._rtEvent = this.board.schedule(Math.ceil(now + 32 * 16 * this._tick), () => {
      this._rtEvent = null;
      if (this.rxFifo.length > 0) {
        this.ris |= INT_RT;
        this._irqUpdate();
      }
    });
    this._irqUpdate();
    // a low line after a framing error starts the next character at once
    this._rxSeen = this.rxLevel;
    if (this._rx === 'ruhe' && this._rxSeen === 0) this._rxStart(now);
  }

  _rxLevelCheck() {
    const n = this.rxFifo.length;
    const fen = (this.uart.lineCtrlRegister & LCR_H_FEN) !== 0;
    if (fen ? n >= this._rxLevelMark : n > 0) this.ris |= INT_RX;
    this._irqUpdate();
  }

  _readDr() {
    if (this.rxFifo.length === 0) return 0;
    const v = this.rxFifo.shift();
    this.rsr |= (v >> 8) & 0x7; // FE, PE, BE of the character read
    const n = this.rxFifo.length;
    const fen = (this.uart.lineCtrlRegister & LCR_H_FEN) !== 0;
    if (fen ? n < this._rxLevelMark : n === 0) this.ris &= ~INT_RX;
    if (n === 0) this.ris &= ~INT_RT;
    this._irqUpdate();
    return v;
  }

  _irqUpdate() {
    const on = (this.ris & this.imsc) !== 0;
    if (on !== this._irq) {
      this._irq = on;
      this.board.mcu.setInterrupt(UART0_IRQ, on);
    }
  }

  // ---- host side ----

  // Queues bytes onto GPIO17. opts: baud (host rate, default 115200), gap
  // (idle bit times before each byte), framingError (true, or a list of byte
  // indices: those go out with the stop bit low, then one bit at idle),
  // break (bit times the line is held low after the bytes). Returns the
  // queue item; its `endCycle` is set once it has gone out.
  send(data, opts = {}) {
    let bytes;
    if (data === null || data === undefined) bytes = [];
    else if (typeof data === 'string') bytes = [...Buffer.from(data, 'latin1')];
    else bytes = [...data];
    const baud = opts.baud ?? HOST_BAUD;
    const gap = opts.gap ?? 0;
    const fe = opts.framingError;
    const bits = [];
    bytes.forEach((byte, i) => {
      if (!Number.isInteger(byte) || byte < 0 || byte > 255) throw new RangeError(`not a byte: ${byte}`);
      for (let g = 0; g < gap; g++) bits.push(1);
      bits.push(0);
      for (let k = 0; k < 8; k++) bits.push((byte >> k) & 1);
      const kaputt = fe === true || (Array.isArray(fe) && fe.includes(i));
      bits.push(kaputt ? 0 : 1);
      if (kaputt) bits.push(1);
    });
    for (let k = 0; k < (opts.break ?? 0); k++) bits.push(0);
    if (opts.break) bits.push(1);
    const item = { bits, bitCycles: this.board.clkSys / baud, bytes: bytes.length, endCycle: null };
    this._queue.push(item);
    if (!this._sending) this._sendNext(this.board.cycles);
    return item;
  }

  // bytes or bit times still to go out from the host
  get sending() {
    return this._sending !== null || this._queue.length > 0;
  }

  // The host lets go of GPIO17 (the pad's pull decides again).
  disconnect() {
    this._queue.length = 0;
    if (this._sending) this._sending.cancelled = true;
    this._sending = null;
    this._hostDrives = false;
    this.board.release(RX_PIN);
  }

  _hostLevel(bit) {
    // the host speaks the levels the device expects
    this.board.drive(RX_PIN, this.rxInverted ? bit ^ 1 : bit);
  }

  _sendNext(at) {
    const item = this._queue.shift();
    if (!item) {
      this._sending = null;
      this._hostLevel(1);
      return;
    }
    this._sending = item;
    this._hostDrives = true;
    this._sendBits(item, at, 0);
  }

  // Level changes of bits [from, from + SENDE_HAPPEN) of an item, one event
  // each; the end of the piece schedules the next, so a long text does not
  // fill the event queue at once.
  _sendBits(item, at, from) {
    const t = item.bitCycles;
    const to = Math.min(item.bits.length, from + SENDE_HAPPEN);
    let prev = from === 0 ? -1 : item.bits[from - 1];
    for (let i = from; i < to; i++) {
      const v = item.bits[i];
      if (v === prev) continue;
      prev = v;
      if (i === 0) this._hostLevel(v);
      else {
        this.board.schedule(Math.ceil(at + i * t - 1e-9), () => {
          if (!item.cancelled) this._hostLevel(v);
        });
      }
    }
    const end = at + to * t;
    this.board.schedule(Math.ceil(end - 1e-9), () => {
      if (item.cancelled) return;
      if (to < item.bits.length) {
        this._sendBits(item, at, to);
        return;
      }
      item.endCycle = end;
      this._sendNext(end);
    });
  }
}

module.exports = { Uart0Model };
