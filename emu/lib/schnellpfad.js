'use strict';
// Fast capture path: a state machine running the firmware's edge program, its
// DMA channel and its signal source, computed instead of stepped.
//
// The edge program (at instruction memory 0-5, CLKDIV 1, autopush at 32):
//   0: jmp x-- 1 [2]   1: jmp pin 0   2: in x, 32   3: jmp x-- 4   4: jmp pin 1   5: jmp 3 [1]
// samples its pin on a fixed grid. With H the residue (mod 4) of the cycles at
// which instruction 1 issues:
//   - high side: instruction 1 tests the pin at cycles = H (mod 4), X counts
//     down at H + 1 (instruction 0);
//   - a test that sees low at cycle c pushes X at c + 1 (instruction 2), then
//     the low side tests at c + 3, c + 7, ... (= H + 3, instruction 4) and
//     counts down at c + 2, c + 6, ... (= H + 2, instruction 3);
//   - a low-side test that sees high at c' returns to instruction 1 at c' + 1,
//     which is = H again: the grid never moves while the machine runs.
// So the fall at cycle f is pushed at p = c + 1, c the first cycle = H at or
// after f, with X = X0 - (number of cycles = H + 1 since the start up to c):
// the low side's count-downs are the high side's shifted by one cycle, the
// same number per low phase. This holds for every edge as long as every high
// and low phase lasts at least 4 cycles (each then contains a test of its own
// side; the exact condition is weaker). The DMA channel takes each push at
// once (lock-step model: at the push's cycle), so what the firmware can see at
// cycle t (all pushes with p <= t landed) follows from the edge list alone:
// the transfer count, the word in RAM, the sniffer sum.
//
// Nothing is done per edge. At each point where the firmware can look (its
// accesses to the DMA block, reads of the channel's RAM word, PIO accesses)
// the landed pushes are counted (O(1) for square waves, which give any edge
// from their formula) and the visible state is written into the rp2040js
// objects. Where the fast path does not apply the machine goes back to the
// lock-step model, which is the reference: its exact state at a cycle t is
// computed (PC, X, next issue cycle, FIFO, channel) and the lock-step model
// steps on from there. That happens, at the exact cycle before it matters, for
// an edge that makes a phase shorter than 4 cycles, a FIFO that would fill
// while the channel is paused, and the push that runs the transfer count out
// (an event at its cycle: the completion interrupt is visible by itself); and
// for any access the fast path does not follow (PIO registers other than
// FDEBUG and CTRL reads, DMA writes other than pausing and resuming the
// channel, other drivers on the pin). The lock-step model hands back to the
// fast path when the machine is again on the high side with the pin high, the
// FIFO empty and the channel running, and no other machine in lock-step runs
// a program that could read its pin (another machine on the edge program with
// a pin of its own is fine).
//
// Phase watch (instruction memory 6-16, CLKDIV 1, wrap 16 -> 6, JMP_PIN and
// the WAIT on the same pin): a second machine that samples the pin every
// cycle and sets IRQ flag 0 when a phase is shorter than 4 cycles:
//   6: jmp pin 6   7-9: jmp pin 16   10: wait 1 gpio <pin>
//   11: jmp pin 13   12: jmp 16   13: jmp pin 15   14: jmp 16   15: jmp pin 6
//   16: irq nowait 0
// A fall at f is seen by instruction 6 at f; 7, 8, 9 test the pin at f+1..f+3
// and the WAIT issues at f+4 (it stalls until the rise, or passes at once
// when the rise is at f+4). A rise at r ends the WAIT at r; 11, 13, 15 test
// at r+1..r+3 and the machine is back at 6 from r+4. So with every phase at
// least 4 cycles long (the fast path's own condition) the flag is never set,
// and the machine's state at any cycle follows from the last edge alone. It
// goes along with the edge machine on its pin (entered with the pin high, in
// the state the last rise gives, its state written back at the same cycle
// when that one leaves); the
// IRQ flags are then changed only by the firmware's writes.

