'use strict';
// Signal plan of the bench: a square wave on F1 whose frequency follows steps
// and linear sweeps, interrupted by gaps and bursts, with optional jitter.
// Times are processor cycles; the plan hands out edges at whole cycles in the
// form SignalSource takes (`{ cycle, level }` from `next()`, null at the end).
//
// Each period starts with its falling edge. No falling edge lies inside a gap
// or the quiet part of a burst (the pin is held high there); a low phase that
// has begun is completed. A frequency of 0 (a step to 0) means no signal.

const { mulberry32 } = require('./signal');

// freq: Hz at the start; clk: processor cycles per second; from: cycle of the
// first falling edge; steps [{ at, freq }], sweeps [{ from, until, freq }]
// (linear from the frequency in force at `from` to `freq` at `until`), gaps
// [{ at, length }], burst { on, off } (from `from` on), all in cycles;
// jitter: each edge moved by up to that many cycles.
function signalPlan({ freq, duty = 0.5, clk, from, steps = [], sweeps = [], gaps = [], burst = null, jitter = 0, seed = 1 }) {
  const changes = [
    ...steps.map((s) => ({ start: s.at, step: s.freq })),
    ...sweeps.map((s) => ({ start: s.from, end: s.until, to: s.freq })),
  ].sort((a, b) => a.start - b.start);

  function freqAt(c) {
    let f = freq;
    for (const ch of changes) {
      if (ch.start > c) break;
      if (ch.step !== undefined) f = ch.step;
      else if (c >= ch.end) f = ch.to;
      else f += ((ch.to - f) * (c - ch.start)) / (ch.end - ch.start);
    }
    return f;
  }
  function quiet(c) {
    if (gaps.some((g) => c >= g.at && c < g.at + g.length)) return true;
    return burst !== null && c >= from && (c - from) % (burst.on + burst.off) >= burst.on;
  }
  // the first cycle at or after c where a falling edge may come (Infinity: none)
  function nextOn(c) {
    for (let guard = 0; guard < 1e6; guard++) {
      if (!quiet(c) && freqAt(c) > 0) return c;
      let n = Infinity;
      for (const g of gaps) if (g.at + g.length > c) n = Math.min(n, g.at + g.length);
      for (const ch of changes) if (ch.start > c) n = Math.min(n, ch.start);
      if (burst !== null && c >= from) {
        const cyc = burst.on + burst.off;
        n = Math.min(n, from + (Math.floor((c - from) / cyc) + 1) * cyc);
      }
      if (!Number.isFinite(n)) return Infinity;
      c = n;
    }
    return Infinity;
  }

  const rnd = mulberry32(seed);
  const wobble = () => (jitter ? Math.round((rnd() * 2 - 1) * jitter) : 0);
  // period starts are base + k * period while the frequency stays the same,
  // so long constant stretches do not pile up rounding errors
  let base = from;
  let k = 0;
  let f = NaN;
  let rise = null;
  return {
    freqAt,
    next() {
      if (rise !== null) {
        const e = { cycle: Math.round(rise) + wobble(), level: 1 };
        rise = null;
        k++;
        return e;
      }
      let t = base + (Number.isFinite(f) ? k * (clk / f) : 0);
      const on = nextOn(t);
      if (on === Infinity) return null;
      const fNow = freqAt(on);
      if (on !== t || fNow !== f) {
        base = on;
        k = 0;
        f = fNow;
        t = on;
      }
      rise = t + (1 - duty) * (clk / f);
      return { cycle: Math.round(t) + wobble(), level: 0 };
    },
  };
}

module.exports = { signalPlan };
