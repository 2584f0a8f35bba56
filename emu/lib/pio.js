'use strict';
// PIO0 and PIO1 in lock-step with the processor. rp2040js decodes and executes the
// instructions; this model decides when each enabled state machine issues:
// one instruction per state-machine clock plus its delay, the clock divided by
// CLKDIV, a stalled instruction retried every clock. The machines are brought
// up to the current cycle before every processor or DMA access to PIO0 or DMA
// and before every input change, so whatever can see the PIO sees it exactly
// as if it had been stepped every cycle. Between those moments a wake-up event
// is planned whenever a machine can do something visible on its own.
//
// All eight machines (PIO0's four, then PIO1's) are stepped the same way on
// one time line, each on its own pins, FIFOs and DREQs, so machines of both
// blocks see an input change at the same cycle. `block: n` models one block
// alone.
// WAIT on a pin: skipped while the pin lacks the level; when it comes, the
// next instruction issues one cycle after it, as on the chip.
// FDEBUG is rp2040js's: each stall, overflow and underflow sets its machine's
// bit, a write of 1 clears it, and a machine still stalled sets it again at
// once (it retries every clock); a stall skipped here keeps its flag.
//
// Input changes placed at exact cycles (addInput) are applied in the middle of
// a catch-up, at their cycle, so a signal edge does not wait for the next
// instruction boundary of the processor.
//
// Lazy mode: loop passes made only of JMPs whose outcome does not depend on X
// (X-- to the next instruction, JMP PIN on a pin that cannot change before the
// catch-up ends, unconditional JMP) change nothing but X; they are skipped in
// one jump. An X-- that jumps elsewhere does so while X is not 0: such passes
// are skipped as far as X allows, and a wake-up is planned where it runs out. Results are identical to exact stepping (test: messung-pio).
//
// Not modelled: the two-flop input synchroniser (inputs are seen in the cycle
// they change), pin outputs of the PIO at exact cycles, IRQ flags between
// machines at exact cycles, chip-driven input pins changing between catch-ups.
// rp2040js does not export its FIFO class; a machine's own FIFO gives it.
//
// Fast path (default; `fast: false` or EMU_LOCKSTEP=1 for the lock-step model alone): a machine
// running the firmware's edge program with its DMA channel is computed from
// its signal's edge list instead of stepped (lib/schnellpfad.js); it goes
// back to lock-step, at the exact cycle, wherever that does not apply, and
// returns when it can. `poke(fn)` runs fn with every machine in lock-step
// state (for tests that set X or a transfer count directly).

const { FastMachine, eligible } = require('./schnellpfad');

const FJOIN_RX = 1 << 31;
const DMA_CH_CTRL = new Set([0x0c, 0x10, 0x20, 0x30]);
const DMA_CH_COUNT = new Set([0x08, 0x1c, 0x24, 0x38]);
const DMA_CTRL_KEEP = 0xfffffe; // CTRL bits other than EN
// DMA registers a write to which leaves a fast machine alone: INTR, INTE0,
// INTF0, INTS0, INTE1, INTF1, INTS1, TIMER0-3, SNIFF_CTRL, SNIFF_DATA
const DMA_HARMLESS = new Set([0x400, 0x404, 0x408, 0x40c, 0x414, 0x418, 0x41c, 0x420, 0x424, 0x428, 0x42c, 0x434, 0x438]);
const PIO_FDEBUG = 0x008;
const PIO_IRQ = 0x030;

