'use strict';
// The USB controller in device mode (USBCTRL_REGS 0x50110000, DPRAM
// 0x50100000), PLL_USB and the clock it needs, as strict as the chip.
//
// rp2040js's controller model starts a transfer the moment a buffer control
// word gets AVAILABLE, whether a host asks or not, and does not act on STALL,
// EP_STALL_ARM, PIDs, ADDR_ENDP, PULLUP_EN or the endpoint control words; it
// has the USB_PWR bits swapped and its PLLs lock at once. Here instead:
//
// - The device is on the bus only while the controller is out of reset and
//   enabled in device mode, USB_MUXING routes it to the PHY, USB_PWR shows
//   VBUS (bits 2 and 3 as the datasheet places them), SIE_CTRL.PULLUP_EN is
//   set, and clk_usb runs at 48 MHz +-0.25 % (CLK_USB_CTRL ENABLE, from
//   PLL_USB or PLL_SYS; the boot ROM's USB drive runs it from PLL_SYS). PLL_USB locks 20 us after its VCO is powered with
//   REFDIV >= 1, FBDIV 16..320 and a VCO of 750..1600 MHz; never otherwise.
// - A host (lib/usb_host.js) sends tokens: setup(), inToken(), outToken().
//   The controller answers at the address in ADDR_ENDP only; an endpoint
//   other than 0 only while its control word has ENABLE; a buffer only
//   while its word has AVAILABLE (else NAK), STALL only with the STALL bit
//   (EP0: and its EP_STALL_ARM bit); a SETUP is always taken, clears
//   EP_STALL_ARM and sets SIE_STATUS.SETUP_REC. IN data carries the PID of
//   the buffer word; an OUT packet whose PID differs from the word's is a
//   firmware fault (the host model never repeats a packet).
// - BUFF_STATUS is raised for EP0 only with SIE_CTRL.EP0_INT_1BUF and for
//   the others only with INTERRUPT_PER_BUFF. EP_ABORT makes the endpoint
//   answer NAK; EP_ABORT_DONE is set at once (a transaction here is atomic).
// - Faults of the firmware stop the run with an Error: AVAILABLE written
//   together with a change of the word's other bits, or less than
//   ceil(clk_sys / clk_usb) cycles after it, while clk_sys is the faster
//   clock (the datasheet's order); IN
//   armed without FULL; a buffer outside 0x180..0xFFF or not 64-aligned;
//   host mode (not modelled); registers touched while the block is in reset.
//   An alias write to a write-1-to-clear register clears the bits it names.
// - Bus reset, suspend (3 ms after the last bus activity) and resume set
//   SIE_STATUS.BUS_RESET, SUSPENDED, RESUME and their interrupts.
//
// Not modelled: double buffering (such an endpoint answers NAK, noted in
// `warnungen`), isochronous endpoints, host mode, SOF frame numbers (SOF_RD
// reads 0), the E5 erratum, the PHY registers.

const REG = {
  ADDR_ENDP: 0x00,
  MAIN_CTRL: 0x40,
  SOF_RD: 0x48,
  SIE_CTRL: 0x4c,
  SIE_STATUS: 0x50,
  BUFF_STATUS: 0x58,
  BUFF_CPU_SHOULD_HANDLE: 0x5c,
  EP_ABORT: 0x60,
  EP_ABORT_DONE: 0x64,
  EP_STALL_ARM: 0x68,
  NAK_POLL: 0x6c,
  EP_STATUS_STALL_NAK: 0x70,
  USB_MUXING: 0x74,
  USB_PWR: 0x78,
  INTR: 0x8c,
  INTE: 0x90,
  INTF: 0x94,
  INTS: 0x98,
};
const SIE = {
  SUSPENDED: 1 << 4,
  RESUME: 1 << 11,
  CONNECTED: 1 << 16,
  SETUP_REC: 1 << 17,
  BUS_RESET: 1 << 19,
  RX_OVERFLOW: 1 << 26,
};
const SIE_W1C = 0xff0f0c10 | SIE.RESUME;
// START_TRANS .. STOP_TRANS, PREAMBLE_EN, SOF_SYNC .. VBUS_EN, RESET_BUS, PULLDOWN_EN
const SIE_CTRL_HOST = 0x1f | (1 << 6) | 0xf00 | (1 << 13) | (1 << 15);
const INT = {
  BUFF_STATUS: 1 << 4,
  BUS_RESET: 1 << 12,
  DEV_CONN_DIS: 1 << 13,
  DEV_SUSPEND: 1 << 14,
  DEV_RESUME_FROM_HOST: 1 << 15,
  SETUP_REQ: 1 << 16,
  ABORT_DONE: 1 << 18,
  ERROR_RX_OVERFLOW: 1 << 7,
};
const PUF = { LEN: 0x3ff, AVAILABLE: 1 << 10, STALL: 1 << 11, PID: 1 << 13, FULL: 1 << 15 };
const EPC = { ENABLE: 1 << 31, DOUBLE: 1 << 30, PER_BUFF: 1 << 29 };
const USBCTRL_IRQ = 5;
const RESET_USBCTRL = 1 << 24;
const RESET_PLL_USB = 1 << 13;
const CLK_USB = 48e6;
const PLL_LOCK_US = 20;

