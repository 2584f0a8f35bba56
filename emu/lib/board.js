'use strict';
// The emulated board: an rp2040js RP2040 driven by our own run loop (device time
// follows clk_sys), a boot ROM stand-in, and models of the parts rp2040js lacks
// or gets wrong (flash chip behind the SSI, pads and pin levels, timer, VREG).
// Further models (PIO stepping, UART, display, ADC) attach through the hooks here.
const fs = require('fs');
const { Leerlauf } = require('./leerlauf');
const { Poti } = require('./adc');
const { RP2040, ConsoleLogger, LogLevel } = require('rp2040js');
const { parseElf, flashImage, symbolAddress } = require('./elf');
const { bootBlockValid } = require('./crc');
const { EventQueue } = require('./events');
const { FlashModel, IoQspiModel, XipCtrlModel } = require('./flash');
const { TimerModel } = require('./timer');
const { WatchdogModel } = require('./watchdog');
const { VregModel } = require('./vreg');
const { Pins } = require('./pins');
const { Uart0Model } = require('./uart');
const { PwmRuhe } = require('./pwmruhe');
const { DmaSniffer } = require('./dma');
const { romEinbinden, romStart } = require('./bootrom');
const { usbEinbauen } = require('./usb');

const BOOT2_SRAM = 0x20041f00;
const BOOT_SP = 0x20042000;
const FLASH_BASE = 0x10000000;
const SRAM_BASE = 0x20000000;
const PERIPH_LO = 0x40000000;
const PERIPH_HI = 0x60000000;

class BootError extends Error {}

function isPeripheralSpace(a) {
  return (a >= PERIPH_LO && a < PERIPH_HI) || (a >= 0x18000000 && a < 0x18004000);
}