class PioModel {
  constructor(board, opts = {}) {
    this.b = board;
    this.mcu = board.mcu;
    const blocks = opts.block === undefined ? [0, 1] : [opts.block];
    this.pio = this.mcu.pio[blocks[0]];
    this.lazy = !!opts.lazy;
    // EMU_LOCKSTEP=1: the lock-step model alone wherever `fast` is not given (a reference run of the tests)
    this.fastOn = opts.fast ?? process.env.EMU_LOCKSTEP !== '1';
    this.fastEntered = 0; // times a machine went to the fast path
    this.fastLeft = 0; // and back to lock-step
    this._hooked = new Set(); // RAM words of fast channels with an access hook
    this._riseAt = null; // last rise taken in lock-step (a chance to enter the fast path after it)
    this._left = false; // a machine went back to lock-step since the last plan
    this.now = 0; // cycle of the instruction being executed during a catch-up
    this.steps = 0; // instructions executed one by one
    this.skipped = 0; // loop passes skipped (lazy)
    this._busy = false;
    this._wake = null;
    this._inputs = []; // sources of exact-cycle input changes: { peek() -> {cycle, level} | null, take() }
    // each machine with its block (pio, blk) and its number in it (idx)
    this.sm = [];
    for (const blk of blocks) {
      const pio = this.mcu.pio[blk];
      pio.machines.forEach((sm, idx) => this.sm.push({ sm, pio, blk, idx, on: false, base: 0, n: 0, div256: 256, next: Infinity, fast: null, watch: null }));
    }
    for (const blk of blocks) this._patch(this.mcu.pio[blk]);
    this._patchDma();
    board.addDriveHook((pin) => {
      if (this._busy) return; // a source of ours, inside a catch-up
      this.catchUp();
      // another driver on a pin the fast path computes: lock-step from here
      for (const s of this.sm) if (s.fast && s.fast.sig.pin === pin) s.fast.leave(this.b.cycles);
      this._planAt(this.b.cycles + 1);
    });
    // idle skipping: a pass that reads the capture repeats only until it moves
    board.captureNext = (which, from) => this.nextVisible(which, from);
    this._faulOffen = false; // some input is put on its pin only when read (see _unbeobachtet)
    this._faulPins = 0;
    if (this.fastOn) this._faulEinbauen();
  }

  // ---- inputs nobody samples ----
  //
  // Before a state machine runs, an input's edges change nothing but the
  // pin's level and its edge latches in IO_BANK0, and both are seen only
  // when read: by GPIO_IN (SIO, DMA), IO_BANK0's status and interrupt
  // registers, or from outside (b.level). With no machine enabled, no
  // interrupt enabled on the pin, no PWM input on it, no driver of the chip's
  // own on it and nobody watching its changes, such an input gets no wake-up
  // per edge: it is brought up to the present before each of those reads,
  // and before every write that could change what its edges do (pad, GPIO
  // control, output enable), after which the plan looks again. An edge at a
  // cycle up to the read's instruction start is seen, as with a wake-up at
  // it. The lock-step model (fast: false) keeps the wake-ups as reference.

  _faulEinbauen() {
    const self = this;
    const mcu = this.mcu;
    const b = this.b;
    const nachholen = () => {
      if (self._nachzuholen()) self.catchUp();
    };
    const proto = Object.getOwnPropertyDescriptor(mcu, 'gpioValues') || Object.getOwnPropertyDescriptor(Object.getPrototypeOf(mcu), 'gpioValues');
    Object.defineProperty(mcu, 'gpioValues', {
      configurable: true,
      get() {
        nachholen();
        return proto.get.call(mcu);
      },
    });
    // writes after which an input may have to be watched edge by edge
    const schreiben = (obj, betrifft) => {
      const w = obj.writeUint32.bind(obj);
      obj.writeUint32 = (offset, value) => {
        if (!betrifft(offset) || !self._nachzuholen()) return w(offset, value);
        self.catchUp();
        w(offset, value);
        self._plan();
      };
    };
    const block = (key) => b._hookedBlocks.get(key) || mcu.peripherals[key];
    const io = block(0x40014);
    const ioLesen = io.readUint32.bind(io);
    io.readUint32 = (offset) => {
      nachholen();
      return ioLesen(offset);
    };
    schreiben(io, () => true);
    schreiben(block(0x4001c), () => true);
    schreiben(mcu.sio, (o) => o >= 0x020 && o <= 0x02c); // GPIO_OE, _SET, _CLR, _XOR
    b.pins.readHooks.push((pin) => {
      if (self._faulPins & (1 << pin) || self._schnellPin(pin)) self.catchUp();
    });
    b.pins.watchHooks.push((pin) => {
      if (self._faulPins & (1 << pin)) self._plan();
    });
  }

