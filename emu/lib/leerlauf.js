'use strict';
// Skipping idle passes of the firmware's main loop.
//
// Most of the time the main loop only polls variables that an interrupt will
// change (the gate counter, the millisecond flag), or re-reads a capture that
// has not moved (no edge yet). A pass that starts and ends at the same address
// with the same registers and flags, that leaves SRAM as it found it (the
// stack below its own frame is scratch: globals count), and that reads only SRAM,
// flash and the DMA block, does the same again as long as nothing else
// changes memory or the DMA channel: that happens only in interrupt handlers,
// in DMA transfers (started by PIO pushes, which are board events), and in
// board events. So such passes can be jumped over in one step: time advances
// by whole passes, peripheral clock alarms fire in order on the way, and the
// jump ends at the first pass boundary after an alarm that made an interrupt
// pending, or before the next board event. An interrupt is thus taken at most
// one pass late; everything else is exactly as if each pass had run.
//
// Two kinds of reads vary with time without an event, and a pass may still
// make them:
// - the capture (registers of the DMA channels and the time stamp words the
//   fast capture path computes, lib/schnellpfad.js, and the sniffer sum): the jump then ends before the next push the
//   channel moves (board.captureNext()), and a probed pass in which one lands
//   is no pattern for the next;
// - the system timer (TIMELR, TIMERAWL; the high words too), as a loop that
//   waits for a moment does: each value read must reach the processor's next
//   CMP unchanged and be compared there with a bound; the jump then ends before
//   the timer reaches the nearest such bound, so the pass that sees it run out
//   runs for real, at its own cycle. A timer value used any other way makes
//   the pass impure.
// A loop that polls the PWM wrap flag (the display's delay loop) is jumped
// over the same way up to the next clock alarm (see _poll).
// The countdown of instructions to the next attempt runs on across events
// (at a high input rate the PIO model's wake-ups are frequent, and starting
// over after each would probe after every edge).

const SRAM_LO = 0x20000000;
const SRAM_HI = 0x20042000;
const FLASH_LO = 0x10000000;
const FLASH_HI = 0x16000000;
const DMA_LO = 0x50000000;
const DMA_HI = 0x50010000;
const TIMER_LO = 0x40054000;
// TIMEHR, TIMELR, TIMERAWH, TIMERAWL
const TIMER_READS = new Set([0x40054008, 0x4005400c, 0x40054024, 0x40054028]);
const TWO32 = 2 ** 32;
const PWM_INTR = 0x400500a4;
const DREQ_PWM_WRAP0 = 24; // PWM wrap flags: change only in a wrap (a clock alarm) or by a write
const MAX_PASS_INSTRUCTIONS = 1500;
const GAP_MIN = 64; // instructions between attempts after a failed probe, doubling
const GAP_MAX = 65536;

const ACCESSORS = ['readUint32', 'readUint16', 'readUint8', 'writeUint32', 'writeUint16', 'writeUint8'];

class Leerlauf {
  constructor(board) {
    this.board = board;
    this.countdown = 0;
    this.gap = GAP_MIN;
    this.stats = { probes: 0, pure: 0, skips: 0, skippedCycles: 0, longestPass: 0, polls: 0, pollCycles: 0, delayPasses: 0, divisions: 0, exactInterrupts: 0 };
    this._pollHint = false; // INTR of PWM was read outside a probe
    this._savedCountdown = 0;
    this._pollHook = false;
    // the division helper: calls with arguments seen before, replayed (see division)
    this.divPc = -1; // set at the first attempt (the image is loaded after the constructor)
    this._divMemo = new Map();
    this._regs = new Uint32Array(16);
    // vol: the pass read the capture; timer: values read from the timer not yet
    // seen in a CMP; bound: lowest timer bound compared against (Infinity: none)
    this._rec = { on: false, pure: true, sp: 0, touched: new Map(), vol: new Set(), timer: [], bound: Infinity };
    this._wrappers = {};
    this._log = null; // writes of a measured delay pass: address, value, start cycle of the instruction, cycle at the access
    this._start = 0;
    this._vz = null; // the measured pass of a counted wait on the wrap flag (see _verzoegerung)
  }

