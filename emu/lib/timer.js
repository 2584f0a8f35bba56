'use strict';
// System timer (0x40054000) in place of the rp2040js one, which ignores writes of
// TIMELW/TIMEHW and fires alarms up to 1 us early. Time is taken from the
// simulation clock (driven by the board's run loop), in whole microseconds.
//
// The timer's microseconds are crystal cycles / 12 (or / 10): `rate` is the
// crystal's frequency over its nominal one (board option xtalPpm), so a fast
// crystal makes a fast timer, as on the board.
//
// Not modelled: PAUSE/DBGPAUSE, and the tick generator's divisor: the timer
// counts nominal-crystal microseconds whatever WATCHDOG TICK holds (the
// written value is recorded).
const { BasePeripheral } = require('rp2040js');

const TIMEHW = 0x00;
const TIMELW = 0x04;
const TIMEHR = 0x08;
const TIMELR = 0x0c;
const ALARM0 = 0x10;
const ARMED = 0x20;
const TIMERAWH = 0x24;
const TIMERAWL = 0x28;
const DBGPAUSE = 0x2c;
const PAUSE = 0x30;
const INTR = 0x34;
const INTE = 0x38;
const INTF = 0x3c;
const INTS = 0x40;

const TWO32 = 2 ** 32;
// Guard against float rounding of cycle-derived nanoseconds at a microsecond edge;
// far below one processor cycle.
const EPS_US = 1e-4;
const TIMER_IRQ = [0, 1, 2, 3];

class TimerModel extends BasePeripheral {
  constructor(mcu) {
    super(mcu, 'TIMER');
    this.clock = mcu.clock;
    this.offsetUs = 0; // device time = raw microseconds since power-on + offsetUs
    this.latchedLow = 0; // TIMELW waiting for TIMEHW
    this.latchedHigh = 0; // TIMEHR as latched by a TIMELR read
    this.intRaw = 0;
    this.intEnable = 0;
    this.intForce = 0;
    this.dbgPause = 7;
    this.pause = 0;
    this.tickValue = undefined; // last value written to WATCHDOG TICK (lib/watchdog.js records it)
    this.tickWrites = 0;
    this.rate = 1; // timer microseconds per true microsecond
    this.alarms = [0, 1, 2, 3].map((i) => ({
      armed: false,
      target: 0,
      fireCount: 0,
      clockAlarm: this.clock.createAlarm(() => this.fire(i)),
    }));
  }

  rawUs() {
    return Math.floor((this.clock.nanos * this.rate) / 1000 + EPS_US);
  }
  // Current 64-bit device time in microseconds (as a Number).
  get timeUs() {
    return this.rawUs() + this.offsetUs;
  }
  get intStatus() {
    return ((this.intRaw & this.intEnable) | this.intForce) & 0xf;
  }

  readUint32(offset) {
    const t = this.timeUs;
    switch (offset) {
      case TIMEHR:
        return this.latchedHigh;
      case TIMELR:
        this.latchedHigh = Math.floor(t / TWO32) >>> 0;
        return t >>> 0;
      case TIMERAWH:
        return Math.floor(t / TWO32) >>> 0;
      case TIMERAWL:
        return t >>> 0;
      case ARMED:
        return this.alarms.reduce((m, a, i) => m | (a.armed ? 1 << i : 0), 0);
      case DBGPAUSE:
        return this.dbgPause;
      case PAUSE:
        return this.pause;
      case INTR:
        return this.intRaw;
      case INTE:
        return this.intEnable;
      case INTF:
        return this.intForce;
      case INTS:
        return this.intStatus;
    }
    if (offset >= ALARM0 && offset < ALARM0 + 16) return this.alarms[(offset - ALARM0) >> 2].target;
    return 0;
  }

  writeUint32Atomic(offset, value, atomicType) {
    // INTR and ARMED are write-1-to-clear: the bits written count, not the result.
    if (offset === INTR || offset === ARMED) {
      if (atomicType === 0 || atomicType === 2) this.writeUint32(offset, value);
      return;
    }
    const old = this.readUint32(offset);
    const v = atomicType === 1 ? old ^ value : atomicType === 2 ? old | value : atomicType === 3 ? old & ~value : value;
    this.writeUint32(offset, v >>> 0);
  }

  writeUint32(offset, value) {
    value >>>= 0;
    switch (offset) {
      case TIMELW:
        this.latchedLow = value;
        return;
      case TIMEHW:
        this.offsetUs = value * TWO32 + this.latchedLow - this.rawUs();
        for (let i = 0; i < 4; i++) if (this.alarms[i].armed) this.arm(i, this.alarms[i].target);
        return;
      case ARMED:
        for (let i = 0; i < 4; i++) if (value & (1 << i)) this.disarm(i);
        return;
      case DBGPAUSE:
        this.dbgPause = value & 6;
        return;
      case PAUSE:
        this.pause = value & 1;
        return;
      case INTR:
        this.intRaw &= ~value;
        this.update();
        return;
      case INTE:
        this.intEnable = value & 0xf;
        this.update();
        return;
      case INTF:
        this.intForce = value & 0xf;
        this.update();
        return;
    }
    if (offset >= ALARM0 && offset < ALARM0 + 16) this.arm((offset - ALARM0) >> 2, value);
  }

  // Back to its reset state (chip restart): time 0, alarms disarmed, no
  // interrupt enabled.
  resetBlock() {
    for (let i = 0; i < 4; i++) this.disarm(i);
    this.offsetUs = -this.rawUs();
    this.latchedLow = 0;
    this.latchedHigh = 0;
    this.intRaw = 0;
    this.intEnable = 0;
    this.intForce = 0;
    this.dbgPause = 7;
    this.pause = 0;
    this.update();
  }

  // The alarm compares the low 32 bits of the time: it fires when they next equal
  // the target, which is at the start of that microsecond.
  arm(i, target) {
    const a = this.alarms[i];
    a.target = target >>> 0;
    a.armed = true;
    const raw = this.rawUs();
    const delta = (a.target - ((raw + this.offsetUs) >>> 0)) >>> 0;
    const fireNs = ((raw + delta) * 1000 - 1e-3) / this.rate;
    a.clockAlarm.schedule(Math.max(0, fireNs - this.clock.nanos));
  }
  disarm(i) {
    const a = this.alarms[i];
    a.clockAlarm.cancel();
    a.armed = false;
  }
  fire(i) {
    const a = this.alarms[i];
    a.armed = false;
    a.fireCount++;
    this.intRaw |= 1 << i;
    this.update();
  }
  update() {
    const s = this.intStatus;
    for (let i = 0; i < 4; i++) this.rp2040.setInterrupt(TIMER_IRQ[i], !!(s & (1 << i)));
  }
}

module.exports = { TimerModel };