  // Whether a read of a pin must bring inputs up first: some input goes
  // without wake-ups, or a machine on the fast path (its pin follows at syncs).
  _nachzuholen() {
    if (this._faulOffen) return true;
    for (const s of this.sm) if (s.fast) return true;
    return false;
  }
  _schnellPin(pin) {
    for (const s of this.sm) if (s.fast && s.fast.sig.pin === pin) return true;
    return false;
  }

  // Whether input src can go without a wake-up per edge (see above).
  _unbeobachtet(src) {
    if (!src.holen || src.fastOwner) return false;
    for (const pio of this.mcu.pio) for (const m of pio.machines) if (m.enabled) return false;
    const p = src.pin;
    if (p % 2 === 1) return false; // a PWM slice's B input
    const g = this.mcu.gpio[p];
    if (g.irqEnableMask || (g.ctrl & 0x1f) === 4) return false;
    const pins = this.b.pins;
    return pins.listeners[p].length === 0 && pins.chipLevel(p) < 0;
  }

  _faulPruefen() {
    let pins = 0;
    for (const src of this._inputs) {
      const faul = this.fastOn && this._unbeobachtet(src);
      if (src.faul && !faul) {
        // watched from here: up to the present first
        this._busy = true;
        try {
          src.holen(this.b.cycles);
        } finally {
          this._busy = false;
        }
      }
      src.faul = faul;
      if (faul) pins |= 1 << src.pin;
    }
    this._faulPins = pins;
    this._faulOffen = pins !== 0;
  }

  // Runs fn with every machine in its exact lock-step state at the present
  // cycle (X, PC, FIFO, transfer count as rp2040js holds them); the fast path
  // takes over again afterwards where it applies.
  poke(fn) {
    this.catchUp();
    this._leaveAll();
    fn();
    this._plan();
  }

  // Up to the present, with wake-ups planned for what is in lock-step.
  sync() {
    if (this._busy) return;
    this.catchUp();
    this._plan();
  }

  _leaveAll(pio = null) {
    for (const s of this.sm) if (s.fast && (!pio || s.pio === pio)) s.fast.leave(this.b.cycles);
  }

  // Next cycle at which a fast machine changes what the firmware can read
  // (Infinity when none will).
  // which: machines (or 'alle' for all) as recorded by the idle skipper, null for all
  nextVisible(which = null, from = this.b.cycles) {
    const all = which === null || which.has('alle');
    let at = Infinity;
    for (const s of this.sm) if (s.fast && (all || which.has(s))) at = Math.min(at, s.fast.nextVisible(from));
    return at;
  }

  // ---- hooks into the peripheral objects ----

  _patch(pio) {
    const self = this;
    const pr = pio.readUint32.bind(pio);
    const pw = pio.writeUint32.bind(pio);
    pio.readUint32 = (offset) => {
      self.catchUp();
      // FDEBUG, CTRL and IRQ read the same from a fast machine and its phase
      // watch (which sets no flag there); the rest needs their exact state
      const o = offset & 0xfff;
      if (o !== PIO_FDEBUG && o !== 0 && o !== PIO_IRQ) self._leaveAll(pio);
      const v = pr(offset);
      self._plan();
      return v;
    };
    pio.writeUint32 = (offset, value) => {
      self.catchUp();
      // clearing FDEBUG or IRQ flags changes nothing a fast machine computes (a
      // machine waiting on an IRQ flag is never fast)
      const o = offset & 0xfff;
      // (every block's: a machine started here may read another block's fast pin)
      if (o !== PIO_FDEBUG && o !== PIO_IRQ) self._leaveAll();
      pw(offset, value);
      self._afterWrite(pio, offset);
      self._plan();
    };
  }

