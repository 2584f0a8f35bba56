'use strict';
// The XIP SSI (0x18000000) with a QSPI NOR flash chip behind it, in place of the
// rp2040js stub (which always reads DR0 as 0 and never shows a status).
//
// Frames take time: each DR0 write occupies the serial line for its clocks
// (BAUDR system cycles per flash clock). A chip-select transaction lasts while
// the firmware keeps the transmit side busy; when the line goes idle the chip
// deselects and the command takes effect, as with the SSI's automatic select.
// Received bytes are queued at once (the RX FIFO shows them before the line is idle).
//
// The chip understands: 0x05/0x35 read status 1/2, 0x06/0x04 write enable/disable,
// 0x01 write status 1 (+ status 2 if a second byte follows; needs WEL), 0x31 write
// status 2, 0x9F JEDEC id, 0xEB quad I/O read with mode bits (0x2x keeps the chip in
// continuous-read mode). Everything else is logged and answered with 0xFF.
// XIP reads of code and data are not routed through here: rp2040js reads the flash
// array directly, whatever this model's state.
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
const SR_TXE = 1 << 5;

const WEL = 0x02;
const QE = 0x02;
const FIFO_DEPTH = 16;
const JEDEC_ID = [0xef, 0x40, 0x18];

// Registers the DW SSI only accepts while SSIENR is 0.
const LOCKED = new Set([CTRLR0, CTRLR1, BAUDR, RX_SAMPLE_DLY, SPI_CTRLR0, TXD_DRIVE_EDGE]);

