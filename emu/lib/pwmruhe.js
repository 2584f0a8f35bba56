'use strict';
// PWM slices that run with nobody watching, computed at the next access
// instead of alarm by alarm.
//
// rp2040js runs each enabled PWM slice on three clock alarms (counter at CC A,
// at CC B, wrap), rescheduled after each one fires. The display's delay loop
// leaves slice 1 running with TOP = clk_sys / 1 MHz, so three alarms come
// every microsecond for the rest of the run; each costs a clock tick with a
// callback, and an idle-skip jump has to stop at each.
//
// A slice is quiet when a wrap changes nothing anyone can see: enabled,
// free-running, not phase-correct, its wrap flag already raised (INTR), not
// enabled or forced as an interrupt, its DREQ already raised with no DMA
// channel on it, no double-buffered TOP or CC waiting for the wrap, and none
// of its pins on the PWM function (the A and B levels then reach no pad).
// The counter is read from the time (Timer32), not from the alarms. Such a
// slice is suspended after a wrap: its three alarms leave the clock's list,
// their due times are kept. Before anything that can change or see more of
// the slice (any write to the PWM block, a PWM reset, a write to IO_BANK0, a
// DMA control write naming the slice's DREQ, a change of clk_sys) it is
// resumed: each alarm's chain of due times is followed up to the present with
// rp2040js's own rescheduling arithmetic (so every later due time is the same
// number as if it had run), the pin levels the alarms leave are set, and the
// alarms go back into the list at their due times. Alarms of other
// peripherals due at the same nanosecond may then fire in another order
// among themselves than the slice's would have: their effects do not touch
// each other.

const EN = 1;
const PH_CORRECT = 1 << 1;
const DIVMODE = 3 << 4;
const FUNC_PWM = 4;
const DREQ_PWM_WRAP0 = 24;
const IO_BANK0_LO = 0x40014000;
const IO_BANK0_HI = 0x40018000;

class PwmRuhe {
  constructor(board) {
    this.b = board;
    const mcu = board.mcu;
    this.mcu = mcu;
    this.pwm = mcu.pwm;
    this.clock = mcu.clock;
    this.slices = this.pwm.channels.map((ch) => ({ ch, asleep: null }));
    this.stats = { suspends: 0, resumes: 0, replayed: 0 };
    for (const s of this.slices) {
      const bottom = s.ch.alarmBottom.clockAlarm;
      const orig = bottom.callback;
      bottom.callback = () => {
        orig();
        this._maybeSuspend(s);
      };
    }
    const pwm = this.pwm;
    const pw = pwm.writeUint32.bind(pwm);
    pwm.writeUint32 = (offset, value) => {
      this.wakeAll();
      pw(offset, value);
    };
    const pr = pwm.reset.bind(pwm);
    pwm.reset = () => {
      this.wakeAll();
      pr();
    };
    if (typeof mcu.updateClkSys === 'function') {
      const uc = mcu.updateClkSys.bind(mcu);
      mcu.updateClkSys = () => {
        this.wakeAll();
        uc();
      };
    }
    const dma = mcu.dma;
    const dw = dma.writeUint32.bind(dma);
    dma.writeUint32 = (offset, value) => {
      const o = offset & 0xfff;
      if (o < 0x300 && [0x0c, 0x10, 0x20, 0x30].includes(o & 0x3f)) {
        const treq = (value >>> 15) & 0x3f;
        if (treq >= DREQ_PWM_WRAP0 && treq < DREQ_PWM_WRAP0 + 8) this.wake(this.slices[treq - DREQ_PWM_WRAP0]);
      }
      dw(offset, value);
    };
    board.addAccessHook(IO_BANK0_LO, IO_BANK0_HI, (a, w) => {
      if (w) this.wakeAll();
    });
  }

  _quiet(s) {
    const { ch } = s;
    const pwm = this.pwm;
    const mcu = this.mcu;
    const i = ch.index;
    const bit = 1 << i;
    if (!(ch.csr & EN) || ch.csr & (PH_CORRECT | DIVMODE)) return false;
    if (!(pwm.intRaw & bit) || (pwm.intEnable | pwm.intForce) & bit) return false;
    if (ch.topUpdated || ch.ccUpdated || !ch.timer.enable) return false;
    if (!mcu.dma.dreq[DREQ_PWM_WRAP0 + i]) return false;
    for (const c of mcu.dma.channels) if (c.treq === DREQ_PWM_WRAP0 + i) return false;
    for (const p of [ch.pinA1, ch.pinB1, ch.pinA2, ch.pinB2]) if (p >= 0 && mcu.gpio[p].functionSelect === FUNC_PWM) return false;
    return true;
  }

