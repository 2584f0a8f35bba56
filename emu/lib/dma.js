'use strict';
// DMA additions to rp2040js 1.4.3: the sniffer. The package stores a channel's
// CTRL.SNIFF_EN bit but leaves SNIFF_CTRL (0x434) and SNIFF_DATA (0x438) to
// its "unimplemented" default (reads 0xFFFFFFFF, writes dropped), so nothing
// is ever accumulated. Here:
//
// - SNIFF_CTRL: EN (bit 0), DMACH (4:1), CALC (8:5), BSWAP (9), OUT_REV (10),
//   OUT_INV (11), read back as written (bits 11:0).
// - SNIFF_DATA: the accumulator; a write seeds it, a read gives it, bit-
//   reversed with OUT_REV and inverted with OUT_INV (on the way to the bus
//   only, the accumulator itself is unchanged).
// - Every transfer of channel DMACH with its CTRL.SNIFF_EN set, while EN is
//   set, feeds the word it moved (after the channel's own BSWAP, then byte-
//   reversed once more with SNIFF_CTRL.BSWAP) into the accumulator.
//
// Also CHAN_ABORT (0x444) reads: bit n is 1 while an abort of channel n is
// under way. rp2040js ends an abort at once (no transfer is ever in flight
// between two bus accesses here), so it reads 0; the package leaves the read
// to its default, 0xFFFFFFFF, and a firmware waiting for the bits to clear
// would wait for ever.
//
// Only CALC = 0xF (a 32-bit sum) on word transfers is modelled. The CRC
// modes, the XOR reduction and byte or halfword transfers into the sniffer
// throw: a test that relies on them must not pass on a guess.

const SNIFF_CTRL = 0x434;
const SNIFF_DATA = 0x438;
const CHAN_ABORT = 0x444;
const CTRL_SNIFF_EN = 1 << 23;
const CALC_SUM = 0xf;

function bswap32(v) {
  return (((v & 0xff) << 24) | ((v & 0xff00) << 8) | ((v >>> 8) & 0xff00) | (v >>> 24)) >>> 0;
}

function bitrev32(v) {
  let r = 0;
  for (let i = 0; i < 32; i++) r = (r << 1) | ((v >>> i) & 1);
  return r >>> 0;
}

class DmaSniffer {
  constructor(mcu) {
    this.mcu = mcu;
    this.ctrl = 0; // SNIFF_CTRL bits 11:0
    this.data = 0; // accumulator
    this.fed = 0; // words taken in (for tests and the fast capture path)
    const dma = mcu.dma;
    const read = dma.readUint32.bind(dma);
    const write = dma.writeUint32.bind(dma);
    dma.readUint32 = (offset) => {
      const o = offset & 0xfff;
      if (o === SNIFF_CTRL) return this.ctrl;
      if (o === SNIFF_DATA) return this.output();
      if (o === CHAN_ABORT) return 0;
      return read(offset);
    };
    dma.writeUint32 = (offset, value) => {
      const o = offset & 0xfff;
      if (o === SNIFF_CTRL) this.setCtrl(value);
      else if (o === SNIFF_DATA) this.data = value >>> 0;
      else write(offset, value);
    };
    for (const ch of dma.channels) this._patchChannel(ch);
  }

  get enabled() {
    return (this.ctrl & 1) !== 0;
  }
  get channel() {
    return (this.ctrl >>> 1) & 0xf;
  }

  setCtrl(value) {
    this.ctrl = value & 0xfff;
    const calc = (this.ctrl >>> 5) & 0xf;
    if (this.enabled && calc !== CALC_SUM) {
      throw new Error(`DMA sniffer: CALC 0x${calc.toString(16)} is not modelled (only 0xF, the 32-bit sum)`);
    }
  }

  // SNIFF_DATA as the bus sees it
  output() {
    let v = this.data;
    if (this.ctrl & (1 << 10)) v = bitrev32(v);
    if (this.ctrl & (1 << 11)) v = ~v >>> 0;
    return v;
  }

  // Whether a transfer of channel ch is sniffed now.
  sniffs(ch) {
    return this.enabled && this.channel === ch.index && (ch.ctrl & CTRL_SNIFF_EN) !== 0;
  }

  // A word the sniffed channel moved (as it left the read master).
  feed(word) {
    const v = this.ctrl & (1 << 9) ? bswap32(word >>> 0) : word >>> 0;
    this.data = (this.data + v) >>> 0;
    this.fed++;
  }

  // The package picks a channel's transfer function from its own properties at
  // every CTRL write; these versions feed the sniffer.
  _patchChannel(ch) {
    const mcu = this.mcu;
    const self = this;
    const narrow = (size) => () => {
      if (self.sniffs(ch)) throw new Error(`DMA sniffer: ${size}-bit transfers of channel ${ch.index} are not modelled`);
    };
    const old = { t8: ch.transfer8, t16: ch.transfer16, s16: ch.transferSwap16, t32: ch.transfer32, s32: ch.transferSwap32 };
    const t8 = narrow(8);
    const t16 = narrow(16);
    ch.transfer8 = () => {
      t8();
      old.t8();
    };
    ch.transfer16 = () => {
      t16();
      old.t16();
    };
    ch.transferSwap16 = () => {
      t16();
      old.s16();
    };
    ch.transfer32 = () => {
      const v = mcu.readUint32(ch.readAddr) >>> 0;
      mcu.writeUint32(ch.writeAddr, v);
      if (self.sniffs(ch)) self.feed(v);
    };
    ch.transferSwap32 = () => {
      const v = bswap32(mcu.readUint32(ch.readAddr) >>> 0);
      mcu.writeUint32(ch.writeAddr, v);
      if (self.sniffs(ch)) self.feed(v);
    };
    const map = new Map([
      [old.t8, ch.transfer8],
      [old.t16, ch.transfer16],
      [old.s16, ch.transferSwap16],
      [old.t32, ch.transfer32],
      [old.s32, ch.transferSwap32],
    ]);
    if (map.has(ch.transferFn)) ch.transferFn = map.get(ch.transferFn);
  }
}

module.exports = { DmaSniffer, bswap32, bitrev32, SNIFF_CTRL, SNIFF_DATA };
