'use strict';
// The XIP SSI (0x18000000) with a QSPI NOR flash chip behind it, in place of the
// rp2040js stub (which always reads DR0 as 0 and never shows a status), and the
// chip select's output override of IO_QSPI (GPIO_QSPI_SS_CTRL at 0x4001800C).
//
// The SSI: 16-deep transmit and receive FIFOs. Each frame occupies the line for
// its clocks (BAUDR system cycles per flash clock) after the one before it; TXFLR
// counts the frames not yet on the line, a received frame reaches the RX FIFO
// when its last clock has passed, and a frame that finds the RX FIFO full is lost
// (warning). A write into a full TX FIFO is lost too. With the chip select
// driven by the SSI, a transaction lasts while frames follow each other without a
// gap: once the TX FIFO has run dry and the line is idle the chip is deselected
// and the command takes effect. With OUTOVER forced low the chip stays selected
// until the override goes high (or back to normal with the line idle).
// Disabling the SSI cuts a transaction short: only frames whose clocks have all
// passed reach the chip; a write command with a byte cut in two is not executed.
//
// The chip understands: 0x05/0x35 read status 1/2, 0x06/0x04 write enable/disable,
// 0x01 write status 1 (+ status 2 if a second byte follows; needs WEL), 0x31 write
// status 2, 0x02 page program, 0x20 sector erase (both need WEL, then BUSY for
// their time: 0.7 ms a page, 45 ms a sector by default), 0x4B unique ID, 0x9F JEDEC
// id, 0xEB quad I/O read (24 address bits and 8 mode bits on four lines, then 4
// dummy clocks; mode 0x2x keeps the chip in continuous-read mode, where a read
// begins with the address). While BUSY it ignores everything but the status
// reads. In continuous-read mode a standard-SPI command is taken as an address.
// Wrong dummy clocks or address length shift the data (garbage, with a warning).
//
// Execute-in-place: rp2040js reads the flash array directly. While the SSI and
// the chip are not in a state that serves XIP reads (SSI disabled or in a
// command set-up, a transaction or override open, chip busy, the read set-up not
// matching the chip's mode) the array is swapped for one that reads 0xFF and
// records each access in `xipFaults` (code fetches included).
//
// Power cut: `contentAt(cycle, { seed })` gives the flash content as a cut at that
// cycle leaves it: later program/erase operations undone, the one in progress
// half done bit by bit (a page: some of the bits to be cleared are cleared; a
// sector: some of its zero bits have become ones).
const { BasePeripheral } = require('rp2040js');

const CTRLR0 = 0x00;
const CTRLR1 = 0x04;
const SSIENR = 0x08;
const SER = 0x10;
const BAUDR = 0x14;
const TXFLR = 0x20;
const RXFLR = 0x24;
const SR = 0x28;
const IDR = 0x58;
const SSI_VERSION_ID = 0x5c;
const DR0 = 0x60;
const DR_LAST = 0xec;
const RX_SAMPLE_DLY = 0xf0;
const SPI_CTRLR0 = 0xf4;
const TXD_DRIVE_EDGE = 0xf8;

const SR_BUSY = 1 << 0;
const SR_TFNF = 1 << 1;
const SR_TFE = 1 << 2;
const SR_RFNE = 1 << 3;
const SR_RFF = 1 << 4;

const WEL = 0x02;
const PAD_PDE = 1 << 2;
const PAD_PUE = 1 << 3;
const PAD_OD = 1 << 7;
const QE = 0x02;
const FIFO_DEPTH = 16;
const MAX_SCK_HZ = 133e6; // fastest clock of the chip's commands
const JEDEC_ID = [0xef, 0x40, 0x18];
const UNIQUE_ID = [0xd5, 0x2a, 0x8c, 0x1e, 0x47, 0xb0, 0x93, 0x61];
const SECTOR = 4096;
const PAGE = 256;
const QUAD_DUMMY_CLOCKS = 4; // 0xEB: dummy clocks after the mode bits
const READS_WHILE_BUSY = new Set([0x05, 0x35]);
const FLOATING = 0xffffffff; // what a read returns when the chip does not drive the lines

// Registers the DW SSI only accepts while SSIENR is 0.
const LOCKED = new Set([CTRLR0, CTRLR1, BAUDR, RX_SAMPLE_DLY, SPI_CTRLR0, TXD_DRIVE_EDGE]);

// Deterministic random numbers for a power cut (xorshift32).
function rng(seed) {
  let s = (seed >>> 0) || 0x9e3779b9;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}