  // The core's memory accessors, wrapped once so a probe can watch every
  // access. The wrappers stay in place and cost one flag test while no probe
  // runs: swapping or deleting methods on the core object for every probe
  // would make V8 slow down every later property access of the core. When
  // something else installs its own accessors later (access hooks), they are
  // wrapped again at the next probe.
  // A fresh record of what the code run next touches (stack pointer sp at its start).
  _aufzeichnen(sp) {
    const rec = this._rec;
    rec.pure = true;
    rec.sp = sp;
    rec.touched.clear();
    rec.vol.clear();
    rec.timer.length = 0;
    rec.bound = Infinity;
    rec.high = false;
    this._wrap();
    return rec;
  }

  _wrap() {
    const self = this;
    if (this._stackLo === undefined) {
      // the stack's lowest address; without the symbol all SRAM below the frame counts as stack
      const b = this.board;
      this._stackLo = b.elf && b.hasSym('__cstack_start') ? b.sym('__cstack_start') : SRAM_LO;
    }
    const core = this.board.mcu.core;
    const rec = this._rec;
    const mcu = this.board.mcu;
    const vol = this.board.volatileWords;
    const volCh = this.board.volatileChannels;
    for (const name of ACCESSORS) {
      if (core[name] === this._wrappers[name]) continue;
      const inner = core[name];
      const isRead = name.startsWith('read');
      const wrapper = isRead
        ? function (addr) {
            if (!rec.on) return inner.call(core, addr);
            const a = addr >>> 0;
            if ((a >= SRAM_LO && a < SRAM_HI) || (a >= FLASH_LO && a < FLASH_HI)) {
              const m = vol.get(a & ~3);
              if (m !== undefined) rec.vol.add(m);
              return inner.call(core, addr);
            }
            if (a >= DMA_LO && a < DMA_HI) {
              // registers of a channel the fast path computes, and the sniffer sum
              const o = a & 0xfff;
              const m = o < 0x300 ? volCh.get(o >> 6) : o === 0x438 ? 'alle' : undefined;
              if (m !== undefined) rec.vol.add(m);
              return inner.call(core, addr);
            }
            const v = inner.call(core, addr);
            const m = (a & ~0x3000) >>> 0;
            if (TIMER_READS.has(m) && name === 'readUint32') {
              if (m === TIMER_LO + 0x08 || m === TIMER_LO + 0x24) rec.high = true;
              else rec.timer.push(v >>> 0);
            } else {
              rec.pure = false;
            }
            return v;
          }
        : function (addr, value) {
            if (self._log) self._log.push(addr >>> 0, value >>> 0, self._start, core.cycles);
            if (rec.on) {
              const a = addr >>> 0;
              // SRAM must be the same at the end of the pass as at its start
              // (globals, and the stack from the pass's frame up): the first
              // value of every word written is kept. The stack below the frame
              // is scratch; DMA writes pause and resume an idle channel.
              if (a >= SRAM_LO && a < SRAM_HI) {
                if (a >= rec.sp || a < self._stackLo) {
                  const w = a & ~3;
                  if (!rec.touched.has(w)) rec.touched.set(w, mcu.readUint32(w) >>> 0);
                }
              } else if (!(a >= DMA_LO && a < DMA_HI)) {
                rec.pure = false;
              }
            }
            inner.call(core, addr, value);
          };
      this._wrappers[name] = wrapper;
      core[name] = wrapper;
    }
  }

  _interruptPending() {
    const core = this.board.mcu.core;
    return !core.PM && (core.pendingInterrupts & core.enabledInterrupts) !== 0;
  }

