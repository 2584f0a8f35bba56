'use strict';
// Pin level resolution for the 30 user GPIOs. rp2040js lets pulls decide nothing
// and keeps the chip's own outputs out of GPIO_IN; here every pin's input level is,
// in order: an external driver set by a test or model, the chip's own output
// (a function output registered by a model for functions rp2040js does not route
// to the pad, else what rp2040js computes for SIO, PWM and PIO, with OUTOVER/OEOVER),
// the pad's pull-up or pull-down (both: bus keeper), else 0.
// The result is fed to rp2040js as the pad input, so GPIO_IN, PIO, PWM inputs and
// IO interrupts all see it (gated by the pad's IE as on silicon).

const NPINS = 30;
const PAD_RESET = 0x56; // IE, drive 4 mA, pull-down, Schmitt trigger
const PAD_OD = 0x80;

function override(v, type) {
  return type === 0 ? v : type === 1 ? v ^ 1 : type === 2 ? 0 : 1;
}

class Pins {
  constructor(board) {
    this.board = board;
    this.mcu = board.mcu;
    this.ext = new Int8Array(NPINS).fill(-1); // external drivers: -1 none, 0, 1
    this.funcSel = new Int8Array(NPINS).fill(-1); // function of a model-driven output
    this.funcOut = new Int8Array(NPINS).fill(-1);
    this.levels = new Uint8Array(NPINS);
    this.listeners = Array.from({ length: NPINS }, () => []);
    this.driveHooks = [];
    // fn(pin) before a pin's level is read or watched from outside the chip
    // (b.level, onChange), and after a watcher is added: a model that puts a
    // pin's edges on it only when read (lib/pio.js) brings it up to date
    this.readHooks = [];
    this.watchHooks = [];
    this.conflicts = []; // { pin, cycle, external, chip } when a driver fights the chip
    for (let i = 0; i < NPINS; i++) {
      const pin = this.mcu.gpio[i];
      pin.padValue = PAD_RESET;
      const orig = pin.checkForUpdates.bind(pin);
      // Every output, function, pad or pull change of this pin passes through here.
      pin.checkForUpdates = () => {
        orig();
        this.resolve(i);
      };
    }
    for (let i = 0; i < NPINS; i++) this.resolve(i, true);
  }

  // Level the chip itself drives onto the pad, or -1 when it does not drive it.
  chipLevel(i) {
    const pin = this.mcu.gpio[i];
    if (pin.padValue & PAD_OD) return -1;
    const ctrl = pin.ctrl;
    if (this.funcOut[i] >= 0 && (ctrl & 0x1f) === this.funcSel[i]) {
      if (!override(1, (ctrl >> 12) & 3)) return -1;
      return override(this.funcOut[i], (ctrl >> 8) & 3);
    }
    return pin.outputEnable ? (pin.outputValue ? 1 : 0) : -1;
  }

  resolve(i, initial = false) {
    const pin = this.mcu.gpio[i];
    const prev = this.levels[i];
    const chip = this.chipLevel(i);
    const ext = this.ext[i];
    let level;
    if (ext >= 0) {
      level = ext;
      if (chip >= 0 && chip !== ext && this.conflicts.length < 1000) {
        this.conflicts.push({ pin: i, cycle: this.board.cycles, external: ext, chip });
      }
    } else if (chip >= 0) {
      level = chip;
    } else {
      const pu = pin.padValue & 0x08;
      const pd = pin.padValue & 0x04;
      level = pu && pd ? prev : pu ? 1 : 0;
    }
    this.levels[i] = level;
    if (initial || pin.rawInputValue !== !!level) pin.setInputValue(!!level);
    if (level !== prev && !initial) {
      const ls = this.listeners[i];
      for (let k = 0; k < ls.length; k++) ls[k](level, this.board.cycles);
    }
  }

  drive(i, level) {
    checkPin(i);
    const v = level ? 1 : 0;
    if (this.ext[i] === v) return;
    for (const h of this.driveHooks) h(i, v);
    this.ext[i] = v;
    this.resolve(i);
  }

  release(i) {
    checkPin(i);
    if (this.ext[i] < 0) return;
    for (const h of this.driveHooks) h(i, -1);
    this.ext[i] = -1;
    this.resolve(i);
  }

  setFunctionOutput(i, funcsel, level) {
    checkPin(i);
    if (level === null || level === undefined) {
      this.funcSel[i] = -1;
      this.funcOut[i] = -1;
    } else {
      this.funcSel[i] = funcsel;
      this.funcOut[i] = level ? 1 : 0;
    }
    this.resolve(i);
  }

  level(i) {
    for (const h of this.readHooks) h(i);
    return this.levels[i];
  }

  onChange(i, fn) {
    checkPin(i);
    for (const h of this.readHooks) h(i);
    const ls = this.listeners[i];
    ls.push(fn);
    for (const h of this.watchHooks) h(i);
    return () => {
      const k = ls.indexOf(fn);
      if (k >= 0) ls.splice(k, 1);
    };
  }
}

function checkPin(i) {
  if (!Number.isInteger(i) || i < 0 || i >= NPINS) throw new RangeError(`no GPIO ${i}`);
}

module.exports = { Pins, PAD_RESET, NPINS };