const FLANKEN = [0x0241, 0x00c0, 0x4020, 0x0044, 0x00c1, 0x0103];
const WAECHTER_AB = 6;
// the WAIT (index 4) takes the pin in its low 5 bits; wrap 16 -> 6
const WAECHTER = [0x00c6, 0x00d0, 0x00d0, 0x00d0, 0x2080, 0x00cd, 0x0010, 0x00cf, 0x0010, 0x00c6, 0xc000];
// The same watch in ten instructions (6-15, wrap 15 -> 12), the form that
// fits beside the edge program in 16 instructions: the flag's IRQ at 12 and
// 14 is passed through on the way back, and a high phase cut at its third
// cycle wraps to 12. Each instruction issues at the same cycle after an
// edge as in the long form, so watchState holds for both.
//   6: jmp pin 6   7-9: jmp pin 12   10: wait 1 gpio <pin>   11: jmp pin 13
//   12: irq nowait 0   13: jmp pin 15   14: irq nowait 0   15: jmp pin 6
const WAECHTER_KURZ = [0x00c6, 0x00cc, 0x00cc, 0x00cc, 0x2080, 0x00cd, 0xc000, 0x00cf, 0xc000, 0x00c6];
const WAECHTER_FORMEN = [
  { instr: WAECHTER, top: 16, bottom: WAECHTER_AB },
  { instr: WAECHTER_KURZ, top: 15, bottom: 12 },
];
const WAIT_PIN = 1; // rp2040js's WaitType.Pin
const SRAM_LO = 0x20000000;
const SRAM_HI = 0x20042000;
const RXF0 = [0x50200020, 0x50300020]; // PIO0, PIO1
const DREQ_RX0 = [4, 12];
const CTRL_EN = 1;
const CTRL_BUSY = 1 << 24;
const CTRL_INCR_READ = 1 << 4;
const CTRL_INCR_WRITE = 1 << 5;
const CTRL_BSWAP = 1 << 22;
const SHIFTCTRL_AUTOPUSH = 1 << 16;
const SHIFTCTRL_FJOIN_TX = 1 << 30;

const mod4 = (v) => ((v % 4) + 4) % 4;
// number of cycles = r (mod 4) in (a, b]
const countMod = (r, a, b) => Math.floor((b - r) / 4) - Math.floor((a - r) / 4);

class FastMachine {
  // Entered at cycle t from the lock-step state (checked by eligible()).
  constructor(model, s, ch, sig, t, h, watches = []) {
    this.model = model;
    this.s = s;
    this.watches = watches; // phase watches on the same pin, at instruction 6 from t + 1
    for (const w of watches) w.watch = this;
    this.sm = s.sm;
    this.ch = ch;
    this.sig = sig;
    this.h = h;
    this.te = t;
    this.xe = s.sm.x >>> 0;
    this.e0 = sig._e; // first edge after t: a fall
    this.f0 = sig._f;
    this.checkedE = this.e0; // edges before this one are known clean
    this.landed = 0; // pushes of this stay that the channel has moved
    this.syncT = t;
    this.paused = false;
    this.pauseAt = 0;
    this.resumeAt = -1; // pushes made during a pause land after the cycle of the resume
    this.depth = s.sm.rxFIFO.size;
    this.event = null;
    this.quietUntil = t + 1; // nothing to do at syncs before this cycle (next push or edge)
    this.sigVersion = sig.version; // segments added later can bring that forward
    this.stats = { syncs: 0, full: 0 };
    sig.fastOwner = this;
    this._planEvent();
  }

  // ---- the grid ----

  ceilH(f) {
    return f + mod4(this.h - f);
  }
  floorH(u) {
    return u - mod4(u - this.h);
  }
  // X pushed for a fall tested low at cycle c (= H)
  xAt(c) {
    return (this.xe - countMod(this.h + 1, this.te, c)) >>> 0;
  }
  // push i: its fall edge, push cycle, X
  fallOf(i) {
    return this.sig.edgeCycle(this.e0 + 2 * i);
  }
  pushCycle(i) {
    const f = this.fallOf(i);
    return f === null ? Infinity : this.ceilH(f) + 1;
  }
  // pushes made at cycles <= t
  pushesUpTo(t) {
    const u = this.floorH(t - 1);
    if (u <= this.te) return 0;
    const e = this.sig.edgesUpTo(u, this.e0);
    return Math.floor((e - this.e0 + 1) / 2);
  }