class Board {
  constructor(opts = {}) {
    const mcu = new RP2040();
    this.mcu = mcu;
    mcu.logger = new ConsoleLogger(LogLevel.Error, false);
    // The Cortex-M0+ takes a HardFault on an unaligned word read; rp2040js
    // only logs it and reads on. Stop the run there instead, so that a wild
    // pointer fails the scenario rather than passing on garbage.
    const melden = mcu.logger.error.bind(mcu.logger);
    mcu.logger.error = (name, text) => {
      if (/not 32 bit aligned/.test(text)) throw new Error(`${text} (pc ${mcu.core.PC.toString(16)})`);
      melden(name, text);
    };
    // PIO is stepped by a lock-step model of its own, never by the package's timer loop.
    for (const pio of mcu.pio) pio.run = () => {};

    this.straps = Object.assign({ 14: 'open', 15: 'open', 18: 'open' }, opts.straps || {});
    // The 10 MHz strap is fitted on boards with a 10 MHz crystal. xtalPpm puts
    // the crystal off its nominal frequency: clk_sys and the timer follow it,
    // device time (timeNs) and the signal sources stay true time.
    this.xtalPpm = opts.xtalPpm ?? 0;
    this.xtalNominal = opts.xtal ?? (this.straps[14] === 'low' ? 10e6 : 12e6);
    mcu.xoscFreq = this.xtalPpm ? this.xtalNominal * (1 + this.xtalPpm * 1e-6) : this.xtalNominal;

    this._loadImage(opts);

    // Run-loop state: device time = _t0 + (cycles - _c0) * _k ns, _k = 1e9 / clk_sys.
    mcu.updateClocks(); // clk_sys as the reset clock tree gives it (ring oscillator)
    this._t0 = 0;
    this._c0 = 0;
    this._k = 1e9 / mcu.clkSys;
    this._lim = 0;
    this._halted = true; // the core runs only after a successful boot()
    this.booted = false;
    this.bootError = null;
    this._events = new EventQueue();
    // skipIdle: jump over idle main-loop passes (lib/leerlauf.js); runCycles/runMs only
    this.leerlauf = opts.skipIdle ? new Leerlauf(this) : null;
    // RAM words that change without an event (time stamps of the fast capture
    // path) and the next cycle at which they, or the DMA registers, can change
    // (word or channel -> the model that knows when, via captureNext)
    this.volatileWords = new Map();
    this.volatileChannels = new Map(); // DMA channels whose registers do so
    this.captureNext = null; // (set of those models, or null for all; from cycle) -> next cycle of a change
    mcu.addClockListener((f) => this._clockChanged(f));

    this._hooks = [];
    this._hookLo = Infinity;
    this._hookHi = -Infinity;
    this._hooksInstalled = false;
    this._inHook = false;
    this._hookedBlocks = new Map(); // mcu.peripherals key -> model behind the hook front

    // Models replacing or adding peripherals.
    this.flash = new FlashModel(mcu, () => mcu.core.cycles, {
      status1: opts.flashStatus1,
      status2: opts.flashStatus2,
      busyPolls: opts.flashBusyPolls,
      uniqueId: opts.flashUniqueId,
      clkHz: () => mcu.clkSys,
    });
    mcu.peripherals[0x18000] = this.flash;
    this.ioQspi = new IoQspiModel(mcu, this.flash);
    mcu.peripherals[0x40018] = this.ioQspi;
    this.xipCtrl = new XipCtrlModel(mcu, this.flash, () => mcu.core.cycles);
    mcu.peripherals[0x14000] = this.xipCtrl;
    // the genuine boot ROM at 0 (lib/bootrom.js); romBoot: power-on runs it
    romEinbinden(this);
    this.romBoot = !!opts.romBoot;
    mcu.addClockListener(() => this.flash.clockChanged());
    this.timer = new TimerModel(mcu);
    if (this.xtalPpm) this.timer.rate = 1 + this.xtalPpm * 1e-6;
    mcu.peripherals[0x40054] = this.timer;
    this._restartListeners = [];
    this.allowWatchdogReset = !!opts.allowWatchdogReset; // otherwise a watchdog restart throws
    this.watchdog = new WatchdogModel(this);
    mcu.peripherals[0x40058] = this.watchdog;
    this.vreg = new VregModel(mcu);
    mcu.peripherals[0x40064] = this.vreg;
    // QSPI pads at their silicon reset values (SCLK, SD0..SD3, SS by register offset).
    const qspiReset = [0x56, 0x52, 0x52, 0x52, 0x52, 0x5a];
    for (let i = 0; i < 6; i++) mcu.qspi[i].padValue = qspiReset[i];
    this.pins = new Pins(this);
    this.sniffer = new DmaSniffer(mcu); // DMA sniffer (lib/dma.js)
    // PWM slices nobody watches computed at the next access (lib/pwmruhe.js); pwmRuhe: false for alarm by alarm
    this.pwmRuhe = opts.pwmRuhe === false ? null : new PwmRuhe(this);
    this.uart0 = new Uart0Model(this); // UART0 transmitter (lib/uart.js)
    this.usb = usbEinbauen(this); // USB controller and PLL_USB (lib/usb.js); a host attaches with lib/usb_host.js
    // trim potentiometer on GPIO26: opts.poti is the wiper (0..4095), or null/absent for none fitted
    this.poti = new Poti(this, opts.poti ?? null);
    for (const [pin, how] of Object.entries(this.straps)) {
      if (how === 'low') this.pins.drive(Number(pin), 0);
      else if (how === 'high') this.pins.drive(Number(pin), 1);
      else if (how !== 'open') throw new Error(`strap ${pin}: '${how}' is neither 'open' nor 'low'`);
    }
  }

  _loadImage(opts) {
    let elfBuf = null;
    if (opts.elf) elfBuf = Buffer.isBuffer(opts.elf) ? opts.elf : fs.readFileSync(opts.elf);
    this.elf = elfBuf ? parseElf(elfBuf) : null;
    let image;
    if (opts.image) image = Buffer.isBuffer(opts.image) ? opts.image : fs.readFileSync(opts.image);
    else if (this.elf) image = flashImage(this.elf, elfBuf);
    else throw new Error('Board needs an elf or an image');
    if (image.length > this.mcu.flash.length) throw new Error('image larger than the flash');
    this.image = image;
    this.mcu.flash.set(image);
  }

  // ---- boot ----

  // Boot ROM stand-in: accept the boot block only if its CRC matches, copy it to the
  // top of SRAM and enter it with LR = 0. Returns false (and the core stays stopped)
  // on a bad checksum; with { throwOnError: true } throws a BootError instead.
  boot(opts = {}) {
    if (this.booted) throw new Error('boot() called twice');
    const { mcu } = this;
    if (opts.rom ?? this.romBoot) return this._romBoot();
    const block = mcu.flash.subarray(0, 256);
    if (!bootBlockValid(block)) {
      this.bootError = 'boot block checksum mismatch';
      if (opts.throwOnError) throw new BootError(this.bootError);
      return false;
    }
    mcu.sram.set(block, BOOT2_SRAM - SRAM_BASE);
    const core = mcu.core;
    core.SP = BOOT_SP;
    core.LR = 0;
    core.PC = BOOT2_SRAM;
    core.cycles = 0; // cycles count from boot
    this._c0 = 0;
    this._t0 = mcu.clock.nanos;
    this._halted = false;
    this.booted = true;
    return true;
  }