class FlashModel extends BasePeripheral {
  // now: () => processor cycle; opts.clkHz: () => clk_sys in Hz
  constructor(mcu, now, opts = {}) {
    super(mcu, 'SSI');
    this.now = now;
    this.clkHz = opts.clkHz ?? (() => mcu.clkSys);
    this.array = mcu.flash; // the real content (mcu.flash is swapped while XIP cannot read)
    this.status1 = (opts.status1 ?? 0x00) & 0xfc;
    this.status2 = opts.status2 ?? 0x02;
    this.busyPolls = opts.busyPolls ?? 3; // status-1 reads that show BUSY after a status write
    this.pageProgramMs = opts.pageProgramMs ?? 0.7;
    this.sectorEraseMs = opts.sectorEraseMs ?? 45;
    this.uniqueId = opts.uniqueId ?? UNIQUE_ID;
    this.busyLeft = 0;
    this.opEnd = 0; // cycle at which a program/erase ends
    this.ops = []; // program/erase operations: { kind, addr, base, before, after, start, end }
    this.onOp = null; // fn(op) as each program/erase begins
    this.continuous = false; // continuous-read mode entered by 0xEB with mode 0x2x
    this.log = []; // one entry per chip-select transaction
    this.statusWrites = 0; // accepted writes of the status registers
    this.deselectedFrames = 0; // frames clocked with the chip select forced high
    this.unflushedOps = 0; // program/erase operations since the last XIP cache flush
    this.stumm = false; // test fixture: standard-SPI frames bring nothing into the RX FIFO (a hung interface)
    this.warnings = []; // register writes the SSI would have ignored, and the like
    this.xipFaults = []; // XIP accesses while XIP could not read: { at, addr, pc }
    this.sck = { hz: 0, maxHz: 0, changes: [] }; // flash clock while the SSI is enabled
    // State left by the boot ROM: SSI enabled for plain serial XIP reads (0x03).
    this.regs = {
      [CTRLR0]: 0x001f0300,
      [CTRLR1]: 0,
      [SSIENR]: 1,
      [SER]: 1,
      [BAUDR]: 6,
      [RX_SAMPLE_DLY]: 0,
      [SPI_CTRLR0]: 0x03000218,
      [TXD_DRIVE_EDGE]: 0,
    };
    this.ssCtrl = 0; // GPIO_QSPI_SS_CTRL: FUNCSEL 0 (XIP), no override
    this.rx = []; // received frames in the RX FIFO
    this.rxPending = []; // { value, at }: frames still being clocked in
    this.tx = null; // open transaction: { frames: [{ value, start, end }], start, csForced }
    this.lineEnd = 0; // cycle at which the last frame's clocks end
    this._xipOk = true;
    this._real = { flash: mcu.flash, flash16: mcu.flash16, flashView: mcu.flashView };
    this._floating = this._floatingViews();
    this.clockChanged();
  }

  // The SSI, the chip select and the chip's read mode as the boot ROM leaves
  // them after a chip restart (serial 0x03 XIP reads; the ROM takes the chip out
  // of continuous-read mode). A program or erase in progress goes on: the
  // chip is not reset with the RP2040.
  romZustand() {
    Object.assign(this.regs, { [CTRLR0]: 0x001f0300, [CTRLR1]: 0, [SSIENR]: 1, [SER]: 1, [BAUDR]: 6, [RX_SAMPLE_DLY]: 0, [SPI_CTRLR0]: 0x03000218, [TXD_DRIVE_EDGE]: 0 });
    this.ssCtrl = 0;
    this.continuous = false;
    this.rx = [];
    this.rxPending = [];
    this.tx = null;
    this.lineEnd = 0;
    this.clockChanged();
    this._checkXip();
  }

  // The SSI and the chip select at their hardware reset values, as at
  // power-on before the boot ROM runs (SSI off, no XIP). The chip keeps its
  // mode and any operation in progress: a chip restart does not reset it.
  resetZustand() {
    Object.assign(this.regs, { [CTRLR0]: 0, [CTRLR1]: 0, [SSIENR]: 0, [SER]: 0, [BAUDR]: 0, [RX_SAMPLE_DLY]: 0, [SPI_CTRLR0]: 0x03000000, [TXD_DRIVE_EDGE]: 0 });
    this.ssCtrl = 0;
    this.rx = [];
    this.rxPending = [];
    this.tx = null;
    this.lineEnd = 0;
    this.clockChanged();
    this._checkXip();
  }