  // Runs one pass from the current PC back to it under recording. Returns its
  // length in cycles if it is pure, -1 if an interrupt came in the way, else 0.
  // The pass itself runs for real.
  _probe(lim) {
    const board = this.board;
    const { core, clock } = board.mcu;
    const regs = this._regs;
    regs.set(core.registers);
    const flags = (core.N ? 1 : 0) | (core.Z ? 2 : 0) | (core.C ? 4 : 0) | (core.V ? 8 : 0);
    const head = core.registers[15];
    const sp = core.registers[13] >>> 0;
    const start = core.cycles;
    const mcu = board.mcu;
    const rec = this._aufzeichnen(sp);
    // the first push the capture path will make visible: a pass that reads the
    // capture and has one land inside it is no pattern for the next
    const capAt = board.captureNext ? board.captureNext(null) : Infinity;
    let back = false;
    let interrupted = false;
    try {
      // board.runLimit, not lim: an access in the pass may plan an earlier event (a PIO wake-up)
      rec.on = true;
      for (let n = 0; n < MAX_PASS_INSTRUCTIONS && rec.pure && core.cycles < Math.min(lim, board.runLimit); n++) {
        if (core.waiting || core.IPSR !== 0 || this._interruptPending()) {
          interrupted = true;
          break;
        }
        if (rec.timer.length) this._compare(core);
        core.executeInstruction();
        board.syncClock();
        if (core.registers[15] === head) {
          back = true;
          break;
        }
      }
    } finally {
      rec.on = false;
    }
    if (interrupted || core.IPSR !== 0) return -1;
    if (rec.timer.length) rec.pure = false; // a timer value not (only) compared
    if (rec.vol.size && capAt <= core.cycles && board.captureNext(rec.vol, start) <= core.cycles) rec.pure = false;
    if (!rec.pure || !back) return 0;
    for (let r = 0; r < 15; r++) if (core.registers[r] !== regs[r]) return 0;
    const flagsNow = (core.N ? 1 : 0) | (core.Z ? 2 : 0) | (core.C ? 4 : 0) | (core.V ? 8 : 0);
    if (flagsNow !== flags) return 0;
    for (const [w, v] of rec.touched) if (mcu.readUint32(w) >>> 0 !== v) return 0;
    return core.cycles - start;
  }

  // Before an instruction of a pass that has read the timer: a CMP of a value
  // read (unchanged) with a bound takes it off the list. The pass stays the
  // same while the timer is on the same side of the bound, i.e. up to it.
  _compare(core) {
    const rec = this._rec;
    const pc = core.registers[15] & ~1;
    const op = this.board.mcu.readUint16(pc);
    let a;
    let b;
    if ((op & 0xffc0) === 0x4280) {
      a = core.registers[op & 7];
      b = core.registers[(op >> 3) & 7];
    } else if ((op & 0xff00) === 0x4500) {
      a = core.registers[(op & 7) | ((op >> 4) & 8)];
      b = core.registers[(op >> 3) & 15];
    } else if ((op & 0xf800) === 0x2800) {
      a = core.registers[(op >> 8) & 7];
      b = op & 0xff;
    } else {
      return;
    }
    a >>>= 0;
    b >>>= 0;
    for (let i = 0; i < rec.timer.length; i++) {
      const v = rec.timer[i];
      let bound = null;
      if (a === v && b !== v) bound = b;
      else if (b === v && a !== v) bound = a;
      if (bound === null) continue;
      // the timer counts up: a bound at or below the value never changes the comparison (until the wrap)
      rec.bound = Math.min(rec.bound, bound > v ? bound : TWO32);
      rec.timer.splice(i, 1);
      return;
    }
  }

  // Cycle from which a timer read may give `bound` (low word) or more.
  _timerCycle(bound) {
    const board = this.board;
    const timer = board.timer;
    const rawNow = timer.rawUs();
    const low = timer.timeUs % TWO32;
    const us = rawNow + (bound - low); // raw microseconds at which the low word reaches the bound
    const ns = (us * 1000 - 1) / (timer.rate || 1); // true ns at which the timer shows us
    return Math.floor(board.cycleAt(ns));
  }