  // First edge at or after checkedE and at a cycle <= t where the fast path
  // stops being exact (a phase under 4 cycles, no change of level), or null.
  badEdgeUpTo(t) {
    const sig = this.sig;
    let j = this.checkedE;
    for (;;) {
      const c = sig.edgeCycle(j);
      if (c === null || c > t) {
        this.checkedE = j;
        return null;
      }
      const r = sig._recOf(j);
      if (j > this.e0 && j > r.e0 && r.kind !== 'gen' && r.clean) {
        // inside a formula segment whose phases all last 4 cycles: on to its last edge at or before t
        const end = Math.min(r.e0 + r.n, sig.edgesUpTo(t, j));
        j = Math.max(end, j + 1);
        continue;
      }
      const level = sig.edgeLevel(j);
      if (j === this.e0) {
        if (level !== 0) return j;
        // a watch entered in the high phase still needs it to last 4 cycles
        if (this.watches.length && j > 0 && c - sig.edgeCycle(j - 1) < 4) return j;
      } else if (level === sig.edgeLevel(j - 1) || c - sig.edgeCycle(j - 1) < 4) {
        return j;
      }
      j++;
    }
  }

  // ---- what the firmware sees ----

  // Brings the channel's count, its RAM word and the sniffer up to cycle t,
  // or leaves the fast path at the cycle before something it does not cover.
  // Returns false if the machine went back to lock-step.
  sync(t) {
    const model = this.model;
    const was = model._busy;
    model._busy = true; // the pin's drive below must not start a catch-up
    try {
      return this._sync(t);
    } finally {
      model._busy = was;
    }
  }

  _sync(t) {
    this.stats.syncs++;
    if (this.sigVersion !== this.sig.version) {
      this.sigVersion = this.sig.version;
      this.quietUntil = 0;
      this._planEvent();
    }
    if (t < this.quietUntil) {
      this.syncT = t;
      return true;
    }
    this.stats.full++;
    let leaveAt = Infinity;
    const bad = this.badEdgeUpTo(t);
    if (bad !== null) leaveAt = this.sig.edgeCycle(bad) - 1;
    let upTo = Math.min(t, leaveAt);
    const count = this.ch.transCount;
    if (!this._held(upTo)) {
      // the push that runs the count out: the lock-step model takes it
      if (this.pushesUpTo(upTo) - this.landed >= count) leaveAt = this.pushCycle(this.landed + count - 1) - 1;
    } else if (this.pushesUpTo(upTo) - this.landed >= this.depth) {
      // the FIFO would fill while the channel is held
      leaveAt = Math.min(leaveAt, this.pushCycle(this.landed + this.depth - 1) - 1);
    }
    upTo = Math.min(t, leaveAt);
    const n = this.pushesUpTo(this._held(upTo) ? Math.min(this.pauseAt, upTo) : upTo) - this.landed;
    if (n > 0) this._land(n);
    if (leaveAt !== Infinity) {
      this.leave(leaveAt);
      return false;
    }
    this.syncT = t;
    this.sig.holen(t); // the pin and its edge latches as the edges left them
    const nextEdge = this.sig.edgeCycle(this.sig._e);
    this.quietUntil = Math.min(nextEdge === null ? Infinity : nextEdge, this.pushCycle(this.landed));
    return true;
  }

  _land(n) {
    const mcu = this.model.mcu;
    const ch = this.ch;
    const sniffer = this.model.b.sniffer;
    let x = 0;
    if (sniffer && sniffer.sniffs(ch)) {
      for (let i = this.landed; i < this.landed + n; i++) {
        x = this.xAt(this.ceilH(this.fallOf(i)));
        sniffer.feed(x);
      }
    } else {
      x = this.xAt(this.ceilH(this.fallOf(this.landed + n - 1)));
    }
    this.landed += n;
    ch.transCount -= n;
    mcu.writeUint32(ch.writeAddr, x);
  }