// PLL_USB with a lock that takes time and a VCO range that is checked.
class PllUsbModel {
  constructor(board) {
    this.b = board;
    this.reset();
  }
  reset() {
    this.cs = 1;
    this.pwr = 0x2d;
    this.fbdiv = 0;
    this.prim = 0x77000;
    this.lockAt = Infinity;
    this._vco = null;
  }
  get _ref() {
    return this.b.mcu.xoscFreq / (this.cs & 0x3f || NaN);
  }
  _vcoOk() {
    const vco = this._ref * this.fbdiv;
    return (this.cs & 0x3f) >= 1 && this.fbdiv >= 16 && this.fbdiv <= 320 && vco >= 750e6 && vco <= 1600e6;
  }
  // the VCO (re)starts when it is powered or its reference or feedback
  // divider changes; the post dividers do not touch the lock
  _neu() {
    const an = (this.pwr & 0x21) === 0 && this._vcoOk();
    const vco = an ? `${this.cs & 0x3f},${this.fbdiv}` : null;
    if (vco === this._vco) return;
    this._vco = vco;
    this.lockAt = an ? this.b.timeNs + PLL_LOCK_US * 1000 : Infinity;
    if (an && this.beiSperre) this.b.after(Math.ceil(PLL_LOCK_US * 1e-6 * this.b.clkSys) + 1, this.beiSperre);
  }
  get locked() {
    return this.b.timeNs >= this.lockAt;
  }
  // output in Hz: 0 unless locked with the post dividers powered
  get frequency() {
    if (!this.locked || (this.pwr & 0x08) !== 0) return 0;
    const p1 = (this.prim >> 16) & 7;
    const p2 = (this.prim >> 12) & 7;
    if (!p1 || !p2) return 0;
    return (this._ref * this.fbdiv) / (p1 * p2);
  }
  readUint32(offset) {
    switch (offset) {
      case 0x0:
        return (this.cs | (this.locked ? 0x80000000 : 0)) >>> 0;
      case 0x4:
        return this.pwr;
      case 0x8:
        return this.fbdiv;
      case 0xc:
        return this.prim;
    }
    return 0;
  }
  writeUint32Atomic(offset, value, atomicType) {
    const alt = this.readUint32(offset) & ~0x80000000;
    const v = atomicType === 2 ? alt | value : atomicType === 3 ? alt & ~value : atomicType === 1 ? alt ^ value : value;
    this.writeUint32(offset, v >>> 0);
  }
  writeUint32(offset, value) {
    if (this.b.mcu.readUint32(0x4000c000) & RESET_PLL_USB) throw new Error('PLL_USB written while held in reset');
    switch (offset) {
      case 0x0:
        this.cs = value & 0x13f;
        this._neu();
        break;
      case 0x4:
        this.pwr = value & 0x2d;
        this._neu();
        break;
      case 0x8:
        this.fbdiv = value & 0xfff;
        this._neu();
        break;
      case 0xc:
        this.prim = value & 0x77000;
        break;
    }
  }
}

class UsbControllerModel {
  constructor(board) {
    this.b = board;
    this.mcu = board.mcu;
    this.pll = new PllUsbModel(board);
    this.host = null; // the attached host model, if any
    this.reset();
  }