  // Power-on through the real boot ROM: it checks the boot block and enters
  // it, or, with a bad check value, falls into its USB boot mode and never
  // leaves it (bootError is then set by the first run that sees it there).
  _romBoot() {
    const { mcu } = this;
    this.romBoot = true;
    romStart(this);
    mcu.core.cycles = 0;
    this._c0 = 0;
    this._t0 = mcu.clock.nanos;
    this._halted = false;
    this.booted = true;
    return true;
  }

  // Enters the boot block (already in SRAM, or copied there now) as a subroutine
  // returning to returnAddr. SP is left as it is unless opts.sp is given.
  callBoot2(returnAddr, opts = {}) {
    const { mcu } = this;
    mcu.sram.set(mcu.flash.subarray(0, 256), BOOT2_SRAM - SRAM_BASE);
    const core = mcu.core;
    if (opts.sp !== undefined) core.SP = opts.sp;
    core.LR = (returnAddr | 1) >>> 0;
    core.PC = BOOT2_SRAM;
    this._halted = false;
    this.booted = true;
  }

  // fn() runs after each chip restart by the watchdog, with the core about to
  // enter the boot block.
  onRestart(fn) {
    this._restartListeners.push(fn);
  }

  // ---- time ----

  get cycles() {
    return this.mcu.core.cycles;
  }
  get clkSys() {
    return this.mcu.clkSys;
  }
  get timeNs() {
    return this.nsAt(this.mcu.core.cycles);
  }
  get timeUs() {
    return this.timeNs / 1000;
  }
  // Address of the next instruction (rp2040js leaves the Thumb bit in PC after an
  // exception entry; it is removed here).
  get pc() {
    return (this.mcu.core.PC & ~1) >>> 0;
  }

  // Device time (ns) at cycle c of the present clock segment, and the cycle
  // (fractional) at which device time reaches ns at the present clock.
  nsAt(c) {
    return this._t0 + (c - this._c0) * this._k;
  }
  cycleAt(ns) {
    return this._c0 + (ns - this._t0) / this._k;
  }
  // Brings the peripherals' clock up to the core's cycle count (their alarms due
  // by then fire): after every change of core.cycles made outside rp2040js.
  syncClock() {
    this.clockTo(this.nsAt(this.mcu.core.cycles));
  }
  // The clock at device time ns, every alarm due by then fired in order (the
  // package's tick, with the target itself rather than a difference added,
  // so whether an alarm is due at a cycle does not depend on the steps taken
  // to get there). Ahead of the core only for idle skipping, which brings it
  // back with syncClock.
  clockTo(ns) {
    const clock = this.mcu.clock;
    let alarm = clock.nextAlarm;
    while (alarm && alarm.nanos <= ns) {
      clock.nextAlarm = alarm.next;
      clock.nanosCounter = alarm.nanos;
      alarm.callback();
      alarm = clock.nextAlarm;
    }
    clock.nanosCounter = ns;
  }
  // The cycle at which the present pass of the run loop stops (the run's end or
  // the next event); a model that jumps time must not jump past it.
  get runLimit() {
    return this._lim;
  }

  _clockChanged(f) {
    const now = this.mcu.core.cycles;
    this._t0 = this._t0 + (now - this._c0) * this._k;
    this._c0 = now;
    this._k = 1e9 / f;
    this._lim = 0; // leave the inner loop so cycle limits derived from time are redone
  }

  // Runs an event at the first instruction boundary at or after processor cycle
  // atCycle (exactly at it while the core sleeps). Returns a handle with cancel().
  schedule(atCycle, fn) {
    const ev = this._events.push(atCycle, fn);
    if (atCycle < this._lim) this._lim = atCycle;
    return { cancel: () => (ev.cancelled = true), at: atCycle };
  }
  after(cycles, fn) {
    return this.schedule(this.mcu.core.cycles + cycles, fn);
  }

  _fireDue() {
    const q = this._events;
    const now = this.mcu.core.cycles;
    while (q.size && q.next <= now) {
      const ev = q.pop();
      if (!ev.cancelled) ev.fn(now);
    }
  }