  // Cycle of the next push the channel will move (for idle skipping: a pass
  // that reads the capture repeats only up to there), or of the next edge
  // that is not yet known to keep the fast path exact.
  nextVisible(now) {
    if (this.paused) return now + 1;
    const i = this.pushesUpTo(now);
    const p = this.pushCycle(i);
    if (p === Infinity) return Infinity;
    const bad = this.badEdgeUpTo(p);
    return bad === null ? p : Math.min(p, this.sig.edgeCycle(bad));
  }

  // Pushes made while the channel is paused wait in the FIFO; after the resume
  // the channel moves them with the clock tick that ends the resuming
  // instruction (as rp2040js does), so at the resume's own cycle they wait still.
  _held(t) {
    return this.paused || t <= this.resumeAt;
  }

  pause(t) {
    this.paused = true;
    this.pauseAt = t;
  }
  // false: the pushes waiting in the FIFO would run the count out; the caller
  // leaves the fast path first
  canResume(t) {
    return this.pushesUpTo(t) - this.landed < this.ch.transCount;
  }
  resume(t) {
    this.paused = false;
    this.resumeAt = t;
    this._planEvent();
  }

  // The completion of the channel is visible by itself (its interrupt): an
  // event at the push that runs the count out.
  _planEvent() {
    const count = this.ch.transCount;
    let at = Infinity;
    if (!this.paused && count > 0) {
      const i = this.landed + count - 1;
      // a generated segment is looked at only as far as its edges are known
      const sig = this.sig;
      const e = this.e0 + 2 * i;
      const r = sig._recs[sig._recs.length - 1];
      const planned = sig._wartend.length && sig._wartend[0].kind === 'plan';
      if (r && e >= r.e0 + r.n && planned) at = Math.max(sig._endCycle, this.model.b.cycles) + 1; // a plan's segments are placed as they come
      else if (!r || r.kind !== 'gen' || r.done || e < r.e0 + r.n) at = this.pushCycle(i);
      else at = Math.max(sig._endCycle, this.model.b.cycles) + 1; // look again there (the last edge known), with more edges known
    }
    if (this.event && this.event.at === at) return;
    if (this.event) this.event.cancel();
    this.event = null;
    if (at === Infinity) return;
    this.event = this.model.b.schedule(at, () => {
      this.event = null;
      if (this.s.fast === this) this.model.sync();
      if (this.s.fast === this) this._planEvent();
    });
  }

  // ---- back to the lock-step model ----

  // Writes the exact lock-step state at cycle t (<= now, at or after the last
  // sync) into the rp2040js objects: issue cycles <= t done.
  leave(t) {
    const model = this.model;
    const was = model._busy;
    model._busy = true;
    try {
      this._leave(t);
    } finally {
      model._busy = was;
    }
  }