  // One attempt: probe a pass from the current PC and jump over the passes
  // that would repeat it. Sets countdown, the number of instructions the run
  // loop executes plainly before the next attempt.
  attempt(lim) {
    if (!this._pollHook) {
      // perhaps a loop polling a wrap flag: looked at after the reading instruction
      this._pollHook = true;
      const board = this.board;
      if (board.elf && board.hasSym('__udivsi3')) this.divPc = (board.sym('__udivsi3') & ~1) >>> 0;
      board.addAccessHook(PWM_INTR, PWM_INTR + 4, (a, w) => {
        if (w || this._rec.on || this._pollHint || board.mcu.core.IPSR !== 0) return;
        this._pollHint = true;
        this._savedCountdown = this.countdown;
        this.countdown = 0;
      });
    }
    if (this._pollHint) {
      const saved = this._savedCountdown;
      this._poll(lim); // (the hint stays up meanwhile: the pass run here reads INTR too)
      this._pollHint = false;
      this.countdown = saved;
      if (saved > 0) return;
    }
    // Never from inside a section with interrupts masked (PRIMASK): its pass
    // boundaries would hide every pending interrupt from the jump.
    if (this.board.mcu.core.PM) {
      this.countdown = GAP_MIN;
      return;
    }
    this.stats.probes++;
    const pass = this._probe(lim);
    if (pass > 0) {
      this.gap = GAP_MIN;
      this.stats.pure++;
      if (pass > this.stats.longestPass) this.stats.longestPass = pass;
      this._jump(pass, lim);
      this.countdown = 0;
    } else if (pass < 0) {
      this.countdown = GAP_MIN; // an interrupt or handler in the way: try again soon
    } else {
      this.countdown = this.gap;
      this.gap = Math.min(GAP_MAX, this.gap * 2);
    }
  }

  // A loop polling PWM INTR, as the display's delay loop does:
  //   ldr rX, [rY]   (rY = INTR)   <- loop head
  //   tst rX, rZ                    <- PC after the read
  //   beq loop head
  // Every pass reads the same value, sets the same flags and branches back
  // until the flag comes up, which happens only in a wrap, a clock alarm (a
  // write to the PWM block is not in the loop). So one pass is run for real
  // and then whole passes are jumped up to the last one that ends before the
  // next alarm of any peripheral, an event or the run limit; the pass that
  // sees the flag runs for real. Nothing is done if an interrupt is pending.
  _poll(lim) {
    const board = this.board;
    const { core, clock } = board.mcu;
    const mcu = board.mcu;
    const pc = core.registers[15];
    const tst = mcu.readUint16(pc);
    const beq = mcu.readUint16(pc + 2);
    const ldr = mcu.readUint16(pc - 2);
    if ((tst & 0xffc0) !== 0x4200 || (beq & 0xff00) !== 0xd000 || (ldr & 0xffc0) !== 0x6800) return;
    const rx = ldr & 7;
    if ((tst & 7) !== rx || core.registers[(ldr >> 3) & 7] >>> 0 !== PWM_INTR) return;
    const off = (beq & 0x80 ? (beq & 0xff) - 256 : beq & 0xff) * 2;
    if (pc + 2 + 4 + off !== pc - 2) return;
    if (core.PM || core.IPSR !== 0 || core.waiting || this._interruptPending()) return;
    const value = core.registers[rx];
    if (value & core.registers[(tst >> 3) & 7]) {
      this._verzoegerung(lim, pc, rx, (tst >> 3) & 7);
      return;
    }
    const next0 = clock.nextAlarm;
    const at0 = next0 ? next0.nanos : Infinity;
    // one pass for real: tst, beq (taken only while the flag is down), ldr
    const c0 = core.cycles;
    for (let i = 0; i < 3; i++) {
      core.executeInstruction();
      board.syncClock();
    }
    if (core.registers[15] !== pc || core.registers[rx] !== value || !core.Z || clock.nextAlarm !== next0 || (next0 && next0.nanos !== at0)) return;
    if (core.IPSR !== 0 || this._interruptPending()) return;
    const pass = core.cycles - c0;
    lim = Math.min(lim, board.runLimit);
    if (next0) lim = Math.min(lim, Math.floor(board.cycleAt(at0)));
    const k = Math.floor((lim - core.cycles) / pass) - 1;
    if (k <= 0) return;
    core.cycles += k * pass;
    board.syncClock();
    this.stats.polls++;
    this.stats.pollCycles += k * pass;
  }