  runCycles(n) {
    this._run(this.mcu.core.cycles + n, Infinity, null, null);
    return this;
  }
  runNs(ns) {
    this._run(Infinity, this.timeNs + ns, null, null);
    return this;
  }
  runUs(us) {
    return this.runNs(us * 1000);
  }
  runMs(ms) {
    return this.runNs(ms * 1e6);
  }
  // Runs until pred() is true (checked after every instruction and event) or
  // maxCycles have passed. Returns whether pred became true.
  runUntil(pred, opts = {}) {
    if (pred()) return true;
    const max = opts.maxCycles ?? 1e8;
    return this._run(this.mcu.core.cycles + max, Infinity, pred, null);
  }
  // Runs until the next instruction to execute is at addr (a number or a symbol).
  runUntilPc(addr, opts = {}) {
    const a = this._addr(addr) | 1;
    if ((this.mcu.core.PC | 1) === a) return true;
    const max = opts.maxCycles ?? 1e8;
    return this._run(this.mcu.core.cycles + max, Infinity, null, a);
  }

  // The run loop. Stops at untilCycle or untilNs (instruction granularity), when
  // pred() holds, or when PC reaches pcStop. Returns true if stopped by pred/pcStop.
  _run(untilCycle, untilNs, pred, pcStop) {
    // pcStop: target address | 1 (a signed int32), or null
    const { mcu } = this;
    const core = mcu.core;
    const clock = mcu.clock;
    for (;;) {
      this._fireDue();
      if (pred && pred()) return true;
      const now = core.cycles;
      if (now >= untilCycle) return false;
      let lim = untilCycle;
      if (untilNs !== Infinity) {
        const t = this.timeNs;
        if (t >= untilNs - 1e-6) return false;
        lim = Math.min(lim, now + Math.max(1, Math.ceil((untilNs - t) / this._k - 1e-9)));
      }
      lim = Math.min(lim, this._events.next);
      this._lim = lim;
      if (this._halted) {
        this._idle();
        continue;
      }
      if (pred) {
        if (this._loopPred(pred)) return true;
      } else if (pcStop !== null) {
        if (this._loopPc(pcStop)) return true;
      } else if (this.leerlauf) {
        this._loopSkip();
      } else {
        this._loopPlain();
      }
    }
  }

  // The inner loops, kept small and separate so each stays fast.
  _loopPlain() {
    const { core, clock } = this.mcu;
    while (core.cycles < this._lim) {
      if (core.waiting) this._idle();
      else {
        core.executeInstruction();
        this.syncClock();
      }
    }
  }
  _loopSkip() {
    const { core, clock } = this.mcu;
    const ll = this.leerlauf;
    while (core.cycles < this._lim) {
      if (core.waiting) {
        this._idle();
      } else if (ll.countdown > 0 || core.IPSR !== 0) {
        // the countdown to the next attempt runs on across events
        if (ll.countdown <= 0) ll.countdown = 64;
        const div = ll.divPc;
        while (ll.countdown > 0 && core.cycles < this._lim) {
          ll.countdown--;
          if (core.registers[15] === div && ll.division(this._lim)) continue;
          core.executeInstruction();
          this.syncClock();
        }
      } else {
        ll.attempt(this._lim);
      }
    }
  }
  _loopPc(pcStop) {
    const { core, clock } = this.mcu;
    while (core.cycles < this._lim) {
      if (core.waiting) this._idle();
      else if (core.interruptsUpdated && core.checkForInterrupts()) {
        // Exception entry as a step of its own (rp2040js does it inside the next
        // instruction), so that a handler's first address can be stopped at.
        core.waiting = false;
      } else {
        core.executeInstruction();
        this.syncClock();
      }
      // exception entry leaves the Thumb bit in PC: compare without it
      if ((core.registers[15] | 1) === pcStop) {
        this._fireDue();
        return true;
      }
    }
    return false;
  }
  _loopPred(pred) {
    const { core, clock } = this.mcu;
    while (core.cycles < this._lim) {
      if (core.waiting) this._idle();
      else if (core.interruptsUpdated && core.checkForInterrupts()) core.waiting = false;
      else {
        core.executeInstruction();
        this.syncClock();
      }
      if (pred()) {
        this._fireDue();
        return true;
      }
    }
    return false;
  }