  _leave(t) {
    const { s, sm, sig } = this;
    if (this.event) this.event.cancel();
    this.event = null;
    // pushes made by t; those after the pause wait in the FIFO
    const made = this.pushesUpTo(t);
    const landedNow = this._held(t) ? Math.min(made, this.pushesUpTo(this.pauseAt)) : made;
    if (landedNow > this.landed) this._land(landedNow - this.landed);
    if (this.event) this.event.cancel();
    this.event = null;
    sm.rxFIFO.reset();
    for (let i = landedNow; i < made; i++) sm.rxFIFO.push(this.xAt(this.ceilH(this.fallOf(i))));
    const h = this.h;
    let pc;
    let next;
    let lowSide = false;
    if (made > 0) {
      const i = made - 1;
      const c = this.ceilH(this.fallOf(i));
      const r = sig.edgeCycle(this.e0 + 2 * i + 1);
      const from = Math.max(r === null ? Infinity : r, c + 3);
      const rise = from === Infinity ? Infinity : from + mod4(h + 3 - from); // low-side test that sees high
      if (t <= rise) {
        lowSide = true;
        const u = t - (c + 2);
        if (u === -1) [pc, next] = [3, t + 1];
        else if (u % 4 === 0) [pc, next] = [4, t + 1];
        else if (u % 4 === 1) [pc, next] = t === rise ? [1, t + 1] : [5, t + 1];
        else if (u % 4 === 2) [pc, next] = [3, t + 2];
        else [pc, next] = [3, t + 1];
      }
    }
    if (!lowSide) {
      const c = this.floorH(t);
      const f = this.fallOf(made);
      if (f !== null && this.ceilH(f) === t) [pc, next] = [2, t + 1];
      else if (t === c) [pc, next] = [0, t + 1];
      else [pc, next] = [1, c + 4];
    }
    let dec = countMod(h + 1, this.te, t);
    if (lowSide && mod4(t) === mod4(h + 1)) dec--;
    sm.x = (this.xe - dec) >>> 0;
    sm.pc = pc;
    sm.waiting = false;
    sm.updateDMARx();
    s.base = next;
    s.n = 0;
    s.next = next;
    s.fast = null;
    sig.holen(t);
    for (const w of this.watches) this._leaveWatch(w, t);
    sig.fastOwner = null;
    this.model.fastLeft++;
    this.model._left = true;
  }

  // A phase watch's lock-step state at cycle t (issues <= t done), from the
  // last edge since the entry or the rise before it (watchState).
  _leaveWatch(w, t) {
    const sm = w.sm;
    const n = this.sig.edgesUpTo(t, this.e0);
    // the last edge at or before t: one since the entry, or the rise before it
    const last = n > this.e0 ? n - 1 : this.e0 - 1;
    const { pc, stalled } = watchState(this.sig, last, t);
    sm.pc = pc;
    sm.waiting = stalled;
    w.pinWait = stalled;
    if (stalled) {
      sm.waitType = WAIT_PIN;
      sm.waitPolarity = true;
      sm.waitIndex = this.sig.pin;
      sm.waitDelay = 0;
      sm.updatePC = false;
    }
    w.base = t + 1;
    w.n = 0;
    w.next = t + 1;
    w.watch = null;
  }
}

// The phase watch program on machine o, watching `pin`.
function isWatch(model, o, pin) {
  const sm = o.sm;
  const instr = o.pio.instructions;
  const form = WAECHTER_FORMEN.find((f) => sm.wrapTop === f.top && sm.wrapBottom === f.bottom);
  if (!form) return false;
  for (let i = 0; i < form.instr.length; i++) {
    const want = i === 4 ? form.instr[i] | pin : form.instr[i];
    if (instr[WAECHTER_AB + i] !== want) return false;
  }
  return ((sm.execCtrl >>> 24) & 0x1f) === pin && sm.pc >= WAECHTER_AB && sm.pc <= form.top;
}

// ... at rest with the pin high: instruction 6 issues at t + 1
// Its state at cycle t (issues <= t done) with edge `last` the last one at
// or before t (-1: none): 6 at every cycle while high; after a fall at f 7,
// 8, 9 at f+1..f+3, the WAIT at f+4 and stalled from there; after a rise at
// r (the WAIT ended at r) 11, 13, 15 at r+1..r+3, 6 from r+4.
function watchState(sig, last, t) {
  let pc = WAECHTER_AB;
  let stalled = false;
  if (last >= 0) {
    const d = t - sig.edgeCycle(last);
    if (sig.edgeLevel(last) === 0) {
      pc = WAECHTER_AB + 1 + Math.min(d, 3);
      stalled = d >= 4;
    } else if (d < 3) pc = WAECHTER_AB + 5 + 2 * d;
  }
  return { pc, stalled };
}

// ... in that state at t with the pin high since the edge before `e` (the
// next one, a fall); its next issue at t + 1
function watchFollows(o, sig, e, t) {
  const sm = o.sm;
  if (o.div256 !== 256 || sm.sidesetCount !== 0 || sm.execValid || sm.waiting || o.pinWait || o.next !== t + 1) return false;
  return sm.pc === watchState(sig, e - 1, t).pc;
}