  // The display's counted wait: a loop that clears the wrap flag of a PWM
  // slice, divides, polls the flag until the next wrap and counts a word on
  // the stack down by one, once a wrap. Its passes differ only in that count
  // and in how many polls each makes, and the polls end at the first read
  // after the wrap's clock alarm. Arrived at the read that saw the flag, two
  // passes are run for real and measured: their writes (what, at which cycle
  // of the pass), where the polls start, their spacing, the cycles from the
  // last poll to the next arrival, and the registers and flags at the end
  // (the same but for the ones that follow the count). If both agree, later
  // passes are made without running the instructions: at each write's cycle
  // the clock is brought there (the slice's alarms fire as they would) and
  // the write is made on the bus; the wrap that ends the polls is the slice's
  // next wrap alarm, due at a time known when the pass begins, so the poll
  // that sees it is the first whose start is not before it. Passes are made
  // while the count stays above 2, no other alarm is due and no event or
  // limit falls within them; the last ones run for real. Alarms of the
  // slice fire on the way as they would; so do the ADC's while it can reach
  // neither an interrupt nor a DMA channel.
  _verzoegerung(lim, pc, rx, rm) {
    const board = this.board;
    const mcu = board.mcu;
    const { core, pwm } = mcu;
    const mask = core.registers[rm] >>> 0;
    const slice = 31 - Math.clz32(mask);
    if (mask === 0 || (mask & (mask - 1)) !== 0 || slice > 7) return;
    if (core.PM || core.IPSR !== 0 || core.waiting || this._interruptPending()) return;
    if ((pwm.intEnable | pwm.intForce) & mask) return;
    for (const c of mcu.dma.channels) if (c.treq === DREQ_PWM_WRAP0 + slice) return;
    lim = Math.min(lim, board.runLimit);
    let vz = this._vz;
    if (!vz || vz.pc !== pc || vz.rx !== rx || vz.mask !== mask) vz = this._vz = { pc, rx, rm, mask, slice, model: null };
    if (!vz.model || !this._vzPasst(vz.model)) {
      vz.model = null;
      const a = this._vzMessen(vz, lim);
      if (!a) return;
      const b = this._vzMessen(vz, Math.min(lim, board.runLimit));
      if (!b) return;
      vz.model = this._vzVergleich(a, b);
      if (!vz.model || !this._vzPasst(vz.model)) return;
    }
    this._vzSpringen(vz, Math.min(lim, board.runLimit));
  }

