'use strict';
// Watchdog (0x40058000) in place of the rp2040js one, and the chip restart it
// causes.
//
// Counter: LOAD sets it (24 bits); while CTRL.ENABLE and TICK.ENABLE are set it
// drops by two per tick (erratum RP2040-E1), a tick being one microsecond of
// device time, as for the timer (TICK.CYCLES is recorded, not applied). When it
// reaches 0, or when CTRL.TRIGGER is written, the watchdog fires: REASON shows
// TIMER or FORCE, and the domains selected in PSM.WDSEL are reset. With WDSEL
// at its reset value 0 nothing is reset and the firmware runs on; with every
// domain but the oscillators (0x1FFFC) the chip restarts as after power-on
// (chipNeustart below); any other choice throws, as it is not modelled. A
// restart also throws unless the board was made with allowWatchdogReset: so
// every scenario that does not ask for one shows that none happened.
// After firing the counter stays at 0 with ENABLE clear (assumed; the firmware
// loads and enables it again after every start, so nothing depends on it).
//
// Kept across the restart, as on the chip: SCRATCH0-7, REASON, TICK, the PSM
// registers, the crystal oscillator, SRAM contents, and everything outside
// the chip (flash array, display, signal source, straps, wires).
const { BasePeripheral } = require('rp2040js');
const { bootBlockValid } = require('./crc');
const { romStart } = require('./bootrom');

const CTRL = 0x00;
const LOAD = 0x04;
const REASON = 0x08;
const SCRATCH0 = 0x0c;
const TICK = 0x2c;
const CTRL_TRIGGER = 1 << 31;
const CTRL_ENABLE = 1 << 30;
const CTRL_PAUSE = 7 << 24;
const TICK_ENABLE = 1 << 9;
const TICK_RUNNING = 1 << 10;
const REASON_TIMER = 1;
const REASON_FORCE = 2;
const PSM_WDSEL = 0x40010008;
const WDSEL_ALLES = 0x1fffc; // every domain except ROSC and XOSC
const PROC0 = 1 << 15;
const EPS_US = 1e-4;

class WatchdogModel extends BasePeripheral {
  constructor(board) {
    super(board.mcu, 'WATCHDOG');
    this.board = board;
    this.clock = board.mcu.clock;
    this.ctrl = CTRL_PAUSE; // PAUSE_DBG0/DBG1/JTAG set, disabled
    this.count = 0; // counter at tick `since`
    this.since = 0;
    this.reason = 0;
    this.scratch = new Uint32Array(8);
    this.tick = 0x200;
    this.loads = 0; // LOAD writes
    this.fired = []; // { cycle, ns, reason, wdsel }
    this.restarts = 0; // chip restarts done
    this._listeners = [];
    this._alarm = this.clock.createAlarm(() => this._expire());
    board.timer.tickValue = undefined; // the timer model reports TICK writes
  }

  _tickNow() {
    return Math.floor(this.clock.nanos / 1000 + EPS_US);
  }
  get running() {
    return (this.ctrl & CTRL_ENABLE) !== 0 && (this.tick & TICK_ENABLE) !== 0;
  }
  // Current counter value (CTRL.TIME).
  get time() {
    if (!this.running) return this.count;
    return Math.max(0, this.count - 2 * (this._tickNow() - this.since));
  }
  // Microseconds of device time left before it fires (Infinity while stopped).
  get leftUs() {
    return this.running ? Math.ceil(this.time / 2) : Infinity;
  }
  onFire(fn) {
    this._listeners.push(fn);
  }

  _freeze() {
    this.count = this.time;
    this.since = this._tickNow();
  }
  _plan() {
    this._alarm.cancel();
    if (!this.running) return;
    const ticks = Math.ceil(this.count / 2);
    const fireNs = (this.since + ticks) * 1000 - 1e-3;
    this._alarm.schedule(Math.max(0, fireNs - this.clock.nanos));
  }
  _expire() {
    if (!this.running || this.time > 0) return this._plan();
    this._fire(REASON_TIMER);
  }