  reset() {
    this.addr = 0;
    this.mainCtrl = 0;
    this.sieCtrl = 0;
    this.sieStatus = 0;
    this.buffStatus = 0;
    this.epAbort = 0;
    this.epAbortDone = 0;
    this.stallArm = 0;
    this.muxing = 0;
    this.pwr = 0;
    this.inte = 0;
    this.intf = 0;
    this._irq = false;
    this._ruheTimer = null;
    // per buffer control word offset: the value before the last write and
    // the cycle of the last write that changed bits other than AVAILABLE
    this._geaendert = new Map();
    this.mcu.usbDPRAM.fill(0);
    this._warVerbunden = false;
    this.warnungen = [];
  }

  // ---- state the host sees ----

  // clk_usb from CLK_USB_CTRL: ENABLE and AUXSRC (0 PLL_USB, 1 PLL_SYS, 3
  // XOSC; the ring oscillator and GPIN are never 48 MHz +-0.25 % here)
  get clkUsb() {
    const ctrl = this.mcu.readUint32(0x40008054);
    if (!(ctrl & (1 << 11))) return 0;
    switch ((ctrl >> 5) & 7) {
      case 0:
        return this.pll.frequency;
      case 1:
        return this.mcu.pllSys.frequency;
      case 3:
        return this.mcu.xoscFreq;
      default:
        return 0;
    }
  }
  get _ausReset() {
    return (this.mcu.readUint32(0x4000c000) & RESET_USBCTRL) === 0;
  }
  // Is the pull-up on a running device, seen by a host?
  get verbunden() {
    return (
      this._ausReset &&
      (this.mainCtrl & 3) === 1 &&
      (this.muxing & 1) === 1 &&
      (this.pwr & 0xc) === 0xc &&
      (this.sieCtrl & (1 << 16)) !== 0 &&
      Math.abs(this.clkUsb - CLK_USB) <= CLK_USB * 0.0025
    );
  }
  _verbindungPruefen() {
    const v = this.verbunden;
    if (v !== this._warVerbunden) {
      this._warVerbunden = v;
      if (this.host) this.host._verbindung(v);
    }
  }

  // ---- interrupt ----

  get intr() {
    let r = 0;
    if (this.buffStatus) r |= INT.BUFF_STATUS;
    if (this.sieStatus & SIE.BUS_RESET) r |= INT.BUS_RESET;
    if (this.sieStatus & SIE.CONNECTED) r |= INT.DEV_CONN_DIS;
    if (this.sieStatus & SIE.SUSPENDED) r |= INT.DEV_SUSPEND;
    if (this.sieStatus & SIE.RESUME) r |= INT.DEV_RESUME_FROM_HOST;
    if (this.sieStatus & SIE.SETUP_REC) r |= INT.SETUP_REQ;
    if (this.sieStatus & SIE.RX_OVERFLOW) r |= INT.ERROR_RX_OVERFLOW;
    if (this.epAbortDone) r |= INT.ABORT_DONE;
    return r;
  }
  get ints() {
    return ((this.intr & this.inte) | this.intf) >>> 0;
  }
  // rp2040js clears a pending interrupt when its line goes low, which would
  // also drop a pending bit set by software (NVIC ISPR): only changes go on.
  _irqPruefen() {
    const an = this.ints !== 0;
    if (an !== this._irq) {
      this._irq = an;
      this.mcu.setInterrupt(USBCTRL_IRQ, an);
    }
  }

  // ---- registers ----