  _patchDma() {
    const dma = this.mcu.dma;
    const self = this;
    const dr = dma.readUint32.bind(dma);
    const dw = dma.writeUint32.bind(dma);
    dma.readUint32 = (offset) => {
      self.catchUp();
      return dr(offset);
    };
    dma.writeUint32 = (offset, value) => {
      self.catchUp();
      self._dmaWrite(offset & 0xfff, value >>> 0);
      dw(offset, value);
      self._plan(); // a resumed channel frees the FIFO: a stalled machine goes on
    };
  }

  // A DMA register write, before it takes effect: pausing and resuming a fast
  // machine's channel is followed, anything else that could touch one sends
  // it back to lock-step first.
  _dmaWrite(o, value) {
    if (!this.sm.some((s) => s.fast)) return;
    if (DMA_HARMLESS.has(o)) return;
    if (o < 0x300) {
      const chIdx = o >> 6;
      const reg = o & 0x3f;
      for (const s of this.sm) {
        const F = s.fast;
        if (!F) continue;
        const ch = F.ch;
        if (ch.index !== chIdx) {
          // another channel that would serve this machine's DREQ
          const treq = (value >>> 15) & 0x3f;
          if (DMA_CH_CTRL.has(reg) && value & 1 && treq === ch.treq) F.leave(this.b.cycles);
          continue;
        }
        if (DMA_CH_COUNT.has(reg) && (reg !== 0x1c || value !== 0)) continue; // the reload value only
        if (DMA_CH_CTRL.has(reg) && (ch.ctrl & DMA_CTRL_KEEP) === (value & DMA_CTRL_KEEP)) {
          const en = (value & 1) !== 0;
          if (!en && !F.paused) F.pause(this.b.cycles);
          else if (en && F.paused) {
            if (F.canResume(this.b.cycles)) F.resume(this.b.cycles);
            else F.leave(this.b.cycles);
          }
          continue;
        }
        F.leave(this.b.cycles);
      }
      return;
    }
    this._leaveAll(); // MULTI_CHAN_TRIGGER, CHAN_ABORT, debug registers
  }

  _afterWrite(pio, offset) {
    const t = this.b.cycles;
    if (offset === 0x000) {
      // CTRL: enabling starts issuing with the next cycle
      for (const s of this.sm) {
        if (s.pio !== pio) continue;
        if (s.sm.enabled && !s.on) {
          s.on = true;
          this._rebase(s, t + 1);
        } else if (!s.sm.enabled) {
          s.on = false;
          s.next = Infinity;
        }
      }
      return;
    }
    if (offset >= 0x0c8 && offset < 0x128) {
      const k = (offset - 0x0c8) / 0x18 | 0;
      const s = this.sm.find((m) => m.pio === pio && m.idx === k);
      const reg = (offset - 0x0c8) % 0x18;
      if (reg === 0x00) {
        // CLKDIV: INT 0 means 65536
        const int = s.sm.clockDivInt || 65536;
        const next = s.on ? s.next : t + 1;
        s.div256 = int * 256 + s.sm.clockDivFrac;
        this._rebase(s, next);
      } else if (reg === 0x08) {
        // SHIFTCTRL: FJOIN_RX gives the RX FIFO the TX FIFO's storage
        const want = s.sm.shiftCtrl & FJOIN_RX ? 8 : 4;
        if (s.sm.rxFIFO.size !== want) {
          const f = new s.sm.rxFIFO.constructor(want);
          for (const v of s.sm.rxFIFO.items.slice(0, want)) f.push(v);
          s.sm.rxFIFO = f;
          s.sm.updateDMARx();
        }
      }
    }
  }

  _rebase(s, cycle) {
    s.base = cycle;
    s.n = 0;
    s.next = cycle;
  }

  _advance(s, clocks) {
    s.n += clocks;
    if (s.div256 === 256) s.next = s.base + s.n;
    else {
      s.next = s.base + Math.floor((s.n * s.div256) / 256);
      if (s.n > 1e6 && (s.n * s.div256) % 256 === 0) this._rebase(s, s.next);
    }
  }

  // ---- exact-cycle inputs ----