  // The reset itself runs at the next instruction boundary.
  _fire(reason) {
    this._alarm.cancel();
    this.count = 0;
    this.since = this._tickNow();
    this.ctrl &= ~CTRL_ENABLE;
    this.reason = reason;
    const b = this.board;
    const wdsel = b.mcu.readUint32(PSM_WDSEL) >>> 0;
    const entry = { cycle: b.cycles, ns: b.timeNs, reason: reason === REASON_TIMER ? 'timer' : 'force', wdsel };
    this.fired.push(entry);
    for (const fn of this._listeners.slice()) fn(entry);
    if (wdsel === 0) return;
    if (wdsel !== WDSEL_ALLES || !(wdsel & PROC0)) {
      throw new Error(`watchdog: PSM.WDSEL 0x${wdsel.toString(16)} resets part of the chip, not modelled`);
    }
    // A scenario that does not expect a restart fails at once.
    if (!b.allowWatchdogReset) {
      throw new Error(`watchdog reset (${entry.reason}) at ${(entry.ns / 1e9).toFixed(6)} s of device time, pc 0x${b.pc.toString(16)}`);
    }
    b.schedule(b.cycles, () => {
      this.restarts++;
      chipNeustart(b);
    });
  }

  readUint32(offset) {
    switch (offset) {
      case CTRL:
        return ((this.ctrl & ~CTRL_TRIGGER) | (this.time & 0xffffff)) >>> 0;
      case REASON:
        return this.reason;
      case TICK:
        return (this.tick & 0x3ff) | (this.tick & TICK_ENABLE ? TICK_RUNNING : 0);
    }
    if (offset >= SCRATCH0 && offset < SCRATCH0 + 32) return this.scratch[(offset - SCRATCH0) >> 2];
    return 0;
  }

  writeUint32(offset, value) {
    value >>>= 0;
    switch (offset) {
      case CTRL:
        this._freeze();
        this.ctrl = value & (CTRL_ENABLE | CTRL_PAUSE);
        this._plan();
        if (value & CTRL_TRIGGER) this._fire(REASON_FORCE);
        return;
      case LOAD:
        this.loads++;
        this.count = value & 0xffffff;
        this.since = this._tickNow();
        this._plan();
        return;
      case TICK:
        this._freeze();
        this.tick = value & 0x3ff;
        this.board.timer.tickValue = value;
        this.board.timer.tickWrites++;
        this._plan();
        return;
    }
    if (offset >= SCRATCH0 && offset < SCRATCH0 + 32) this.scratch[(offset - SCRATCH0) >> 2] = value;
  }
}

// ---- the chip restart ------------------------------------------------------------

const w = (b, addr, v) => b.mcu.writeUint32(addr >>> 0, v >>> 0);