// Whether machine s (lock-step, all issues <= t done) can go on in the fast
// path from here: returns { ch, sig, h } or null.
function eligible(model, s, t) {
  const sm = s.sm;
  const pio = s.pio;
  const index = s.idx;
  if (!s.on || sm.waiting || sm.execValid || s.div256 !== 256) return null;
  if (sm.sidesetCount !== 0 || sm.wrapTop < 5 || sm.inputShiftCount !== 0) return null;
  if (!(sm.shiftCtrl & SHIFTCTRL_AUTOPUSH) || sm.shiftCtrl & SHIFTCTRL_FJOIN_TX || sm.pushThreshold !== 32) return null;
  if (!sm.rxFIFO.empty) return null;
  let h;
  if (sm.pc === 0 && s.next === t + 1) h = mod4(t);
  else if (sm.pc === 1 && s.next > t && s.next <= t + 3) h = mod4(s.next);
  else return null;
  for (let i = 0; i < FLANKEN.length; i++) if (pio.instructions[i] !== FLANKEN[i]) return null;
  if ((pio.irq0IntEnable | pio.irq1IntEnable) & (1 << index)) return null;
  const pin = (sm.execCtrl >>> 24) & 0x1f;
  // the pin's only source, high, with a fall next
  let sig = null;
  for (const src of model._inputs) {
    if (src.pin !== pin) continue;
    if (sig || !src.edgeCycle) return null;
    sig = src;
  }
  if (!sig || sig.fastOwner || sig.level !== 1 || !model.mcu.gpio[pin].inputValue) return null;
  if (model.b.pins.ext[pin] !== 1) return null;
  const nc = sig.edgeCycle(sig._e);
  if (nc !== null && (nc <= t || sig.edgeLevel(sig._e) !== 0)) return null;
  // every other machine in lock-step must run the edge program or the phase
  // watch on a pin of its own, or the phase watch on this pin at rest (it goes
  // along); a program that may read this pin otherwise needs its edges one by one
  const watches = [];
  for (const o of model.sm) {
    if (o === s || !o.on || o.fast || o.watch) continue;
    // a machine that only counts X (the rising-edge program with its test
    // switched off) reads no pin: it goes on in lock-step beside this one
    const pass = !o.sm.execValid && !o.sm.waiting && model._pass(o);
    if (pass && pass.decs > 0 && !pass.pin) continue;
    const opin = (o.sm.execCtrl >>> 24) & 0x1f;
    if (opin !== pin && isWatch(model, o, opin)) continue;
    if (isWatch(model, o, pin)) {
      if (!watchFollows(o, sig, sig._e, t)) return null;
      watches.push(o);
      continue;
    }
    if (o.sm.pc > 5 || o.sm.execValid || opin === pin) return null;
    if (o.pio !== pio && FLANKEN.some((v, i) => o.pio.instructions[i] !== v)) return null; // not the edge program there
  }
  // its channel: the only enabled one on this DREQ, running, word to a fixed RAM word
  let ch = null;
  for (const c of model.mcu.dma.channels) {
    if (c.treq !== DREQ_RX0[s.blk] + index || !(c.ctrl & CTRL_EN)) continue;
    if (ch) return null;
    ch = c;
  }
  if (!ch || !(ch.ctrl & CTRL_BUSY) || ch.transCount < 1 || ch.dataSize !== 4) return null;
  if (ch.ctrl & (CTRL_INCR_READ | CTRL_INCR_WRITE | CTRL_BSWAP) || ch.chainTo !== ch.index) return null;
  if (ch.readAddr !== RXF0[s.blk] + 4 * index) return null;
  const w = ch.writeAddr >>> 0;
  if (w < SRAM_LO || w >= SRAM_HI || w & 3) return null;
  return { ch, sig, h, watches };
}

module.exports = { FastMachine, eligible, FLANKEN };