  addInput(source) {
    this._inputs.push(source);
    source.onSync = () => this.sync();
    this._plan();
  }

  _nextInput() {
    let best = null;
    for (const src of this._inputs) {
      if (src.fastOwner || src.faul) continue;
      const e = src.peek();
      if (e && (!best || e.cycle < best.e.cycle)) best = { src, e };
    }
    return best;
  }

  // ---- stepping ----

  // Brings every enabled machine up to cycle t (all issues at cycles <= t done).
  catchUp(t = this.b.cycles) {
    if (this._busy) return;
    this._busy = true;
    try {
      if (this._faulOffen) for (const src of this._inputs) if (src.faul) src.holen(t);
      // fast machines first: one that leaves does so at a cycle <= t, and the
      // lock-step loop below steps it on from there
      for (const s of this.sm) if (s.fast) s.fast.sync(t);
      for (;;) {
        const inp = this._nextInput();
        if (inp && inp.e.cycle <= t) {
          this._runTo(inp.e.cycle - 1); // an instruction issued at the change's cycle sees the new level
          this.now = inp.e.cycle;
          inp.src.take(); // drives the pin; the drive hook finds us busy
          // a machine back on its high side a few cycles after a rise may take the fast path
          if (inp.e.level === 1 && this.fastOn) this._riseAt = inp.e.cycle;
          continue;
        }
        this._runTo(t);
        break;
      }
      this.now = t;
      if (this.fastOn) this._enterFast(t);
    } finally {
      this._busy = false;
    }
    // a machine back in lock-step needs its wake-ups, whoever asked for this catch-up
    if (this._left) {
      this._left = false;
      this._plan();
    }
  }

  _enterFast(t) {
    for (let i = 0; i < this.sm.length; i++) {
      const s = this.sm[i];
      if (!s.on || s.fast || s.watch) continue;
      const ok = eligible(this, s, t);
      if (!ok) continue;
      s.fast = new FastMachine(this, s, ok.ch, ok.sig, t, ok.h, ok.watches);
      this.fastEntered++;
      this.b.volatileChannels.set(ok.ch.index, s);
      const w = ok.ch.writeAddr >>> 0;
      if (!this._hooked.has(w)) {
        // the firmware reads the time stamp word: the landed pushes first
        this._hooked.add(w);
        this.b.volatileWords.set(w, s);
        this.b.addAccessHook(w, w + 4, () => this.sync());
      }
    }
  }

  _runTo(t) {
    for (const s of this.sm) {
      if (!s.on || s.fast || s.watch) continue;
      const sm = s.sm;
      while (s.next <= t) {
        this.now = s.next;
        if (s.pinWait && !sm.waiting) {
          // A stalled WAIT on a pin completes in the first cycle the pin has
          // the level (rp2040js completes it as the pin changes), and the
          // next instruction issues one cycle later.
          s.pinWait = false;
          this._advance(s, 1);
          continue;
        }
        if (sm.waiting) {
          if ((sm.waitType === 2 && sm.rxFIFO.full) || this._pinWaitUnmet(sm)) {
            // stalled on a full RX FIFO: nothing changes until it is read; or
            // waiting for a pin level: nothing changes before the pin does,
            // and every input change brings the machines up to it first
            const left = t - s.next;
            const clocks = Math.max(1, Math.floor((left * 256) / s.div256) + 1);
            this._advance(s, clocks);
            continue;
          }
          const c0 = sm.cycles;
          sm.checkWait();
          const late = s.pinWait && !sm.waiting ? 1 : 0;
          if (late) s.pinWait = false;
          this._advance(s, 1 + late + (sm.waiting ? 0 : sm.cycles - c0));
          this._moved(sm);
          continue;
        }
        if (this.lazy && !sm.execValid) {
          const pass = this._pass(s);
          if (pass) {
            const clocksLeft = Math.floor(((t - s.next) * 256) / s.div256);
            const n = Math.min(Math.floor(clocksLeft / pass.clocks), pass.most);
            if (n >= 1) {
              sm.x = (sm.x - ((n * pass.decs) % 0x100000000) + 0x100000000) >>> 0;
              this._advance(s, n * pass.clocks);
              this.skipped += n;
              continue;
            }
          }
        }
        const c0 = sm.cycles;
        sm.step();
        if (sm.waiting && sm.waitType === 1) s.pinWait = true; // rp2040js checked the level at issue: stalled
        this.steps++;
        this._advance(s, Math.max(1, sm.cycles - c0));
        this._moved(sm);
      }
    }
  }