  // One pass for real from the read that saw the flag to the next such read.
  _vzMessen(vz, lim) {
    const board = this.board;
    const mcu = board.mcu;
    const core = mcu.core;
    const c0 = core.cycles;
    const sp = core.registers[13] >>> 0;
    const polls = [];
    const log = [];
    const ldr = (vz.pc - 2) >>> 0;
    let back = false;
    this._wrap();
    this._log = log;
    try {
      for (let n = 0; n < 4000 && core.cycles < Math.min(lim, board.runLimit); n++) {
        if (core.IPSR !== 0 || core.waiting || this._interruptPending()) break;
        const p = core.registers[15];
        if (n > 0 && p === vz.pc && core.registers[vz.rx] & vz.mask) {
          back = true;
          break;
        }
        if (p === ldr) polls.push(core.cycles - c0);
        this._start = core.cycles;
        core.executeInstruction();
        board.syncClock();
      }
    } finally {
      this._log = null;
    }
    if (!back || polls.length < 2 || core.registers[13] >>> 0 !== sp) return null;
    const step = polls[1] - polls[0];
    for (let i = 2; i < polls.length; i++) if (polls[i] - polls[i - 1] !== step) return null;
    const writes = [];
    let zaehler = null;
    for (let i = 0; i < log.length; i += 4) {
      const w = { a: log[i], v: log[i + 1], start: log[i + 2] - c0, acc: log[i + 3] - c0 };
      if (w.start >= polls[0]) return null;
      if (w.a >= SRAM_LO && w.a < SRAM_HI) {
        if (zaehler || w.a < sp) return null; // one word of the frame: the count
        zaehler = w;
      }
      writes.push(w);
    }
    if (!zaehler || !writes.some((w) => w.a === PWM_INTR)) return null;
    const len = core.cycles - c0;
    return { writes, zaehler, oPoll0: polls[0], step, oExit: len - polls[polls.length - 1], regs: Uint32Array.from(core.registers), flags: this._flags(), sp };
  }

  _flags() {
    const core = this.board.mcu.core;
    return (core.N ? 1 : 0) | (core.Z ? 2 : 0) | (core.C ? 4 : 0) | (core.V ? 8 : 0);
  }

  // The model of a pass from two measured ones, or null if they differ in more than the count.
  _vzVergleich(a, b) {
    if (a.writes.length !== b.writes.length || a.oPoll0 !== b.oPoll0 || a.step !== b.step || a.oExit !== b.oExit || a.flags !== b.flags || a.sp !== b.sp) return null;
    for (let i = 0; i < a.writes.length; i++) {
      const x = a.writes[i];
      const y = b.writes[i];
      if (x.a !== y.a || x.start !== y.start || x.acc !== y.acc) return null;
      if (x === a.zaehler ? y !== b.zaehler || ((x.v - 1) >>> 0) !== y.v : x.v !== y.v) return null;
    }
    const u = b.zaehler.v; // the count after the pass
    if (u < 2 || u >= 2 ** 31) return null;
    const folgen = []; // registers that follow the count: [register, register - count]
    for (let r = 0; r < 15; r++) {
      if (a.regs[r] === b.regs[r]) continue;
      if (r === 13 || ((a.regs[r] - 1) >>> 0) !== b.regs[r]) return null;
      folgen.push([r, (b.regs[r] - u) >>> 0]);
    }
    return { ...b, folgen, addr: b.zaehler.a };
  }

  // Does the core stand where the model's passes end?
  _vzPasst(m) {
    const board = this.board;
    const core = board.mcu.core;
    const u = board.mcu.readUint32(m.addr) >>> 0;
    const r = core.registers;
    if (this._flags() !== m.flags || r[15] !== m.regs[15]) return false;
    for (let i = 0; i < 15; i++) {
      const f = m.folgen.find((x) => x[0] === i);
      if ((f ? (u + f[1]) >>> 0 : m.regs[i]) !== r[i] >>> 0) return false;
    }
    return true;
  }

