'use strict';
// Signal plan of the bench: a square wave on F1 whose frequency follows steps
// and linear sweeps, interrupted by gaps and bursts, with optional jitter.
// Times are processor cycles. The plan is a sequence of formula segments
// (`nextSegment()`: square stretches and phase-continuous linear sweeps, the
// form SignalSource places without generating edges, so the fast capture path
// takes any edge in O(1)); `next()` gives the same edges one by one
// (`{ cycle, level }`, null at the end).
//
// Each period starts with its falling edge. No falling edge lies inside a gap
// or the quiet part of a burst (the pin is held high there); a low phase that
// has begun is completed. A frequency of 0 (a step to 0) means no signal.
// A step takes effect at the first period start at or after it (the period in
// force runs out first), and so does the start of a sweep; during a sweep the
// phase advances with the linearly moving frequency.

const { chirpX, chirpPhase, formelSatz, formelKante } = require('./signal');

// freq: Hz at the start; clk: processor cycles per second; from: cycle of the
// first falling edge; steps [{ at, freq }], sweeps [{ from, until, freq }]
// (linear from the frequency in force at `from` to `freq` at `until`), gaps
// [{ at, length }], burst { on, off } (from `from` on), all in cycles;
// jitter: each edge moved by up to that many cycles (drawn per edge number
// from `seed`); until: no period starts at or after it (the last one is
// completed).
function signalPlan({ freq, duty = 0.5, clk, from, until = Infinity, steps = [], sweeps = [], gaps = [], burst = null, jitter = 0, seed = 1 }) {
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
  // the sweep in progress at c (the last one begun), or null
  function sweepAt(c) {
    let s = null;
    for (const ch of changes) {
      if (ch.start > c) break;
      s = ch.step === undefined && c < ch.end ? ch : null;
    }
    return s;
  }
  function quiet(c) {
    if (c >= until) return true;
    if (gaps.some((g) => c >= g.at && c < g.at + g.length)) return true;
    return burst !== null && c >= from && (c - from) % (burst.on + burst.off) >= burst.on;
  }
  // the first point after c at which quiet() or freqAt()'s course may change
  function nextPoint(c) {
    if (c >= until) return Infinity;
    let n = until;
    for (const g of gaps) {
      if (g.at > c) n = Math.min(n, g.at);
      else if (g.at + g.length > c) n = Math.min(n, g.at + g.length);
    }
    for (const ch of changes) {
      if (ch.start > c) n = Math.min(n, ch.start);
      else if (ch.end !== undefined && ch.end > c) n = Math.min(n, ch.end);
    }
    if (burst !== null) {
      const cyc = burst.on + burst.off;
      const m = Math.floor((Math.max(c, from) - from) / cyc);
      for (const p of [from + m * cyc, from + m * cyc + burst.on, from + (m + 1) * cyc]) if (p > c) n = Math.min(n, p);
    }
    return n;
  }
  // the first cycle at or after c where a falling edge may come (Infinity: none)
  function nextOn(c) {
    for (let guard = 0; guard < 1e6; guard++) {
      if (!quiet(c) && freqAt(c) > 0) return c;
      const n = nextPoint(c);
      if (!Number.isFinite(n)) return Infinity;
      c = n;
    }
    return Infinity;
  }

  // Segments: `t` is the next period start (a candidate); each segment ends at
  // the period start where the input is quiet or its frequency leaves the
  // segment's course, found among the period starts right at or after each
  // change point (nothing changes between them).
  const lowFrac = 1 - duty;
  let t = from;
  let done = false;
  function nextSegment() {
    if (done) return null;
    const base = nextOn(t);
    if (base === Infinity) {
      done = true;
      return null;
    }
    const f = freqAt(base);
    const sw = sweepAt(base);
    if (sw && sw.to !== f) {
      // a sweep: to the first period start at or after the next change point
      const seg = { kind: 'chirp', start: base, nuA: f / clk, nuB: sw.to / clk, T: sw.end - base, lowFrac, jit: jitter, seed };
      seg.phiT = ((seg.nuA + seg.nuB) * seg.T) / 2;
      const c = nextPoint(base);
      let K = Math.max(1, Math.ceil(chirpPhase(seg, c - base)));
      while (K > 1 && base + chirpX(seg, K - 1) >= c) K--;
      while (base + chirpX(seg, K) < c) K++;
      seg.K = K;
      t = base + chirpX(seg, K);
      return seg;
    }
    // constant: periods from base while nothing changes at a period start
    const P = clk / f;
    const at = (k) => base + k * P;
    const breaks = (k) => {
      const c = at(k);
      return nextOn(c) !== c || freqAt(c) !== f;
    };
    let K = Infinity;
    for (let c = nextPoint(base); c !== Infinity; c = nextPoint(c)) {
      let k = Math.max(1, Math.ceil((c - base) / P));
      while (k > 1 && at(k - 1) >= c) k--;
      while (at(k) < c) k++;
      // a sweep beginning exactly at a period start changes the frequency from the next one
      if (breaks(k)) K = k;
      else if (sweepAt(at(k)) && breaks(k + 1)) K = k + 1;
      if (K !== Infinity) break;
    }
    if (K === Infinity) done = true;
    else t = at(K);
    return { kind: 'square', start: base, period: P, lowPart: lowFrac * P, K, jit: jitter, seed };
  }

  // the same edges one by one (the segments' formula, as SignalSource has it)
  let rec = null;
  let j = 0;
  let e = 0;
  let last = -Infinity;
  function next() {
    while (!rec || j >= rec.n) {
      const seg = nextSegment();
      if (!seg) return null;
      rec = formelSatz(seg, e, 0);
      j = 0;
    }
    let c = formelKante(rec, j);
    if (c <= last) c = last + 1;
    last = c;
    const level = j % 2;
    j++;
    e++;
    return { cycle: c, level };
  }

  return { freqAt, nextSegment, next };
}

module.exports = { signalPlan };