  get ctrlr0() {
    return this.regs[CTRLR0];
  }
  get spiCtrlr0() {
    return this.regs[SPI_CTRLR0];
  }
  get baudr() {
    return this.regs[BAUDR];
  }
  get enabled() {
    return !!(this.regs[SSIENR] & 1);
  }
  get frameFormat() {
    return (this.regs[CTRLR0] >>> 21) & 3; // 0 standard, 1 dual, 2 quad
  }
  get tmod() {
    return (this.regs[CTRLR0] >>> 8) & 3;
  }
  get quadEnabled() {
    return !!(this.status2 & QE);
  }
  get busy() {
    return this.now() < this.opEnd || this.busyLeft > 0;
  }
  get csOverride() {
    return (this.ssCtrl >>> 8) & 3;
  }

  // Fast quad XIP as the firmware leaves it: quad frames in EEPROM-read mode, the
  // chip's quad enable set, 32 address bits (24 + mode) and 4 dummy clocks, and
  // either an explicit 0xEB instruction per access or no instruction with the
  // chip in continuous-read mode and mode bits that keep it there.
  get xipQuadReady() {
    if (!this.enabled || this.frameFormat !== 2 || this.tmod !== 3 || !this.quadEnabled) return false;
    const spi = this.regs[SPI_CTRLR0];
    const instL = (spi >>> 8) & 3;
    const addrL = (spi >>> 2) & 0xf;
    const waits = (spi >>> 11) & 0x1f;
    const xipCmd = spi >>> 24;
    if (addrL !== 8 || waits !== QUAD_DUMMY_CLOCKS) return false;
    if (instL === 0) return this.continuous && (xipCmd & 0x30) === 0x20;
    return xipCmd === 0xeb && !this.continuous;
  }

  // Plain serial XIP reads (0x03, 24 address bits) as the boot ROM leaves them.
  get xipSerialReady() {
    if (!this.enabled || this.frameFormat !== 0 || this.tmod !== 3 || this.continuous) return false;
    const spi = this.regs[SPI_CTRLR0];
    return spi >>> 24 === 0x03 && ((spi >>> 8) & 3) === 2 && ((spi >>> 2) & 0xf) === 6 && ((spi >>> 11) & 0x1f) === 0;
  }

  // Whether an XIP access now gets the flash content.
  get xipReadable() {
    return (
      (this.regs[SER] & 1) === 1 &&
      this.csOverride === 0 &&
      this.tx === null &&
      !this.busy &&
      (this.xipQuadReady || this.xipSerialReady)
    );
  }

  // ---- flash clock ----

  clockChanged() {
    const sckdv = this.regs[BAUDR] & 0xffff;
    const hz = this.enabled && sckdv >= 2 ? this.clkHz() / sckdv : 0;
    if (hz !== this.sck.hz) {
      this.sck.hz = hz;
      this.sck.changes.push({ at: this.now(), hz, clkSys: this.clkHz(), baudr: sckdv });
    }
    if (hz > this.sck.maxHz) this.sck.maxHz = hz;
  }

  // ---- XIP view ----

  _floatingViews() {
    const model = this;
    const fault = (off) => {
      if (model._checkXip()) return false;
      if (model.xipFaults.length < 1000) model.xipFaults.push({ at: model.now(), addr: 0x10000000 + off, pc: model.rp2040.core.PC });
      return true;
    };
    const view = {
      getUint32: (o, le) => (fault(o) ? FLOATING : model._real.flashView.getUint32(o, le)),
      getUint16: (o, le) => (fault(o) ? FLOATING & 0xffff : model._real.flashView.getUint16(o, le)),
      getUint8: (o) => (fault(o) ? 0xff : model._real.flashView.getUint8(o)),
      setUint32: (o, v, le) => model._real.flashView.setUint32(o, v, le),
      setUint16: (o, v, le) => model._real.flashView.setUint16(o, v, le),
      setUint8: (o, v) => model._real.flashView.setUint8(o, v),
    };
    const bytes = new Proxy(model.array, {
      get(target, prop) {
        if (typeof prop === 'string' && prop.length && prop.charCodeAt(0) <= 57 && prop.charCodeAt(0) >= 48) {
          const o = Number(prop);
          return fault(o) ? 0xff : target[o];
        }
        const v = target[prop];
        return typeof v === 'function' ? v.bind(target) : v;
      },
    });
    return { flash: bytes, flash16: model._real.flash16, flashView: view };
  }