  _pruefeReset(was) {
    if (!this._ausReset) throw new Error(`USB: ${was} while USBCTRL is held in reset`);
  }
  readUint32(offset) {
    this._pruefeReset(`register 0x${offset.toString(16)} read`);
    switch (offset) {
      case REG.ADDR_ENDP:
        return this.addr;
      case REG.MAIN_CTRL:
        return this.mainCtrl;
      case REG.SOF_RD:
        return 0;
      case REG.SIE_CTRL:
        return this.sieCtrl;
      case REG.SIE_STATUS:
        return (this.sieStatus | (this.verbunden ? 1 : 0) | (this.verbunden ? 1 << 2 : 0)) >>> 0;
      case REG.BUFF_STATUS:
        return this.buffStatus >>> 0;
      case REG.BUFF_CPU_SHOULD_HANDLE:
        return 0;
      case REG.EP_ABORT:
        return this.epAbort >>> 0;
      case REG.EP_ABORT_DONE:
        return this.epAbortDone >>> 0;
      case REG.EP_STALL_ARM:
        return this.stallArm;
      case REG.NAK_POLL:
        return 0x00100010;
      case REG.EP_STATUS_STALL_NAK:
        return 0;
      case REG.USB_MUXING:
        return this.muxing;
      case REG.USB_PWR:
        return this.pwr;
      case REG.INTR:
        return this.intr >>> 0;
      case REG.INTE:
        return this.inte;
      case REG.INTF:
        return this.intf;
      case REG.INTS:
        return this.ints;
    }
    return 0;
  }
  writeUint32Atomic(offset, value, atomicType) {
    // Write-1-to-clear registers: an alias write clears the bits it names
    // (the boot ROM clears BUFF_STATUS by the CLR alias with all ones)
    if ([REG.SIE_STATUS, REG.BUFF_STATUS, REG.EP_ABORT_DONE].includes(offset)) {
      this.writeUint32(offset, value);
      return;
    }
    const alt = this.readUint32(offset);
    const v = atomicType === 2 ? alt | value : atomicType === 3 ? alt & ~value : atomicType === 1 ? alt ^ value : value;
    this.writeUint32(offset, v >>> 0);
  }
  writeUint32(offset, value) {
    this._pruefeReset(`register 0x${offset.toString(16)} written`);
    value >>>= 0;
    switch (offset) {
      case REG.ADDR_ENDP:
        this.addr = value & 0x7f;
        break;
      case REG.MAIN_CTRL:
        if (value & 2) throw new Error('USB: host mode is not modelled');
        this.mainCtrl = value & 0x80000003;
        break;
      case REG.SIE_CTRL:
        if (value & SIE_CTRL_HOST) throw new Error(`USB: SIE_CTRL 0x${value.toString(16)}: host-only bits`);
        if (value & (1 << 30)) throw new Error('USB: EP0 double buffering is not modelled');
        this.sieCtrl = value;
        break;
      case REG.SIE_STATUS:
        this.sieStatus &= ~(value & SIE_W1C);
        break;
      case REG.BUFF_STATUS:
        this.buffStatus = (this.buffStatus & ~value) >>> 0;
        break;
      case REG.EP_ABORT:
        this.epAbortDone = (this.epAbortDone | (value & ~this.epAbort)) >>> 0;
        this.epAbort = value;
        break;
      case REG.EP_ABORT_DONE:
        this.epAbortDone = (this.epAbortDone & ~value) >>> 0;
        break;
      case REG.EP_STALL_ARM:
        this.stallArm = value & 3;
        if (this.host) {
          this.host._bereit(0, false);
          this.host._bereit(0, true);
        }
        break;
      case REG.USB_MUXING:
        this.muxing = value & 0xf;
        break;
      case REG.USB_PWR:
        this.pwr = value & 0x3f;
        break;
      case REG.INTE:
        this.inte = value & 0xfffff;
        break;
      case REG.INTF:
        this.intf = value & 0xfffff;
        break;
      default:
        break;
    }
    this._irqPruefen();
    this._verbindungPruefen();
  }