class FlashModel extends BasePeripheral {
  constructor(mcu, now, opts = {}) {
    super(mcu, 'SSI');
    this.now = now; // () => current processor cycle
    this.status1 = (opts.status1 ?? 0x00) & 0xfc;
    this.status2 = opts.status2 ?? 0x02;
    this.busyPolls = opts.busyPolls ?? 3; // status-1 reads that show BUSY after a write
    this.busyLeft = 0;
    this.continuous = false; // continuous-read mode entered by 0xEB with mode 0x2x
    this.log = []; // one entry per chip-select transaction
    this.statusWrites = 0; // accepted writes of the status registers
    this.warnings = []; // register writes the SSI would have ignored, and the like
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
    this.rx = [];
    this.frames = null; // frames of the open transaction, null when deselected
    this.replies = null;
    this.txStart = 0;
    this.busyUntil = 0;
    this.lastFrameCycles = 0;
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

  // Fast quad XIP as the firmware leaves it: quad frames in EEPROM-read mode, the
  // chip's quad enable set, and either an explicit 0xEB instruction per access or
  // no instruction with the chip in continuous-read mode and mode bits that keep it there.
  get xipQuadReady() {
    if (!this.enabled || this.frameFormat !== 2 || this.tmod !== 3 || !this.quadEnabled) return false;
    const spi = this.regs[SPI_CTRLR0];
    const instL = (spi >>> 8) & 3;
    const addrL = (spi >>> 2) & 0xf;
    const xipCmd = spi >>> 24;
    if (instL === 0) return this.continuous && (xipCmd & 0x30) === 0x20 && addrL === 8;
    return xipCmd === 0xeb;
  }

  settle() {
    if (this.frames && this.now() >= this.busyUntil) this.endTransaction();
  }

  readUint32(offset) {
    this.settle();
    const now = this.now();
    switch (offset) {
      case SR: {
        const busy = this.frames !== null && now < this.busyUntil;
        const txEmpty = !busy || now >= this.busyUntil - this.lastFrameCycles;
        return (
          (busy ? SR_BUSY : 0) |
          SR_TFNF |
          (txEmpty ? SR_TFE : 0) |
          (this.rx.length ? SR_RFNE : 0) |
          (this.rx.length >= FIFO_DEPTH ? SR_RFF : 0)
        );
      }
      case TXFLR:
        return 0;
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

  writeUint32(offset, value) {
    value >>>= 0;
    this.settle();
    const now = this.now();
    if (offset >= DR0 && offset <= DR_LAST) {
      this.writeFrame(value, now);
      return;
    }
    if (offset === SSIENR) {
      if (!(value & 1)) {
        if (this.frames) this.endTransaction();
        this.rx.length = 0;
      }
      this.regs[SSIENR] = value & 1;
      return;
    }
    if (LOCKED.has(offset) && this.enabled) {
      this.warnings.push({ at: now, what: `write 0x${value.toString(16)} to 0x${offset.toString(16)} ignored: SSI enabled` });
      return;
    }
    this.regs[offset] = value;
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
    if (!this.frames) {
      this.frames = [];
      this.replies = [];
      this.txStart = now;
      this.busyUntil = now;
    }
    const sckdv = Math.max(2, this.regs[BAUDR] & 0xfffe);
    let clocks = this.frameClocks();
    const enhanced = this.frameFormat !== 0;
    const instL = (this.regs[SPI_CTRLR0] >>> 8) & 3;
    if (enhanced && instL && this.frames.length === 0) clocks = 8; // instruction on one line
    this.lastFrameCycles = clocks * sckdv;
    this.busyUntil = Math.max(this.busyUntil, now) + this.lastFrameCycles;
    this.frames.push(value);

    if (!enhanced) {
      const byte = this.reply(this.frames.length - 1);
      this.replies.push(byte);
      if (this.rx.length < FIFO_DEPTH) this.rx.push(byte);
      return;
    }
    // Enhanced (dual/quad) frames: instruction (if INST_L), then the address frame;
    // in receive or EEPROM mode the chip answers NDF + 1 data frames after it.
    const addrIndex = instL ? 1 : 0;
    if (this.frames.length - 1 === addrIndex && (this.tmod === 2 || this.tmod === 3)) {
      const n = (this.regs[CTRLR1] & 0xffff) + 1;
      const waits = (this.regs[SPI_CTRLR0] >>> 11) & 0x1f;
      this.busyUntil += (waits + n * this.frameClocks()) * sckdv;
      const addr = this.addressOf(value);
      for (let i = 0; i < n && this.rx.length < FIFO_DEPTH; i++) this.rx.push(this.readWord(addr + 4 * i));
    }
  }

  addressOf(frame) {
    const addrL = (this.regs[SPI_CTRLR0] >>> 2) & 0xf;
    return addrL === 8 ? frame >>> 8 : frame & 0xffffff; // 32-bit frame: 24 address bits + 8 mode bits
  }

  readWord(addr) {
    const f = this.rp2040.flash;
    const a = addr & 0xffffff;
    return (f[a] | (f[a + 1] << 8) | (f[a + 2] << 16) | (f[a + 3] << 24)) >>> 0;
  }

  // Byte the chip drives back during byte i of a standard-SPI transaction. During
  // the command byte nothing drives the line: reads as 0xFF.
  reply(i) {
    if (i === 0) return 0xff;
    switch (this.frames[0] & 0xff) {
      case 0x05:
        return this.status1Now();
      case 0x35:
        return this.status2;
      case 0x9f:
        return i <= 3 ? JEDEC_ID[i - 1] : 0xff;
      default:
        return 0xff;
    }
  }

  status1Now() {
    return (this.status1 | (this.busyLeft > 0 ? 1 : 0)) & 0xff;
  }

  endTransaction() {
    const frames = this.frames;
    const entry = { at: this.txStart };
    this.frames = null;
    if (this.frameFormat === 0) {
      const cmd = frames[0] & 0xff;
      entry.cmd = cmd;
      entry.data = frames.slice(1).map((v) => v & 0xff);
      entry.out = this.replies;
      this.execute(cmd, entry);
    } else {
      const instL = (this.regs[SPI_CTRLR0] >>> 8) & 3;
      entry.cmd = instL ? frames[0] & 0xff : null; // null: continuous read, no instruction
      const addrFrame = frames[instL ? 1 : 0];
      entry.quad = this.frameFormat === 2;
      if (addrFrame !== undefined) {
        entry.addr = this.addressOf(addrFrame);
        const addrL = (this.regs[SPI_CTRLR0] >>> 2) & 0xf;
        if (addrL === 8) entry.mode = addrFrame & 0xff;
      }
      if ((entry.cmd === 0xeb || entry.cmd === null) && entry.mode !== undefined) {
        if (!this.quadEnabled) entry.ignored = 'quad enable bit clear';
        else this.continuous = (entry.mode & 0x30) === 0x20;
      }
    }
    this.replies = null;
    this.log.push(entry);
  }

  execute(cmd, entry) {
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
        if (!wel || entry.data.length === 0 || this.busyLeft > 0) {
          entry.ignored = !wel ? 'no write enable' : this.busyLeft > 0 ? 'busy' : 'no data';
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
      default:
        break;
    }
  }
}

module.exports = { FlashModel };
