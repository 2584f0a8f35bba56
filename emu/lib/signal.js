'use strict';
// Signal source on a GPIO (F1 = GPIO2): edges at exact processor cycles,
// handed to the PIO model so that they take effect in the middle of a
// catch-up, at their own cycle. Segments are square waves (any frequency,
// duty, start, stop, optional jitter) and single pulses (glitches); they are
// played in the order added and must not overlap. Every falling edge that is
// put on the pin is recorded in `falls` (cycles).
//
// Between segments and after the last one the pin is driven high.

// small deterministic PRNG for jitter
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

class SignalSource {
  constructor(board, pio, pin = 2) {
    this.b = board;
    this.pin = pin;
    this.falls = [];
    this.level = 1;
    this._segs = [];
    this._cur = null;
    this._last = -1; // cycle of the last edge handed out
    board.drive(pin, 1);
    pio.addInput(this);
  }

  // Square wave of `freq` Hz at clk_sys `clk` (default: the board's present
  // clock) from cycle `from` (default: now) with the high fraction `duty`,
  // until cycle `until` (the wave ends with its last complete period) or for
  // `periods` periods. `jitter`: each edge moved by up to that many cycles.
  square({ freq, clk, duty = 0.5, from, until = Infinity, periods = Infinity, jitter = 0, seed = 1 }) {
    const f = clk ?? this.b.clkSys;
    const period = f / freq;
    const start = from ?? this.b.cycles + 1;
    const rnd = mulberry32(seed);
    const lowPart = (1 - duty) * period;
    let k = 0;
    let phase = 0; // 0: next edge falls, 1: next edge rises
    const self = this;
    this._add({
      next() {
        for (;;) {
          if (k >= periods) return null;
          const ideal = start + k * period + (phase ? lowPart : 0);
          if (phase === 0 && start + (k + 1) * period > until) return null;
          let c = Math.round(ideal);
          if (jitter) c += Math.round((rnd() * 2 - 1) * jitter);
          if (c <= self._last) c = self._last + 1;
          const level = phase ? 1 : 0;
          if (phase) k++;
          phase ^= 1;
          return { cycle: c, level };
        }
      },
    });
    return this;
  }

  // One pulse to `level` of `width` cycles at cycle `at` (a glitch when short).
  pulse(at, width, level = 0) {
    let i = 0;
    this._add({
      next() {
        i++;
        if (i === 1) return { cycle: at, level };
        if (i === 2) return { cycle: at + width, level: level ^ 1 };
        return null;
      },
    });
    return this;
  }

  // Edges from a generator of their own: `next()` gives { cycle, level } in
  // rising cycle order, null at its end (lib/stoerung.js's signal plan).
  play(gen) {
    this._add(gen);
    return this;
  }

  _add(gen) {
    this._segs.push(gen);
    this._pending = undefined;
  }

  // PIO model interface
  peek() {
    if (this._pending !== undefined && this._pending !== null) return this._pending;
    while (this._segs.length) {
      const e = this._segs[0].next();
      if (e) {
        this._pending = e;
        return e;
      }
      this._segs.shift();
    }
    this._pending = null;
    return null;
  }
  take() {
    const e = this.peek();
    this._pending = undefined;
    if (!e) return;
    this._last = e.cycle;
    if (e.level === 0 && this.level === 1) this.falls.push(e.cycle);
    this.level = e.level;
    this.b.drive(this.pin, e.level);
  }
}

module.exports = { SignalSource, mulberry32 };