  // rp2040js calls this after every word written to the DPRAM.
  DPRAMUpdated(offset, value) {
    this._pruefeReset(`DPRAM 0x${offset.toString(16)} written`);
    if (offset < 0x80 || offset >= 0x100) return;
    const info = this._geaendert.get(offset) || { wert: 0, zyklus: -Infinity };
    const ohne = value & ~PUF.AVAILABLE & ~(PUF.AVAILABLE << 16);
    const altOhne = info.wert & ~PUF.AVAILABLE & ~(PUF.AVAILABLE << 16);
    const jetzt = this.b.cycles;
    if (value & PUF.AVAILABLE && !(info.wert & PUF.AVAILABLE)) {
      // only a processor faster than clk_usb can get ahead of the controller
      // (the boot ROM, at 48 MHz, writes the word in one go)
      const noetig = this.b.clkSys > CLK_USB * 1.0025 ? Math.ceil(this.b.clkSys / CLK_USB) : 0;
      if (noetig > 0 && ohne !== altOhne)
        throw new Error(
          `USB: buffer control 0x${offset.toString(16)} got AVAILABLE with other bits changed in the same write (0x${info.wert.toString(16)} -> 0x${value.toString(16)})`,
        );
      if (jetzt - info.zyklus < noetig)
        throw new Error(
          `USB: buffer control 0x${offset.toString(16)}: AVAILABLE ${jetzt - info.zyklus} cycles after the other bits, ${noetig} needed at this clk_sys`,
        );
      const ep = (offset - 0x80) >> 3;
      const out = (offset & 4) !== 0;
      if (!out && !(value & PUF.FULL)) throw new Error(`USB: EP${ep} IN armed without FULL`);
      if (ep !== 0) {
        const ctrl = this._epCtrl(ep, out);
        const a = ctrl & 0xffff;
        if (ctrl & EPC.DOUBLE) {
          // not modelled: such an endpoint answers NAK (the boot ROM's drive uses them)
          if (!this.warnungen.includes(`EP${ep} double-buffered`)) this.warnungen.push(`EP${ep} double-buffered`);
          this._geaendert.set(offset, { wert: value >>> 0, zyklus: jetzt });
          return;
        }
        if (a < 0x180 || a > 0xfc0 || (a & 0x3f) !== 0)
          throw new Error(`USB: EP${ep} ${out ? 'OUT' : 'IN'} buffer at 0x${a.toString(16)}`);
      }
      if ((value & PUF.LEN) > 64) throw new Error(`USB: EP${ep} buffer length ${value & PUF.LEN} > 64`);
    }
    if (ohne !== altOhne) this._geaendert.set(offset, { wert: value >>> 0, zyklus: jetzt });
    else this._geaendert.set(offset, { wert: value >>> 0, zyklus: info.zyklus });
    // a host waiting on NAK polls again: it finds the data or the STALL
    if (value & (PUF.AVAILABLE | PUF.STALL) && this.host) this.host._bereit((offset - 0x80) >> 3, (offset & 4) !== 0);
  }

  _dp() {
    return this.mcu.usbDPRAMView;
  }
  _epCtrl(ep, out) {
    return this._dp().getUint32(8 * ep + (out ? 4 : 0), true) >>> 0;
  }
  _pufAdresse(ep, out) {
    return 0x80 + 8 * ep + (out ? 4 : 0);
  }
  _pufWort(ep, out) {
    return this._dp().getUint32(this._pufAdresse(ep, out), true) >>> 0;
  }
  _pufSetzen(ep, out, v) {
    const o = this._pufAdresse(ep, out);
    this._dp().setUint32(o, v >>> 0, true);
    const info = this._geaendert.get(o);
    if (info) info.wert = v >>> 0; // the controller's own change is no CPU write
  }
  _datenAdresse(ep, out) {
    return ep === 0 ? 0x100 : this._epCtrl(ep, out) & 0xffc0;
  }
  _fertig(ep, out) {
    const bit = 1 << (2 * ep + (out ? 1 : 0));
    const melden = ep === 0 ? (this.sieCtrl & (1 << 29)) !== 0 : (this._epCtrl(ep, out) & EPC.PER_BUFF) !== 0;
    if (melden) this.buffStatus = (this.buffStatus | bit) >>> 0;
    this._irqPruefen();
  }

  // ---- the bus, driven by the host model ----