  // A push is taken by an active DMA channel at once (transfers take no bus time).
  _moved(sm) {
    if (!sm.rxFIFO.empty) this.mcu.clock.tick(0);
  }

  // WAIT on a GPIO level that the pin does not have (rp2040js wait type 1).
  _pinWaitUnmet(sm) {
    if (sm.waitType !== 1) return false;
    const pin = this.mcu.gpio[sm.waitIndex];
    return !!pin && pin.inputValue !== sm.waitPolarity;
  }

  // A loop pass from the machine's PC that changes nothing but X, or null.
  _pass(s) {
    const sm = s.sm;
    if (sm.sidesetCount) return null;
    const instr = s.pio.instructions;
    const start = sm.pc;
    let pc = start;
    let clocks = 0;
    let decs = 0;
    let pin = false; // a JMP PIN in the pass
    let xJump = false; // an X-- whose jump needs X nonzero
    for (let i = 0; i < 8; i++) {
      const op = instr[pc];
      if (op >> 13 !== 0) return null;
      const cond = (op >> 5) & 7;
      const target = op & 0x1f;
      const after = pc === sm.wrapTop ? sm.wrapBottom : (pc + 1) & 0x1f;
      let next;
      if (cond === 0) next = target;
      else if (cond === 2) {
        // X-- to elsewhere: taken while X is not 0, which the skip checks (xJump)
        if (target !== after) xJump = true;
        decs++;
        next = target;
      } else if (cond === 6) {
        pin = true;
        next = this.mcu.gpio[(sm.execCtrl >>> 24) & 0x1f].inputValue ? target : after;
      } else return null;
      clocks += 1 + ((op >> 8) & 0x1f);
      pc = next;
      if (pc === start) {
        // passes that can be skipped: all of them, or with such an X-- as many as X allows
        const most = xJump ? Math.floor(sm.x / decs) : Infinity;
        return most >= 1 ? { clocks, decs, pin, most } : null; // decs 0: a loop polling a pin
      }
    }
    return null;
  }

  // Plans a wake-up for the first moment a machine can act on its own: a
  // machine not in a pure X loop, or the next exact-cycle input change.
  _plan() {
    if (this._busy) return;
    this._faulPruefen();
    let at = Infinity;
    for (const s of this.sm) {
      if (!s.on || s.fast || s.watch) continue;
      const sm = s.sm;
      if (sm.waiting) {
        if ((sm.waitType === 2 && sm.rxFIFO.full) || this._pinWaitUnmet(sm)) continue;
      } else {
        const pass = this._pass(s);
        if (pass && pass.most === Infinity) continue;
        // with an X-- that needs X: awake where X would run out
        if (pass) {
          at = Math.min(at, s.next + Math.floor((pass.most * pass.clocks * s.div256) / 256));
          continue;
        }
      }
      at = Math.min(at, s.next);
    }
    const inp = this._nextInput();
    if (inp) at = Math.min(at, inp.e.cycle);
    if (this._riseAt !== null) {
      if (this._riseAt + 6 > this.b.cycles) at = Math.min(at, this._riseAt + 6);
      this._riseAt = null;
    }
    if (at !== Infinity) this._planAt(at);
  }

  _planAt(at) {
    if (this._wake && this._wake.at <= at && this._wake.at > this.b.cycles - 1 && !this._wake.done) return;
    if (this._wake) this._wake.cancel();
    const w = this.b.schedule(at, () => {
      w.done = true;
      this.catchUp();
      this._plan();
    });
    this._wake = w;
  }
}

module.exports = { PioModel };