  // Swaps the XIP view to match the state; returns whether XIP can read.
  _checkXip() {
    const ok = this.xipReadable;
    if (ok !== this._xipOk) {
      this._xipOk = ok;
      const v = ok ? this._real : this._floating;
      const mcu = this.rp2040;
      mcu.flash = v.flash;
      mcu.flash16 = v.flash16;
      mcu.flashView = v.flashView;
    }
    return ok;
  }

  // ---- time ----

  // Frames whose clocks have passed deliver their received data; a transaction
  // whose chip select the SSI drives ends once the line has gone idle.
  settle() {
    const now = this.now();
    while (this.rxPending.length && this.rxPending[0].at <= now) {
      const f = this.rxPending.shift();
      if (this.rx.length >= FIFO_DEPTH) this.warnings.push({ at: f.at, what: 'RX FIFO overflow: frame lost' });
      else this.rx.push(f.value);
    }
    if (this.tx && !this.tx.csForced && now >= this.lineEnd) this.endTransaction(this.lineEnd);
  }

  readUint32(offset) {
    this.settle();
    const now = this.now();
    switch (offset) {
      case SR: {
        const lineBusy = now < this.lineEnd;
        const txLevel = this.txLevel(now);
        return (
          (lineBusy ? SR_BUSY : 0) |
          (txLevel < FIFO_DEPTH ? SR_TFNF : 0) |
          (txLevel === 0 ? SR_TFE : 0) |
          (this.rx.length ? SR_RFNE : 0) |
          (this.rx.length >= FIFO_DEPTH ? SR_RFF : 0)
        );
      }
      case TXFLR:
        return this.txLevel(now);
      case RXFLR:
        return this.rx.length;
      case IDR:
        return 0x51535049;
      case SSI_VERSION_ID:
        return 0x3430312a;
    }
    if (offset >= DR0 && offset <= DR_LAST) {
      if (!this.rx.length) {
        this.warnings.push({ at: now, what: 'DR0 read with RX FIFO empty' });
        return 0;
      }
      return this.rx.shift();
    }
    return this.regs[offset] ?? 0;
  }

  txLevel(now) {
    if (!this.tx) return 0;
    let n = 0;
    for (let i = this.tx.frames.length - 1; i >= 0 && this.tx.frames[i].start > now; i--) n++;
    return n;
  }

  writeUint32(offset, value) {
    value >>>= 0;
    this.settle();
    const now = this.now();
    if (offset >= DR0 && offset <= DR_LAST) {
      this.writeFrame(value, now);
    } else if (offset === SSIENR) {
      if (!(value & 1)) {
        if (this.tx) this.endTransaction(now);
        this.lineEnd = Math.min(this.lineEnd, now);
        this.rx.length = 0;
        this.rxPending.length = 0;
      }
      this.regs[SSIENR] = value & 1;
      this.clockChanged();
    } else if (LOCKED.has(offset) && this.enabled) {
      this.warnings.push({ at: now, what: `write 0x${value.toString(16)} to 0x${offset.toString(16)} ignored: SSI enabled` });
    } else {
      this.regs[offset] = value;
    }
    this._checkXip();
  }

  // GPIO_QSPI_SS_CTRL (IO_QSPI block): OUTOVER 2 forces the chip select low, 3 high.
  writeSsCtrl(value) {
    this.settle();
    const now = this.now();
    const before = this.csOverride;
    this.ssCtrl = value >>> 0;
    const after = this.csOverride;
    if (after === 1) this.warnings.push({ at: now, what: 'chip select inverted' });
    if (after === 2 && before !== 2) {
      if (this.tx) this.endTransaction(now);
      this.tx = { frames: [], start: now, csForced: true };
    } else if (after !== 2 && this.tx && this.tx.csForced) {
      if (after === 3 || now >= this.lineEnd) this.endTransaction(now);
      else this.tx.csForced = false; // back to the SSI, which deselects once idle
    }
    this._checkXip();
  }

  frameClocks() {
    const dfs = ((this.regs[CTRLR0] >>> 16) & 0x1f) + 1;
    const lanes = this.frameFormat === 2 ? 4 : this.frameFormat === 1 ? 2 : 1;
    return Math.ceil(dfs / lanes);
  }