  _aktivitaet() {
    if (this._ruheTimer) {
      this._ruheTimer.cancel();
      this._ruheTimer = null;
    }
  }
  // No bus activity from now on (host suspended, cable out): the device
  // suspends after 3 ms of idle bus.
  busRuht() {
    this._aktivitaet();
    this._ruheTimer = this.b.after(Math.ceil(3e-3 * this.b.clkSys), () => {
      this._ruheTimer = null;
      if (!this.verbunden) return;
      this.sieStatus |= SIE.SUSPENDED;
      this._irqPruefen();
    });
  }
  resume() {
    this._aktivitaet();
    if (!this.verbunden) return;
    this.sieStatus |= SIE.RESUME;
    this._irqPruefen();
  }
  busReset() {
    this._aktivitaet();
    if (!this.verbunden) return;
    this.sieStatus |= SIE.BUS_RESET;
    this._irqPruefen();
  }
  _angesprochen(addr, ep, out) {
    if (!this.verbunden || addr !== this.addr) return false;
    if (ep === 0) return true;
    const c = this._epCtrl(ep, out);
    return (c & EPC.ENABLE) !== 0;
  }
  _doppelt(ep, out) {
    return ep !== 0 && (this._epCtrl(ep, out) & EPC.DOUBLE) !== 0;
  }
  // -> 'ack' | 'timeout'
  setup(addr, bytes) {
    this._aktivitaet();
    if (!this._angesprochen(addr, 0, true)) return 'timeout';
    if (bytes.length !== 8) throw new Error('host: SETUP data must be 8 bytes');
    this.mcu.usbDPRAM.set(bytes, 0);
    this.stallArm = 0;
    this.sieStatus |= SIE.SETUP_REC;
    this._irqPruefen();
    return 'ack';
  }
  // -> { status: 'ack', data, pid } | { status: 'nak' | 'stall' | 'timeout' }
  inToken(addr, ep) {
    this._aktivitaet();
    if (!this._angesprochen(addr, ep, false)) return { status: 'timeout' };
    if (this.epAbort & (1 << (2 * ep)) || this._doppelt(ep, false)) return { status: 'nak' };
    const w = this._pufWort(ep, false);
    if (w & PUF.STALL && (ep !== 0 || this.stallArm & 1)) return { status: 'stall' };
    if (!(w & PUF.AVAILABLE)) return { status: 'nak' };
    const n = w & PUF.LEN;
    const a = this._datenAdresse(ep, false);
    const data = Buffer.from(this.mcu.usbDPRAM.subarray(a, a + n));
    this._pufSetzen(ep, false, w & ~PUF.AVAILABLE & ~PUF.FULL);
    this._fertig(ep, false);
    return { status: 'ack', data, pid: (w & PUF.PID) !== 0 ? 1 : 0 };
  }
  // -> 'ack' | 'nak' | 'stall' | 'timeout'
  outToken(addr, ep, data, pid) {
    this._aktivitaet();
    if (!this._angesprochen(addr, ep, true)) return 'timeout';
    if (this.epAbort & (1 << (2 * ep + 1)) || this._doppelt(ep, true)) return 'nak';
    const w = this._pufWort(ep, true);
    if (w & PUF.STALL && (ep !== 0 || this.stallArm & 2)) return 'stall';
    if (!(w & PUF.AVAILABLE)) return 'nak';
    if (((w & PUF.PID) !== 0 ? 1 : 0) !== pid)
      throw new Error(`USB: EP${ep} OUT armed for DATA${(w & PUF.PID) !== 0 ? 1 : 0}, the host sent DATA${pid}`);
    if (data.length > (w & PUF.LEN)) {
      this.sieStatus |= SIE.RX_OVERFLOW;
      this._irqPruefen();
      return 'timeout';
    }
    const a = this._datenAdresse(ep, true);
    this.mcu.usbDPRAM.set(data, a);
    this._pufSetzen(ep, true, ((w & ~PUF.AVAILABLE & ~PUF.LEN) | PUF.FULL | data.length) >>> 0);
    this._fertig(ep, true);
    return 'ack';
  }
}

// Installs the models on the board: the controller in place of rp2040js's
// (registers and DPRAM), PLL_USB in place of its always-locked PLL.
function usbEinbauen(board) {
  const usb = new UsbControllerModel(board);
  board.mcu.usbCtrl = usb;
  board.mcu.pllUsb = usb.pll;
  board.setPeripheral(0x50110, usb);
  board.setPeripheral(0x4002c, usb.pll);
  // clk_usb and the PLL's lock change the connection without a USB register write
  usb.pll.beiSperre = () => usb._verbindungPruefen();
  board.addAccessHook(0x40008054, 0x40008058, (a, schreiben) => {
    if (schreiben) board.after(1, () => usb._verbindungPruefen());
  });
  // The NVIC clears an interrupt's pending state when its handler is
  // entered; rp2040js keeps a hardware interrupt pending until its line goes
  // low, so a pending bit set by software (NVIC ISPR) while the line is low
  // would enter the handler again and again. Here it is cleared at entry.
  const core = board.mcu.core;
  const eintritt = core.exceptionEntry.bind(core);
  core.exceptionEntry = (n) => {
    eintritt(n);
    if (n === 16 + USBCTRL_IRQ && !usb._irq) core.pendingInterrupts &= ~(1 << USBCTRL_IRQ);
  };
  // a chip restart takes the pull-up away: the host sees the device go
  board.onRestart(() => {
    const war = usb._warVerbunden;
    usb.reset();
    usb.pll.reset();
    usb._warVerbunden = war;
    usb._verbindungPruefen();
  });
  return usb;
}

module.exports = { UsbControllerModel, PllUsbModel, usbEinbauen };