  _vzSpringen(vz, lim) {
    const board = this.board;
    const mcu = board.mcu;
    const { core, clock, pwm } = mcu;
    const m = vz.model;
    const ch = pwm.channels[vz.slice];
    const ruhe = board.pwmRuhe;
    if (!this._pwmAlarms) this._pwmAlarms = new Set(pwm.channels.flatMap((c) => [c.alarmA.clockAlarm, c.alarmB.clockAlarm, c.alarmBottom.clockAlarm]));
    // the ADC's conversions (free-running) may come due within passes while
    // they can reach neither an interrupt nor a DMA channel: the loop reads
    // nothing of the ADC
    const adc = mcu.adc;
    const still = new Set(this._pwmAlarms);
    if (adc && !(adc.intEnable | (adc.intForce || 0)) && !mcu.dma.channels.some((x) => x.treq === adc.dreq)) {
      still.add(adc.sampleAlarm);
      still.add(adc.multiShotAlarm);
    }
    let u = mcu.readUint32(m.addr) >>> 0;
    const clr = m.writes.find((w) => w.a === PWM_INTR);
    let made = 0;
    const c0 = core.cycles;
    while (u > 3) {
      const c = core.cycles;
      if (ruhe) ruhe.wake(ruhe.slices[vz.slice]);
      const wa = ch.alarmBottom.clockAlarm;
      if (!wa.scheduled) break;
      const w = wa.nanos;
      if (!(w > board.nsAt(c + clr.start))) break;
      let i = 0;
      while (w > board.nsAt(c + m.oPoll0 + i * m.step) && i < 100000) i++;
      const end = c + m.oPoll0 + i * m.step + m.oExit;
      if (end >= lim) break;
      // no alarm of another peripheral due within the pass
      const endNs = board.nsAt(end);
      let fremd = false;
      for (let a = clock.nextAlarm; a && a.nanos <= endNs; a = a.next) {
        if (!still.has(a)) {
          fremd = true;
          break;
        }
      }
      if (fremd) break;
      for (const x of m.writes) {
        board.clockTo(board.nsAt(c + x.start));
        core.cycles = c + x.acc;
        mcu.writeUint32(x.a, x === m.zaehler ? u - 1 : x.v);
      }
      core.cycles = end;
      board.syncClock();
      u--;
      made++;
      if (this._interruptPending()) break;
    }
    for (const [r, d] of m.folgen) core.registers[r] = (u + d) >>> 0;
    this.stats.delayPasses += made;
    this.stats.pollCycles += core.cycles - c0;
  }

  // A call of the division helper (__udivsi3; the display's delay loop makes
  // one per microsecond) at its first instruction. Its path, and so its
  // cycles, its results in the registers and its flags, depend on its two
  // arguments alone; it touches no memory but the stack below its caller's
  // SP (scratch) and reads nothing but flash. The first call with a pair of
  // arguments runs for real under watch and is recorded, the second runs for
  // real too and must give the same; later ones are replayed in one step:
  // registers and flags set, PC at the return address, the time advanced, if
  // no interrupt is pending and no clock alarm, event or run limit falls
  // inside its cycles (else it runs for real). Returns true if replayed.
  division(lim) {
    const board = this.board;
    const { core, clock } = board.mcu;
    const key = `${core.registers[0]},${core.registers[1]}`;
    const m = this._divMemo.get(key);
    if (m && m.ok >= 2) {
      if (this._interruptPending() || core.PM !== m.pm) return false;
      const end = core.cycles + m.cycles;
      if (end >= Math.min(lim, board.runLimit)) return false;
      const alarm = clock.nextAlarm;
      if (alarm && board.cycleAt(alarm.nanos) <= end + 1) return false;
      const r = core.registers;
      for (const [i, v] of m.regs) r[i] = v;
      r[15] = (r[14] & ~1) >>> 0;
      core.N = m.n;
      core.Z = m.z;
      core.C = m.c;
      core.V = m.v;
      core.cycles = end;
      board.syncClock();
      this.stats.divisions++;
      return true;
    }
    if (m && m.bad) return false;
    // for real, watched
    const rec = this._rec;
    const regs0 = Uint32Array.from(core.registers);
    const lr = (core.registers[14] & ~1) >>> 0;
    const sp = core.registers[13] >>> 0;
    const c0 = core.cycles;
    const pm = core.PM;
    const ipsr = core.IPSR;
    this._aufzeichnen(sp);
    let back = false;
    try {
      rec.on = true;
      for (let n = 0; n < 2000 && rec.pure; n++) {
        core.executeInstruction();
        if (core.IPSR !== ipsr) break; // an interrupt taken
        board.syncClock();
        if (core.registers[15] === lr) {
          back = true;
          break;
        }
      }
    } finally {
      rec.on = false;
    }
    const clean = back && core.IPSR === ipsr && rec.pure && !rec.touched.size && !rec.vol.size && !rec.timer.length && !rec.high && core.registers[13] >>> 0 === sp && core.PM === pm;
    const got = { cycles: core.cycles - c0, regs: [], n: core.N, z: core.Z, c: core.C, v: core.V, pm };
    for (let i = 0; i < 13; i++) if (core.registers[i] !== regs0[i]) got.regs.push([i, core.registers[i]]);
    if (!clean) {
      // an interrupt in the way is no verdict on the function
      if (back) this._divMemo.set(key, { bad: true });
      return true;
    }
    if (!m) {
      got.ok = 1;
      this._divMemo.set(key, got);
    } else if (m.cycles === got.cycles && m.n === got.n && m.z === got.z && m.c === got.c && m.v === got.v && JSON.stringify(m.regs) === JSON.stringify(got.regs)) {
      m.ok++;
    } else {
      this._divMemo.set(key, { bad: true });
    }
    return true;
  }