// Every domain but the oscillators back to its reset state, then the boot ROM
// path as at power-on: the boot block from flash, entered with SP at the top
// of SRAM. Register writes go through the models (PIO lock-step, pins, UART),
// so each of them sees the block go back to reset as a change.
function chipNeustart(b) {
  const { mcu } = b;
  const core = mcu.core;

  // processor and NVIC
  core.registers.fill(0);
  core.bankedSP = 0;
  core.N = core.Z = core.C = core.V = false;
  core.PM = false;
  core.SPSEL = 0;
  core.nPRIV = false;
  core.currentMode = 0;
  core.IPSR = 0;
  core.interruptNMIMask = 0;
  core.pendingNMI = core.pendingPendSV = core.pendingSVCall = core.pendingSystick = false;
  core.enabledInterrupts = 0;
  core.pendingInterrupts = 0;
  core.interruptPriorities = [0xffffffff, 0, 0, 0];
  core.VTOR = 0;
  core.SHPR2 = 0;
  core.SHPR3 = 0;
  core.waiting = false;
  core.eventRegistered = false;
  mcu.ppb.reset();

  // clocks back on the ring oscillator, PLL held in reset with its reset values
  w(b, 0x40008030, 0); // CLK_REF_CTRL: ROSC
  w(b, 0x4000803c, 0); // CLK_SYS_CTRL: clk_ref
  w(b, 0x40008048, 0); // CLK_PERI_CTRL
  w(b, 0x40008060, 0); // CLK_ADC_CTRL
  w(b, 0x40028000, 1); // PLL_SYS CS
  w(b, 0x40028004, 0x2d); // PWR
  w(b, 0x40028008, 0); // FBDIV_INT
  w(b, 0x4002800c, 0x77000); // PRIM
  w(b, 0x4000c000, 0x1ffffff); // RESETS: every block held again

  // peripherals the firmware uses
  w(b, 0x50000444, 0xfff); // DMA CHAN_ABORT
  for (let ch = 0; ch < 12; ch++) {
    const base = 0x50000000 + 0x40 * ch;
    w(b, base + 0x10, 0); // AL1_CTRL: disabled, no trigger
    w(b, base + 0x00, 0);
    w(b, base + 0x04, 0);
    w(b, base + 0x08, 0);
  }
  w(b, 0x50000404, 0); // INTE0
  w(b, 0x50000414, 0); // INTE1
  w(b, 0x5000040c, 0xffff); // INTS0: clear raw flags
  w(b, 0x50200000, 0); // PIO0 CTRL: every machine stopped
  w(b, 0x50200000, 0xff0); // SM_RESTART, CLKDIV_RESTART
  for (let sm = 0; sm < 4; sm++) {
    const base = 0x502000c8 + 0x18 * sm;
    w(b, base + 0x00, 0x10000); // CLKDIV
    w(b, base + 0x04, 0x1f000); // EXECCTRL
    w(b, base + 0x08, 0xc0000); // SHIFTCTRL: FIFOs unjoined
    w(b, base + 0x10, 0); // INSTR: jmp 0
    const m = mcu.pio[0].machines[sm];
    m.rxFIFO.reset();
    m.txFIFO.reset();
    m.x = m.y = 0;
    if (m.updateDMARx) m.updateDMARx();
    if (m.updateDMATx) m.updateDMATx();
  }
  for (let i = 0; i < 32; i++) w(b, 0x50200048 + 4 * i, 0);
  w(b, 0x50200008, 0xffffffff); // FDEBUG
  w(b, 0x5020012c, 0); // INTE0
  mcu.pwm.reset();
  w(b, 0x500500a8, 0); // PWM INTE
  w(b, 0x500500a4, 0xff); // PWM INTR
  w(b, 0x40034030, 0x300); // UART0 CR
  w(b, 0x4003402c, 0); // LCR_H
  w(b, 0x40034024, 0); // IBRD
  w(b, 0x40034028, 0); // FBRD
  b.uart0.abbrechen();
  w(b, 0x4004c000, 0); // ADC CS
  w(b, 0xd0000020, 0); // SIO GPIO_OE
  w(b, 0xd0000010, 0); // GPIO_OUT
  for (let pin = 0; pin < 30; pin++) {
    w(b, 0x40014004 + 8 * pin, 0x1f); // GPIOn_CTRL: no function
    w(b, 0x4001c004 + 4 * pin, 0x56); // pad: IE, 4 mA, pull-down, Schmitt
  }

  // models of our own
  b.timer.resetBlock();
  b.vreg.regs[0x00] = 0xb1;
  // the genuine boot ROM from its reset vector (lib/bootrom.js): it finds the
  // flash chip as the restart left it
  if (b.romBoot) {
    romStart(b);
    for (const fn of b._restartListeners) fn();
    return;
  }

  // XIP as the boot ROM leaves it (serial 0x03 reads); the ROM also takes the
  // flash chip out of continuous-read mode
  b.flash.romZustand();
  // boot ROM stand-in: the boot block checked and entered as at power-on
  const block = b.flash.array.subarray(0, 256);
  if (!bootBlockValid(block)) {
    b.bootError = 'boot block checksum mismatch';
    b._halted = true;
    return;
  }
  mcu.sram.set(block, 0x20041f00 - 0x20000000);
  core.SP = 0x20042000;
  core.LR = 0;
  core.PC = 0x20041f00;
  for (const fn of b._restartListeners) fn();
}

module.exports = { WatchdogModel, chipNeustart, WDSEL_ALLES };