  // Core asleep (WFI/WFE) or not started: let time pass up to the limit or the next
  // clock alarm of a peripheral, whichever comes first.
  _idle() {
    const { core, clock } = this.mcu;
    let n = this._lim - core.cycles;
    const alarm = clock.nextAlarm;
    if (alarm) {
      const due = Math.ceil((alarm.nanos - clock.nanosCounter) / this._k - 1e-9);
      n = Math.min(n, Math.max(1, due));
    }
    if (n < 1) n = 1;
    core.cycles += n;
    this.syncClock();
  }

  // ---- access hooks ----

  // fn(addr, isWrite) runs before every access of any width to [start, end). In the
  // peripheral space (0x18000000 SSI, 0x40000000..0x5FFFFFFF) the atomic aliases
  // (+0x1000, +0x2000, +0x3000) count as the range, and the hook sits on the
  // peripheral itself: processor, DMA and b.read*/b.write* accesses all run it, at
  // no cost to other accesses. Elsewhere (SRAM, SIO, flash) it wraps the processor's
  // bus accesses (slower; DMA not seen). Replace a peripheral with setPeripheral()
  // so hooks already on its block stay in place. Returns a function that removes it.
  addAccessHook(start, end, fn) {
    const h = { start: start >>> 0, end: end >>> 0, fn };
    if (h.end <= h.start) throw new RangeError('empty hook range');
    this._hooks.push(h);
    if (isPeripheralSpace(h.start) && isPeripheralSpace(h.end - 1)) {
      for (let blk = h.start & ~0x3fff; blk < h.end; blk += 0x4000) this._hookBlock(blk >>> 12);
    } else {
      h.core = true;
      this._hookLo = Math.min(this._hookLo, h.start);
      this._hookHi = Math.max(this._hookHi, h.end);
      if (!this._hooksInstalled) this._installCoreHooks();
    }
    return () => {
      const k = this._hooks.indexOf(h);
      if (k >= 0) this._hooks.splice(k, 1);
    };
  }

  // Installs (or re-installs) a peripheral model at its mcu.peripherals key
  // (address >>> 12, e.g. 0x50200 for PIO0), keeping access hooks on that block.
  setPeripheral(key, model) {
    this.mcu.peripherals[key] = model;
    if (this._hookedBlocks.has(key)) {
      this._hookedBlocks.delete(key);
      this._hookBlock(key);
    }
  }

  _hookBlock(key) {
    if (this._hookedBlocks.has(key)) return;
    const target = this.mcu.peripherals[key];
    if (!target) return;
    const base = key * 0x1000;
    const self = this;
    // A forwarding front for the peripheral; the real model keeps its identity.
    const front = Object.create(target);
    front.readUint32 = (offset) => {
      self._runHooks((base + offset) >>> 0, false);
      return target.readUint32(offset);
    };
    front.writeUint32Atomic = (offset, value, atomicType) => {
      self._runHooks((base + (atomicType << 12) + offset) >>> 0, true);
      target.writeUint32Atomic(offset, value, atomicType);
    };
    front.writeUint32 = (offset, value) => {
      self._runHooks((base + offset) >>> 0, true);
      target.writeUint32(offset, value);
    };
    this.mcu.peripherals[key] = front;
    this._hookedBlocks.set(key, target);
  }

  // Hooks do not nest: accesses made by a hook itself (e.g. a model reading its
  // registers through b.read32) do not run hooks again.
  _runHooks(addr, write) {
    if (this._inHook) return;
    const a = isPeripheralSpace(addr) ? (addr & ~0x3000) >>> 0 : addr;
    const hooks = this._hooks;
    this._inHook = true;
    try {
      for (let i = 0; i < hooks.length; i++) {
        const h = hooks[i];
        if (a >= h.start && a < h.end) h.fn(addr, write);
      }
    } finally {
      this._inHook = false;
    }
  }

  _installCoreHooks() {
    this._hooksInstalled = true;
    const mcu = this.mcu;
    const core = mcu.core;
    const self = this;
    const wrapR = (name) => {
      const f = mcu[name].bind(mcu);
      core[name] = function (addr) {
        if (addr >= self._hookLo && addr < self._hookHi) self._runCoreHooks(addr >>> 0, false);
        return f(addr);
      };
    };
    const wrapW = (name) => {
      const f = mcu[name].bind(mcu);
      core[name] = function (addr, value) {
        if (addr >= self._hookLo && addr < self._hookHi) self._runCoreHooks(addr >>> 0, true);
        f(addr, value);
      };
    };
    wrapR('readUint32');
    wrapR('readUint16');
    wrapR('readUint8');
    wrapW('writeUint32');
    wrapW('writeUint16');
    wrapW('writeUint8');
  }

