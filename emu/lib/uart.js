'use strict';
// UART0 transmitter. rp2040js hands each UARTDR write on at once and never
// shows TXFF; here bytes wait in a 32-deep transmit FIFO (1 deep without FEN,
// UARTLCR_H bit 4) and leave on GPIO16 one after the other, 10 bit times each
// (start bit, 8 data bits LSB first, stop bit), at the divisor taken over by
// the last UARTLCR_H write, as on the PL011. The pin follows the bits through
// the board's function output, so OUTOVER inversion shows in b.level(16) and
// b.onPinChange(16, ...).
//
// Each byte is reported with the cycle and the device time of its start bit
// edge (`startCycle`, `startNs`) and of the end of its stop bit (`endCycle`,
// `endNs`, the moment it has left the wire). `sent` holds the bytes whose stop
// bit has ended; listeners (onByte) are called at that moment.
//
// Not modelled: the receiver (rp2040js keeps its RX FIFO), parity, 2 stop bits
// and word lengths other than 8 (the frame is always 10 bits), break,
// interrupts and DMA of the transmitter, clk_peri other than clk_sys changing
// within a byte. A write into a full FIFO is dropped and counted (`dropped`).

const UARTDR = 0x00;
const UARTFR = 0x18;
const UARTLCR_H = 0x2c;
const UARTCR = 0x30;
const FR_BUSY = 1 << 3;
const FR_RXFE = 1 << 4;
const FR_TXFF = 1 << 5;
const FR_RXFF = 1 << 6;
const FR_TXFE = 1 << 7;
const LCR_H_FEN = 1 << 4;
const CR_UARTEN = 1 << 0;
const CR_TXE = 1 << 8;
const TX_PIN = 16;
const RX_PIN = 17;
const FUNCSEL_UART = 2;
const FIFO_TIEFE = 32;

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
    this._events = [];

    const origRead = uart.readUint32.bind(uart);
    const origWrite = uart.writeUint32.bind(uart);
    uart.readUint32 = (offset) => {
      if (offset === UARTFR) return this.flags(origRead(offset));
      return origRead(offset);
    };
    uart.writeUint32 = (offset, value) => {
      if (offset === UARTDR) return this.write(value & 0xff);
      origWrite(offset, value);
      if (offset === UARTLCR_H) {
        this.ibrd = uart.intDivisor;
        this.fbrd = uart.fracDivisor;
      }
      if (offset === UARTCR) this._startNext(this.board.cycles);
    };
    // the transmit line idles at mark (high) while GPIO16 is on UART0
    board.setFunctionOutput(TX_PIN, FUNCSEL_UART, 1);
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

  flags(pkg) {
    let f = pkg & (FR_RXFE | FR_RXFF);
    if (this.fifo.length === 0) f |= FR_TXFE;
    if (this.fifo.length >= this.fifoDepth) f |= FR_TXFF;
    if (this.busy) f |= FR_BUSY;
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
      if (v !== prev) this.board.schedule(Math.ceil(at + i * t - 1e-9), () => this._level(v));
      prev = v;
    }
    this.board.schedule(Math.ceil(e.endCycle - 1e-9), () => this._finish(e));
  }

  _finish(e) {
    this.current = null;
    this.sent.push(e);
    for (const fn of this.listeners.slice()) fn(e);
    this._startNext(e.endCycle);
  }
}

module.exports = { Uart0Model };