  // after the wrap alarm fired and rescheduled itself
  _maybeSuspend(s) {
    if (s.asleep || !this._quiet(s)) return;
    const asleep = [];
    for (const a of [s.ch.alarmA, s.ch.alarmB, s.ch.alarmBottom]) {
      const ca = a.clockAlarm;
      if (!ca.scheduled) continue;
      asleep.push({ a, at: ca.nanos });
      ca.cancel();
    }
    s.asleep = asleep;
    this.stats.suspends++;
  }

  wakeAll() {
    for (const s of this.slices) if (s.asleep) this.wake(s);
  }

  // Follows the suspended alarms up to the present and puts them back.
  wake(s) {
    if (!s.asleep) return;
    const clock = this.clock;
    const now = clock.nanosCounter;
    const ch = s.ch;
    let a = null; // level A and B left by the last alarm of each that fired
    let bl = null;
    let lastA = -Infinity;
    let lastB = -Infinity;
    for (const e of s.asleep) {
      let at = e.at;
      let fired = -Infinity;
      const next = this._chain(e.a);
      while (at <= now) {
        fired = at;
        at = next(at);
        this.stats.replayed++;
      }
      e.at = at;
      // what the last firing left on the pins: A and B alarms drop their
      // level; the wrap sets each to (its CC > 0), unless its own alarm fired
      // at the same time or later
      if (fired === -Infinity) continue;
      if (e.a === ch.alarmA) {
        if (fired >= lastA) [a, lastA] = [false, fired];
      } else if (e.a === ch.alarmB) {
        if (fired >= lastB) [bl, lastB] = [false, fired];
      } else {
        if (fired > lastA) [a, lastA] = [ch.alarmA.target > 0, fired];
        if (fired > lastB) [bl, lastB] = [ch.alarmB.target > 0, fired];
      }
    }
    if (a !== null) ch.setA(a);
    if (bl !== null) ch.setB(bl);
    for (const e of s.asleep) this._link(e.a.clockAlarm, e.at);
    s.asleep = null;
    this.stats.resumes++;
  }

  // Due time of the next firing after one at `at`, as a function of `at`:
  // for a counting-up timer with a TOP, Timer32's rawCounter and the
  // alarm's schedule() written out with the same operations in the same
  // order (the timer does not change while the slice sleeps); else those
  // functions themselves.
  _chain(alarm) {
    const timer = alarm.timer;
    const { baseFreq, prescalerValue, baseNanos, baseValue, enabled, timerMode, topValue } = timer;
    if (timerMode !== 0 || topValue === 0xffffffff || !baseFreq || !prescalerValue || !enabled) return (at) => this._nextDue(alarm, at);
    const target = alarm.targetValue;
    if (target > topValue) return () => Infinity;
    const modulo = topValue + 1;
    const rate = baseFreq / prescalerValue;
    return (at) => {
      const ticks = ((at - baseNanos) / 1e9) * rate;
      const raw = Math.round(baseValue + ticks) % modulo;
      let cycleDelta = target - raw;
      if (cycleDelta <= 0) cycleDelta += modulo;
      return at + ((cycleDelta >>> 0) * 1e9) / rate;
    };
  }

  // The same by rp2040js's own schedule(), run with the clock at `at`, its
  // delay caught on the way.
  _nextDue(alarm, at) {
    const clock = this.clock;
    const saved = clock.nanosCounter;
    const ca = alarm.clockAlarm;
    let delta = null;
    alarm.clockAlarm = { schedule: (d) => (delta = d), cancel() {} };
    clock.nanosCounter = at;
    try {
      alarm.schedule();
    } finally {
      alarm.clockAlarm = ca;
      clock.nanosCounter = saved;
    }
    return delta === null ? Infinity : at + delta; // linkAlarm's own sum
  }

  // Into the clock's list at due time `at`, where linkAlarm would put it.
  _link(ca, at) {
    if (at === Infinity) return;
    const clock = this.clock;
    ca.nanos = at;
    let item = clock.nextAlarm;
    let last = null;
    while (item && item.nanos < at) {
      last = item;
      item = item.next;
    }
    if (last) last.next = ca;
    else clock.nextAlarm = ca;
    ca.next = item;
    ca.scheduled = true;
  }
}

module.exports = { PwmRuhe };