  writeFrame(value, now) {
    if (!this.enabled) {
      this.warnings.push({ at: now, what: 'DR0 write while SSI disabled' });
      return;
    }
    if (this.txLevel(now) >= FIFO_DEPTH) {
      this.warnings.push({ at: now, what: 'TX FIFO overflow: frame lost' });
      return;
    }
    const sckdv = Math.max(2, this.regs[BAUDR] & 0xfffe);
    if (this.sck.hz > MAX_SCK_HZ) this.warnings.push({ at: now, what: `frame clocked at ${(this.sck.hz / 1e6).toFixed(1)} MHz, above the chip's ${MAX_SCK_HZ / 1e6} MHz` });
    if (this.csOverride === 3) {
      // clocks with the chip deselected: the line is busy, the chip sees nothing
      const start = Math.max(this.lineEnd, now);
      this.lineEnd = start + this.frameClocks() * sckdv;
      this.deselectedFrames++;
      if (this.tmod === 0 || this.tmod === 2) this.rxPending.push({ value: FLOATING & 0xff, at: this.lineEnd });
      return;
    }
    if (!this.tx) this.tx = { frames: [], start: now, csForced: false };
    const tx = this.tx;
    let clocks = this.frameClocks();
    const enhanced = this.frameFormat !== 0;
    const spi = this.regs[SPI_CTRLR0];
    const instL = (spi >>> 8) & 3;
    if (enhanced && instL && tx.frames.length === 0) clocks = 8; // instruction on one line
    const start = Math.max(this.lineEnd, now);
    const end = start + clocks * sckdv;
    // standard SPI drives SD0 only, and not while its pad's output is disabled
    const line = enhanced ? value : this.sd0Line(value);
    tx.frames.push({ value: line, start, end, pulls: enhanced ? null : this.padPulls() });
    this.lineEnd = end;

    if (!enhanced) {
      if (this.tmod === 1 || this.tmod === 2) this.warnings.push({ at: now, what: `TMOD ${this.tmod} in standard SPI` });
      if (this.tmod === 0 && !this.stumm) this.rxPending.push({ value: this.reply(tx.frames.length - 1, tx), at: end });
      return;
    }
    // Enhanced (dual/quad) frames: instruction (if INST_L), then the address frame;
    // in receive or EEPROM mode the chip answers NDF + 1 data frames after it.
    const addrIndex = instL ? 1 : 0;
    if (tx.frames.length - 1 === addrIndex && (this.tmod === 2 || this.tmod === 3)) {
      const n = (this.regs[CTRLR1] & 0xffff) + 1;
      const waits = (spi >>> 11) & 0x1f;
      const addrL = (spi >>> 2) & 0xf;
      const addr = this.addressOf(value);
      // the chip needs 6 address + 2 mode clocks, then its dummy clocks
      const shift = addrL * 4 / 4 + waits - (8 + QUAD_DUMMY_CLOCKS); // in quad clocks
      if (this.frameFormat === 2 && shift !== 0) {
        this.warnings.push({ at: now, what: `quad read with ${addrL * 4} address bits and ${waits} dummy clocks: data shifted` });
      }
      let t = end + waits * sckdv;
      const fc = this.frameClocks() * sckdv;
      for (let i = 0; i < n; i++) {
        t += fc;
        const word = this.busy || !this.quadEnabled ? FLOATING : this.readWordShifted(addr + 4 * i, shift);
        this.rxPending.push({ value: word, at: t });
      }
      this.lineEnd = t;
    }
  }

  // The QSPI data pads (mcu.qspi[1..4] = SD0..SD3 by pad register): the level
  // a pull gives an undriven line, null where it floats.
  padPulls() {
    const out = [];
    for (let i = 1; i <= 4; i++) {
      const pad = this.rp2040.qspi[i].padValue;
      const pu = !!(pad & PAD_PUE);
      const pd = !!(pad & PAD_PDE);
      out.push(pu && !pd ? 1 : pd && !pu ? 0 : null);
    }
    return out;
  }

  // The byte on SD0 for a standard-SPI frame: the SSI's bits, or the pad's
  // pull when its output is disabled (OD); a floating line reads as 1s.
  sd0Line(value) {
    if (!(this.rp2040.qspi[1].padValue & PAD_OD)) return value & 0xff;
    return this.padPulls()[0] === 0 ? 0x00 : 0xff;
  }