  _runCoreHooks(addr, write) {
    if (this._inHook) return;
    const hooks = this._hooks;
    this._inHook = true;
    try {
      for (let i = 0; i < hooks.length; i++) {
        const h = hooks[i];
        if (h.core && addr >= h.start && addr < h.end) h.fn(addr, write);
      }
    } finally {
      this._inHook = false;
    }
  }

  // ---- pins ----

  drive(pin, level) {
    this.pins.drive(pin, level);
  }
  release(pin) {
    this.pins.release(pin);
  }
  level(pin) {
    return this.pins.level(pin);
  }
  onPinChange(pin, fn) {
    return this.pins.onChange(pin, fn);
  }
  // For models of peripheral functions rp2040js does not route to the pad (UART TX):
  // the pin shows level (through OUTOVER/OEOVER) while its FUNCSEL is funcsel.
  setFunctionOutput(pin, funcsel, level) {
    this.pins.setFunctionOutput(pin, funcsel, level);
  }
  // fn(pin, level) runs before an external driver changes a pin (level -1: released).
  addDriveHook(fn) {
    this.pins.driveHooks.push(fn);
  }
  get conflicts() {
    return this.pins.conflicts;
  }

  // ---- symbols and memory ----

  sym(name) {
    const s = this.elf && this.elf.symbols.get(name);
    if (!s) throw new Error(`no symbol '${name}'${this.elf ? '' : ' (no ELF loaded)'}`);
    return symbolAddress(s);
  }
  hasSym(name) {
    return !!(this.elf && this.elf.symbols.has(name));
  }
  symSize(name) {
    this.sym(name);
    return this.elf.symbols.get(name).size;
  }
  // Writes global variables by name, each with the width of its symbol
  // (settings poked at main() entry, before the firmware reads them).
  writeVars(values) {
    for (const [name, v] of Object.entries(values)) {
      const size = this.symSize(name);
      if (size === 8) this.writeDouble(name, v);
      else if (size === 1) this.write8(name, v);
      else this.write32(name, v);
    }
  }
  _addr(a) {
    return typeof a === 'string' ? this.sym(a) : a >>> 0;
  }
  // Peripheral-space hooks run by themselves; the processor-bus ones need a nudge.
  _touch(addr, write) {
    if (this._hooksInstalled && addr >= this._hookLo && addr < this._hookHi) this._runCoreHooks(addr, write);
  }
  read8(a) {
    a = this._addr(a);
    this._touch(a, false);
    return this.mcu.readUint8(a);
  }
  read16(a) {
    a = this._addr(a);
    this._touch(a, false);
    return this.mcu.readUint16(a);
  }
  read32(a) {
    a = this._addr(a);
    this._touch(a, false);
    return this.mcu.readUint32(a) >>> 0;
  }
  readI32(a) {
    return this.read32(a) | 0;
  }
  readDouble(a) {
    const b = this.readBytes(this._addr(a), 8);
    return b.readDoubleLE(0);
  }
  readBytes(a, n) {
    a = this._addr(a);
    const out = Buffer.alloc(n);
    for (let i = 0; i < n; i++) out[i] = this.mcu.readUint8(a + i);
    return out;
  }
  // NUL-terminated string (latin1) at a symbol or address, at most max bytes.
  readString(a, max = 256) {
    a = this._addr(a);
    let s = '';
    for (let i = 0; i < max; i++) {
      const c = this.mcu.readUint8(a + i);
      if (!c) break;
      s += String.fromCharCode(c);
    }
    return s;
  }
  write8(a, v) {
    a = this._addr(a);
    this._touch(a, true);
    this.mcu.writeUint8(a, v & 0xff);
  }
  write16(a, v) {
    a = this._addr(a);
    this._touch(a, true);
    this.mcu.writeUint16(a, v & 0xffff);
  }
  write32(a, v) {
    a = this._addr(a);
    this._touch(a, true);
    this.mcu.writeUint32(a, v >>> 0);
  }
  writeDouble(a, v) {
    a = this._addr(a);
    const b = Buffer.alloc(8);
    b.writeDoubleLE(v, 0);
    for (let i = 0; i < 8; i++) this.mcu.writeUint8(a + i, b[i]);
  }
}

module.exports = { Board, BootError, BOOT2_SRAM, BOOT_SP, FLASH_BASE, SRAM_BASE };