  // Alarms of the clock fall inside the next pass: they are fired now, in
  // order, with the core at the pass's head (the pass reads nothing an alarm
  // changes, and each alarm's own time is what its callback sees). Without an interrupt
  // pending after it the pass is jumped; with one, the interrupt is held back
  // while the pass runs for real up to the instruction boundary at which the
  // alarm comes due on the chip, and is pending from there. Returns false in
  // that case (the jump ends; the run loop takes the interrupt next).
  _alarmImPass(pass) {
    const board = this.board;
    const { core, clock } = board.mcu;
    const vorher = core.pendingInterrupts;
    // every alarm due before the pass's end, one by one (one due at the end
    // itself comes due there on the chip too)
    const ende = board.nsAt(core.cycles + pass);
    let due = -1;
    for (let a = clock.nextAlarm; a && a.nanos < ende; a = clock.nextAlarm) {
      const at = a.nanos; // (a periodic alarm moves its own time when it fires)
      board.clockTo(at);
      if (this._interruptPending()) {
        due = at;
        break;
      }
    }
    if (due < 0) {
      core.cycles += pass;
      board.syncClock();
      return true;
    }
    const neu = core.pendingInterrupts & ~vorher;
    core.pendingInterrupts &= ~neu;
    // the clock goes back to the core's cycle: nothing is due before `due` any more
    board.syncClock();
    while (board.nsAt(core.cycles) < due) {
      core.executeInstruction();
      board.syncClock();
    }
    core.pendingInterrupts |= neu;
    core.interruptsUpdated = true;
    this.stats.exactInterrupts++;
    return false;
  }

  _jump(pass, lim) {
    const board = this.board;
    const { core, clock } = board.mcu;
    const startCycles = core.cycles;
    // an event planned during the probe (a PIO wake-up after a DMA access) ends the jump too
    lim = Math.min(lim, board.runLimit);
    const rec = this._rec;
    if (rec.vol.size) lim = Math.min(lim, board.captureNext(rec.vol));
    if (rec.bound !== Infinity || rec.high) lim = Math.min(lim, this._timerCycle(rec.bound === Infinity ? TWO32 : rec.bound));
    // whole passes that end before the run limit (events, end of the run)
    let left = Math.floor((lim - core.cycles) / pass) - 1;
    while (left > 0 && !this._interruptPending()) {
      const alarm = clock.nextAlarm;
      let k = left;
      if (alarm) {
        const alarmCycle = board.cycleAt(alarm.nanos);
        k = Math.min(left, Math.floor((alarmCycle - core.cycles) / pass));
      }
      if (k > 0) {
        core.cycles += k * pass;
        left -= k;
        board.syncClock();
      } else {
        if (!this._alarmImPass(pass)) break;
        left -= 1;
      }
    }
    const skipped = core.cycles - startCycles;
    if (skipped > 0) {
      this.stats.skips++;
      this.stats.skippedCycles += skipped;
    }
  }
}

module.exports = { Leerlauf };