  // A standard-SPI transaction while the chip is in continuous-read mode: it
  // takes the first 8 clocks as 24 address and 8 mode bits on all four lines
  // (SD0 from the frame, SD1-SD3 from their pads: nothing drives them) and
  // stays in the mode only for mode bits 10 in bits 5-4.
  continuousExit(frames, entry) {
    if (!frames.length) return;
    const f = frames[0];
    const pulls = f.pulls ?? [null, null, null, null];
    if (pulls.slice(1).some((p) => p === null)) {
      this.warnings.push({ at: f.start, what: 'continuous-read mode: SD1-SD3 floating while the mode bits are clocked' });
      return;
    }
    const nibble = (clock) => ((f.value >>> (7 - clock)) & 1) | (pulls[1] << 1) | (pulls[2] << 2) | (pulls[3] << 3);
    const mode = (nibble(6) << 4) | nibble(7);
    entry.mode = mode;
    this.continuous = (mode & 0x30) === 0x20;
  }

  addressOf(frame) {
    const addrL = (this.regs[SPI_CTRLR0] >>> 2) & 0xf;
    return addrL === 8 ? frame >>> 8 : frame & 0xffffff; // 32-bit frame: 24 address bits + 8 mode bits
  }

  readWord(addr) {
    const f = this.array;
    const a = addr & 0xffffff;
    return (f[a] | (f[a + 1] << 8) | (f[a + 2] << 16) | (f[a + 3] << 24)) >>> 0;
  }

  // A word read with the data phase `shift` quad clocks early (negative) or late.
  readWordShifted(addr, shift) {
    if (shift === 0) return this.readWord(addr);
    const hi = this.readWord(addr);
    const lo = this.readWord(addr + 4);
    const big = (BigInt(hi) << 32n) | BigInt(lo);
    const s = BigInt(Math.max(-8, Math.min(8, shift)) * 4);
    return Number(BigInt.asUintN(32, s >= 0n ? big >> (32n - s) : (big >> 32n) >> -s)) >>> 0;
  }

  // Byte the chip drives back during byte i of a standard-SPI transaction. During
  // the command byte nothing drives the line: reads as 0xFF.
  reply(i, tx) {
    if (i === 0 || this.continuous) return 0xff;
    const cmd = tx.frames[0].value & 0xff;
    if (this.busy && !READS_WHILE_BUSY.has(cmd)) return 0xff;
    switch (cmd) {
      case 0x03: {
        // read data: 24 address bits, then the bytes from there on
        if (i < 4) return 0xff;
        const f = tx.frames;
        const addr = ((f[1].value & 0xff) << 16) | ((f[2].value & 0xff) << 8) | (f[3].value & 0xff);
        return this.array[(addr + i - 4) & (this.array.length - 1)];
      }
      case 0x05:
        return this.status1Now(tx.frames[i].start);
      case 0x35:
        return this.status2;
      case 0x9f:
        return i <= 3 ? JEDEC_ID[i - 1] : 0xff;
      case 0x4b:
        return i >= 5 && i < 13 ? this.uniqueId[i - 5] : 0xff;
      default:
        return 0xff;
    }
  }

  status1Now(at = this.now()) {
    const busy = at < this.opEnd || this.busyLeft > 0;
    const wel = busy && at < this.opEnd ? WEL : 0; // WEL stays set until the operation ends
    return (this.status1 | wel | (busy ? 1 : 0)) & 0xff;
  }

  // Ends the open transaction at cycle `at`: frames not fully clocked by then
  // never reached the chip.
  endTransaction(at) {
    const tx = this.tx;
    this.tx = null;
    const done = tx.frames.filter((f) => f.end <= at);
    const cut = done.length < tx.frames.length && tx.frames.some((f) => f.start < at && f.end > at);
    const entry = { at: tx.frames.length ? tx.frames[0].start : tx.start };
    if (cut) entry.cut = true;
    if (this.frameFormat === 0) {
      if (!done.length) {
        if (tx.frames.length) entry.cmd = null;
        else return;
      }
      const cmd = done.length ? done[0].value & 0xff : null;
      entry.cmd = cmd;
      entry.data = done.slice(1).map((f) => f.value & 0xff);
      entry.out = done.map((f, i) => (i === 0 ? 0xff : this.reply(i, { frames: done })));
      if (cmd !== null) {
        if (this.continuous) {
          entry.ignored = 'continuous-read mode: taken as an address';
          this.continuousExit(done, entry);
        }
        else if (this.busy && !READS_WHILE_BUSY.has(cmd)) entry.ignored = 'busy';
        else if (cut && [0x01, 0x31, 0x02, 0x20].includes(cmd)) entry.ignored = 'chip select rose inside a byte';
        else this.execute(cmd, entry, at);
      }
    } else {
      const spi = this.regs[SPI_CTRLR0];
      const instL = (spi >>> 8) & 3;
      const addrL = (spi >>> 2) & 0xf;
      const waits = (spi >>> 11) & 0x1f;
      entry.cmd = instL && done.length ? done[0].value & 0xff : null; // null: continuous read, no instruction
      const addrFrame = done[instL ? 1 : 0];
      entry.quad = this.frameFormat === 2;
      if (addrFrame !== undefined) {
        entry.addr = this.addressOf(addrFrame.value);
        if (addrL === 8) entry.mode = addrFrame.value & 0xff;
      }
      const readCmd = instL ? entry.cmd === 0xeb : true;
      if (readCmd && addrFrame !== undefined) {
        if (this.busy) entry.ignored = 'busy';
        else if (instL && this.continuous) entry.ignored = 'continuous-read mode: instruction taken as an address';
        else if (!instL && !this.continuous) entry.ignored = 'no instruction: chip not in continuous-read mode';
        else if (!this.quadEnabled) entry.ignored = 'quad enable bit clear';
        else if (addrL !== 8 || waits !== QUAD_DUMMY_CLOCKS) {
          entry.ignored = `${addrL * 4} address bits, ${waits} dummy clocks`;
          this.continuous = false; // mode bits not where the chip takes them
        } else this.continuous = (entry.mode & 0x30) === 0x20;
      }
    }
    this.log.push(entry);
  }

  execute(cmd, entry, at) {
    const wel = !!(this.status1 & WEL);
    switch (cmd) {
      case 0x06:
        this.status1 |= WEL;
        break;
      case 0x04:
        this.status1 &= ~WEL;
        break;
      case 0x01:
      case 0x31:
        if (!wel || entry.data.length === 0) {
          entry.ignored = !wel ? 'no write enable' : 'no data';
          break;
        }
        if (cmd === 0x01) {
          this.status1 = (entry.data[0] & 0xfc) | WEL;
          if (entry.data.length >= 2) this.status2 = entry.data[1];
        } else {
          this.status2 = entry.data[0];
        }
        this.statusWrites++;
        this.busyLeft = this.busyPolls;
        if (this.busyLeft === 0) this.status1 &= ~WEL;
        break;
      case 0x05:
        if (this.busyLeft > 0 && --this.busyLeft === 0) this.status1 &= ~WEL;
        break;
      case 0x02:
      case 0x20: {
        const n = cmd === 0x02 ? entry.data.length - 3 : 0;
        if (!wel) entry.ignored = 'no write enable';
        else if (cmd === 0x02 && n < 1) entry.ignored = 'no data';
        else if (cmd === 0x20 && entry.data.length !== 3) entry.ignored = 'not three address bytes';
        if (entry.ignored) break;
        const addr = ((entry.data[0] << 16) | (entry.data[1] << 8) | entry.data[2]) & (this.array.length - 1);
        const kind = cmd === 0x02 ? 'program' : 'erase';
        const base = cmd === 0x02 ? addr & ~(PAGE - 1) : addr & ~(SECTOR - 1);
        const len = cmd === 0x02 ? PAGE : SECTOR;
        const before = this.array.slice(base, base + len);
        const after = cmd === 0x02 ? Uint8Array.from(before) : new Uint8Array(len).fill(0xff);
        if (cmd === 0x02) {
          // past the end of the page the address wraps to its start; the last 256 bytes count
          const data = entry.data.slice(3).slice(-PAGE);
          const first = (addr & (PAGE - 1)) + Math.max(0, n - PAGE);
          data.forEach((v, i) => (after[(first + i) & (PAGE - 1)] &= v));
        }
        const ms = cmd === 0x02 ? this.pageProgramMs : this.sectorEraseMs;
        const end = at + Math.round((ms * this.clkHz()) / 1000);
        this.array.set(after, base); // the final state; unreadable until the operation ends
        const op = { kind, addr, base, before, after, start: at, end };
        this.ops.push(op);
        this.unflushedOps++;
        if (this.onOp) this.onOp(op);
        entry.addr = addr;
        this.opEnd = end;
        this.status1 &= ~WEL; // shown set while busy, cleared at the end
        break;
      }
      default:
        break;
    }
  }

  // ---- power cut ----

  // The flash content after a power cut at `cycle` (a Buffer copy of the array,
  // or of the bytes from..to only). The same seed gives the same half-done bits.
  contentAt(cycle, { seed = 1, from = 0, to = this.array.length } = {}) {
    const out = Buffer.from(this.array.subarray(from, to));
    const random = rng(seed);
    const put = (bytes, base) => {
      for (let k = 0; k < bytes.length; k++) if (base + k >= from && base + k < to) out[base + k - from] = bytes[k];
    };
    for (let i = this.ops.length - 1; i >= 0; i--) {
      const op = this.ops[i];
      if (cycle >= op.end) break;
      if (cycle <= op.start) {
        put(op.before, op.base);
        continue;
      }
      const f = (cycle - op.start) / (op.end - op.start);
      const part = Buffer.from(op.before);
      for (let k = 0; k < part.length; k++) {
        const change = op.before[k] ^ op.after[k];
        if (!change) continue;
        let m = 0;
        for (let bit = 0; bit < 8; bit++) if (change & (1 << bit) && random() < f) m |= 1 << bit;
        part[k] = op.before[k] ^ m;
      }
      put(part, op.base);
    }
    return out;
  }
}

// IO_QSPI (0x40018000): the six QSPI pins' status and control registers. Only the
// chip select's control matters here; it goes to the flash model.
const SS_STATUS = 0x08;
const SS_CTRL = 0x0c;
const INFROMPAD = 1 << 17;
class IoQspiModel extends BasePeripheral {
  constructor(mcu, flash) {
    super(mcu, 'IO_QSPI');
    this.flash = flash;
    this.bootsel = false; // the BOOTSEL button pulls the chip select low while the pin is not driven
    this.ctrl = [0, 0, 0, 0, 0, 0]; // FUNCSEL 0 (XIP) on all six, as the boot ROM leaves them
  }
  readUint32(offset) {
    const i = offset >>> 3;
    if (i < 6 && offset & 4) return offset === SS_CTRL ? this.flash.ssCtrl : this.ctrl[i];
    if (offset === SS_STATUS) return this.ssInput() ? INFROMPAD : 0;
    return 0;
  }
  // Level at the chip select's pad: driven while OEOVER enables the output or
  // leaves it to the SSI and the SSI is enabled (assumed: a disabled SSI, as
  // at reset, does not drive it); else the BOOTSEL button, else the pull-up.
  ssInput() {
    const ctrl = this.flash.ssCtrl;
    const oeover = (ctrl >>> 12) & 3;
    if (oeover === 3 || (oeover === 0 && this.flash.enabled)) {
      const outover = (ctrl >>> 8) & 3;
      if (outover === 2) return 0;
      if (outover === 3) return 1;
      return this.flash.tx ? 0 : 1;
    }
    if (this.bootsel) return 0;
    return this.rp2040.qspi[5].padValue & PAD_PUE ? 1 : 0;
  }
  writeUint32(offset, value) {
    const i = offset >>> 3;
    if (i >= 6 || !(offset & 4)) return;
    if (offset === SS_CTRL) this.flash.writeSsCtrl(value);
    else this.ctrl[i] = value >>> 0;
  }
}

// XIP_CTRL (0x14000000): the cache's control, its flush and status. The
// emulator has no cache (execute-in-place reads the array), so a flush only
// matters as a record: `flushes` holds the cycle of each, and the flash model
// counts the program/erase operations since the last one (`unflushedOps`),
// which a cache would serve stale.
const XIP_CTRL_REG = 0x00;
const XIP_FLUSH = 0x04;
const XIP_STAT = 0x08;
class XipCtrlModel extends BasePeripheral {
  constructor(mcu, flash, now) {
    super(mcu, 'XIP_CTRL');
    this.flash = flash;
    this.now = now;
    this.ctrl = 0x3; // EN, ERR_BADWRITE
    this.flushes = [];
  }
  readUint32(offset) {
    switch (offset) {
      case XIP_CTRL_REG:
        return this.ctrl;
      case XIP_FLUSH:
        return 0; // a read waits until the flush is done: here at once
      case XIP_STAT:
        return 0x3; // FIFO_EMPTY, FLUSH_READY
      default:
        return 0;
    }
  }
  writeUint32(offset, value) {
    if (offset === XIP_CTRL_REG) this.ctrl = value & 0xb;
    else if (offset === XIP_FLUSH && value & 1) {
      this.flushes.push(this.now());
      this.flash.unflushedOps = 0;
    }
  }
}

module.exports = { FlashModel, IoQspiModel, XipCtrlModel, UNIQUE_ID };
