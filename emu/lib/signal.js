'use strict';
// Signal source on a GPIO (F1 = GPIO2): edges at exact processor cycles,
// handed to the PIO model so that they take effect in the middle of a
// catch-up, at their own cycle. Segments are square waves (any frequency,
// duty, start, stop, optional jitter) and single pulses (glitches); they are
// played in the order added and must not overlap. `falls` lists every falling
// edge put on the pin so far (cycles; `falls.length`, `falls[i]`).
//
// Between segments and after the last one the pin is driven high.
//
// The edges form one list, numbered from 0 across all segments. A square wave
// without jitter is computed edge by edge from its formula (any edge in O(1),
// so the fast capture path can count edges up to a cycle without visiting
// them); every other segment is generated in order and its edges are kept.
// Both give the same cycles: the formula is the generator's own expression.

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

// Generated edges kept at least, with vergessen (a long run's memory bound).
const BEHALTEN = 1 << 20;

// Counter-based draw: a number in [0, 1) from (seed, k) alone, so edge k's
// jitter is known without drawing the edges before it.
function ziehung(seed, k) {
  let h = (seed ^ 0x9e3779b9) >>> 0;
  h = Math.imul(h ^ (k >>> 0), 0x85ebca6b) >>> 0;
  h = Math.imul(h ^ Math.floor(k / 4294967296), 0xc2b2ae35) >>> 0;
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d) >>> 0;
  h ^= h >>> 15;
  h = Math.imul(h, 0x846ca68b) >>> 0;
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

// Jitter of edge e: a whole number of cycles within +-round(jit).
const wackeln = (jit, seed, e) => Math.round((ziehung(seed, e) * 2 - 1) * jit);

// Shortest distance in whole cycles between edges placed at round(a) and
// round(a + p), each moved by a jitter of at most jit (whole cycles: a
// draw moves an edge by at most round(jit)).
const abstandMin = (p, jit) => Math.floor(p - 1) + 1 - 2 * Math.round(jit);

// Whether every phase of a wave with these phases (cycles, before rounding)
// lasts at least 4 cycles after rounding and jitter: the fast path then needs
// no look at single edges.
function phasenSauber(lowPart, hi, jit, exact) {
  if (Math.round(jit) === 0 && exact) return lowPart >= 4 && hi >= 4; // (no edge moves)
  if (Math.round(jit) === 0) return lowPart >= 5 && hi >= 5;
  return abstandMin(lowPart, jit) >= 4 && abstandMin(hi, jit) >= 4;
}

// Number of whole periods k >= 0 with start + (k + 1) * period <= until (the
// generator's own stop test), at most `periods`.
function periodsUntil(start, period, until, periods) {
  if (until === Infinity) return periods;
  let k = Math.max(0, Math.floor((until - start) / period) - 2);
  while (k > 0 && start + k * period > until) k--;
  while (start + (k + 1) * period <= until) k++;
  return Math.min(k, periods);
}

// ---- formula segments: any edge from its number ----
// square: falls at start + k * period, rises lowPart later; chirp: a linear
// sweep, phase continuous, from nuA to nuB periods per cycle over T cycles
// (constant nuB after T), falls where the phase is whole, rises at a
// fraction lowFrac of each period. K periods (Infinity: no end); jit: each
// edge moved by up to that many cycles, drawn per edge number from seed.

// Cycle offset from the start at which the phase reaches phi.
function chirpX(r, phi) {
  if (phi > r.phiT) return r.T + (phi - r.phiT) / r.nuB;
  const a = (r.nuB - r.nuA) / (2 * r.T);
  return (2 * phi) / (r.nuA + Math.sqrt(r.nuA * r.nuA + 4 * a * phi));
}
function chirpPhase(r, x) {
  if (x <= 0) return 0;
  if (x > r.T) return r.phiT + (x - r.T) * r.nuB;
  return r.nuA * x + ((r.nuB - r.nuA) * x * x) / (2 * r.T);
}

// The record of a formula segment placed at edge e0 (f0 falls before it).
function formelSatz(seg, e0, f0) {
  const K = seg.K;
  const jit = seg.jit || 0;
  const r = { kind: seg.kind, e0, f0, n: 2 * K, nf: K, start: seg.start, K, jit, seed: seg.seed ?? 1 };
  let lo;
  let hi;
  if (seg.kind === 'square') {
    Object.assign(r, { period: seg.period, lowPart: seg.lowPart });
    lo = seg.lowPart;
    hi = seg.period - seg.lowPart;
    r.clean = phasenSauber(lo, hi, jit, Number.isInteger(seg.start) && Number.isInteger(seg.period) && Number.isInteger(seg.lowPart));
  } else {
    Object.assign(r, { nuA: seg.nuA, nuB: seg.nuB, T: seg.T, lowFrac: seg.lowFrac, phiT: ((seg.nuA + seg.nuB) * seg.T) / 2 });
    const nuMax = Math.max(seg.nuA, seg.nuB);
    lo = seg.lowFrac / nuMax;
    hi = (1 - seg.lowFrac) / nuMax;
    // (phases at least lo and hi cycles long: rounded, no shorter than abstandMin)
    r.clean = abstandMin(lo, jit) >= 4 && abstandMin(hi, jit) >= 4;
  }
  // edges in strictly rising order whatever the jitter draws
  r.ordered = !jit ? lo >= 2 && hi >= 2 : abstandMin(lo, jit) >= 1 && abstandMin(hi, jit) >= 1;
  return r;
}

function formelKante(r, j) {
  let c;
  if (r.kind === 'square') c = Math.round(r.start + Math.floor(j / 2) * r.period + (j % 2 ? r.lowPart : 0));
  else c = Math.round(r.start + chirpX(r, Math.floor(j / 2) + (j % 2 ? r.lowFrac : 0)));
  return r.jit ? c + wackeln(r.jit, r.seed, r.e0 + j) : c;
}

// About the number of the record's edges at cycles <= t.
function formelSchaetzung(r, t) {
  if (r.kind === 'square') return 2 * Math.floor((t - r.start) / r.period) + 1;
  const phi = chirpPhase(r, t - r.start);
  return 2 * Math.floor(phi) + (phi - Math.floor(phi) >= r.lowFrac ? 2 : 1);
}

class SignalSource {
  constructor(board, pio, pin = 2) {
    this.b = board;
    this.pin = pin;
    this.level = 1;
    this._wartend = []; // segments as added, not yet placed in the edge list
    this._recs = []; // placed segments: { e0, f0, n (edges, Infinity), nf, ... }
    this._e = 0; // edges put on the pin so far
    this._f = 0; // falls among them
    this._endCycle = -1; // cycle of the last edge of the placed segments
    this._endLevel = 1; // level after them
    this.version = 0; // counts the segments added
    this.pio = pio;
    this.onSync = null; // brings the pin up to the present before `falls` is read (set by the PIO model)
    this.vergessen = false; // true: generated edges long past are dropped (bounded memory; old falls[i] undefined)
    const self = this;
    this.falls = new Proxy(
      {},
      {
        get(_, prop) {
          if (prop === 'length') {
            if (self.onSync) self.onSync();
            return self._f;
          }
          if (typeof prop === 'string' && /^\d+$/.test(prop)) {
            const i = Number(prop);
            if (self.onSync) self.onSync();
            return i < self._f ? self.fallCycle(i) : undefined;
          }
          if (prop === Symbol.iterator) {
            return function* () {
              const n = self.falls.length;
              for (let i = 0; i < n; i++) yield self.fallCycle(i);
            };
          }
          return undefined;
        },
        set(_, prop) {
          // records cost no memory per edge of a square wave; nothing to drop
          return prop === 'length';
        },
      },
    );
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
    const lowPart = (1 - duty) * period;
    if (!jitter ? lowPart >= 2 && period - lowPart >= 2 : abstandMin(lowPart, jitter) >= 1 && abstandMin(period - lowPart, jitter) >= 1) {
      // edges strictly increasing: computed from the formula (a jitter that
      // keeps them in order drawn per edge number)
      this._wartend.push({ kind: 'square', start, period, lowPart, K: periodsUntil(start, period, until, periods), jit: jitter, seed });
      this._added();
      return this;
    }
    const rnd = mulberry32(seed);
    let k = 0;
    let phase = 0; // 0: next edge falls, 1: next edge rises
    this._wartend.push({
      kind: 'gen',
      next(last) {
        if (k >= periods) return null;
        const ideal = start + k * period + (phase ? lowPart : 0);
        if (phase === 0 && start + (k + 1) * period > until) return null;
        let c = Math.round(ideal);
        if (jitter) c += Math.round((rnd() * 2 - 1) * jitter);
        if (c <= last) c = last + 1;
        const level = phase ? 1 : 0;
        if (phase) k++;
        phase ^= 1;
        return { cycle: c, level };
      },
    });
    this._added();
    return this;
  }

  // One pulse to `level` of `width` cycles at cycle `at` (a glitch when short).
  pulse(at, width, level = 0) {
    let i = 0;
    this._wartend.push({
      kind: 'gen',
      next(last) {
        i++;
        let c = i === 1 ? at : i === 2 ? at + width : null;
        if (c === null) return null;
        if (c <= last) c = last + 1;
        return { cycle: c, level: i === 1 ? level : level ^ 1 };
      },
    });
    this._added();
    return this;
  }

  // Edges from a generator of their own: `next()` gives { cycle, level } in
  // rising cycle order, null at its end (lib/stoerung.js's signal plan).
  play(gen) {
    if (gen.nextSegment) {
      // a plan of formula segments (lib/stoerung.js): any edge in O(1) again
      this._wartend.push({ kind: 'plan', plan: gen });
      this._added();
      return this;
    }
    // the edge list rises strictly (a jitter wider than a phase would break the order)
    this._wartend.push({
      kind: 'gen',
      next: (last) => {
        const e = gen.next();
        if (e && e.cycle <= last) e.cycle = last + 1;
        return e;
      },
    });
    this._added();
    return this;
  }

  // A segment added after the list ran dry must still wake the PIO model at
  // its first edge (not only at the next access to PIO or DMA).
  _added() {
    this.version++;
    if (this.pio._plan) this.pio._plan();
  }

  // ---- the edge list ----

  // Places the next segment behind the last placed one; false if there is none
  // or the last one never ends.
  _place() {
    const last = this._recs[this._recs.length - 1];
    if (last && last.n === Infinity) return false;
    if (last && last.kind === 'gen' && !last.done) return false;
    const seg = this._wartend.shift();
    if (!seg) return false;
    const e0 = last ? last.e0 + last.n : 0;
    const f0 = last ? last.f0 + last.nf : 0;
    const prevCycle = this._endCycle;
    const prevLevel = this._endLevel;
    let rec;
    if (seg.kind === 'plan') {
      // a plan hands out its segments one at a time
      const next = seg.plan.nextSegment();
      if (next) this._wartend.unshift(next, seg);
      return next ? this._place() : true;
    }
    if (seg.kind === 'square' || seg.kind === 'chirp') {
      const r = formelSatz(seg, e0, f0);
      const K = r.nf;
      const formula = r.ordered && K > 0 && formelKante(r, 0) > prevCycle && prevLevel === 1;
      if (formula) {
        rec = r;
        if (K !== Infinity) {
          this._endCycle = formelKante(r, 2 * K - 1);
          this._endLevel = 1;
        }
      } else {
        // clamped against the edge before: generated like any other
        let j = 0;
        rec = this._genRec(e0, f0, {
          next(lastC) {
            if (j >= 2 * K) return null;
            let c = formelKante(r, j);
            if (c <= lastC) c = lastC + 1;
            return { cycle: c, level: j++ % 2 };
          },
        });
      }
    } else {
      rec = this._genRec(e0, f0, seg);
    }
    this._recs.push(rec);
    return true;
  }

  _genRec(e0, f0, gen) {
    // fcum[j]: falls among the segment's edges 0..j
    // off: edges dropped from the front (vergessen), foff: falls among them
    return { kind: 'gen', e0, f0, n: 0, nf: 0, done: false, gen, cyc: [], lvl: [], fallAt: [], fcum: [], off: 0, foff: 0 };
  }

  // Generates the next edge of an open generated segment; false when it ended.
  _grow(rec) {
    const e = rec.gen.next(this._endCycle);
    if (!e) {
      rec.done = true;
      return false;
    }
    rec.cyc.push(e.cycle);
    rec.lvl.push(e.level);
    if (e.level === 0 && this._endLevel === 1) {
      rec.fallAt.push(e.cycle);
      rec.nf++;
    }
    rec.fcum.push(rec.nf);
    rec.n++;
    this._endCycle = e.cycle;
    this._endLevel = e.level;
    if (this.vergessen && rec.n - rec.off >= 2 * BEHALTEN) this._vergessen(rec);
    return true;
  }

  // Drops the generated edges nobody can ask for any more (before the one on
  // the pin and the fast path's entry edge, with a margin), so that a long
  // run keeps a bounded number of them; `falls[i]` of a dropped one is
  // undefined.
  _vergessen(rec) {
    let need = this._e;
    if (this.fastOwner) need = Math.min(need, this.fastOwner.e0);
    const cut = Math.min(need - 1024 - rec.e0, rec.n - BEHALTEN);
    if (cut <= rec.off) return;
    const d = cut - rec.off;
    const foff = rec.fcum[cut - 1 - rec.off];
    rec.fallAt.splice(0, foff - rec.foff);
    rec.cyc.splice(0, d);
    rec.lvl.splice(0, d);
    rec.fcum.splice(0, d);
    rec.off = cut;
    rec.foff = foff;
  }

  // Segment record holding edge e (placing and generating as needed), or null.
  _recOf(e) {
    for (;;) {
      const recs = this._recs;
      // usually the last one
      for (let i = recs.length - 1; i >= 0; i--) {
        const r = recs[i];
        if (e < r.e0) continue;
        if (e < r.e0 + r.n) return r;
        if (r.kind === 'gen' && !r.done && i === recs.length - 1) {
          while (e >= r.e0 + r.n && this._grow(r));
          if (e < r.e0 + r.n) return r;
        }
        break;
      }
      if (!this._place()) return null;
    }
  }

  // Edge e: its cycle and level (null past the last edge).
  edgeCycle(e) {
    const r = this._recOf(e);
    if (!r) return null;
    const j = e - r.e0;
    if (r.kind === 'gen') return r.cyc[j - r.off];
    return formelKante(r, j);
  }
  edgeLevel(e) {
    const r = this._recOf(e);
    if (!r) return null;
    const j = e - r.e0;
    return r.kind === 'gen' ? r.lvl[j - r.off] : j % 2;
  }

  // Number of edges at cycles <= t, counting on from edge `from` (all edges
  // before it are known to be at or before t). Square waves in O(1).
  edgesUpTo(t, from = 0) {
    let e = from;
    for (;;) {
      const r = this._recOf(e);
      if (!r) return e;
      if (r.kind !== 'gen') {
        // from the formula's estimate, a step or two to the exact count
        let n = Math.min(Math.max(formelSchaetzung(r, t), 0), r.n);
        while (n < r.n && formelKante(r, n) <= t) n++;
        while (n > 0 && formelKante(r, n - 1) > t) n--;
        if (n < r.n) return Math.max(r.e0 + n, e);
        e = r.e0 + r.n;
        continue;
      }
      // generated: the edges known so far rise, so the answer among them is a
      // binary search (counting from `from` on would cost every edge since
      // the fast path's entry at each of its syncs); beyond them, grow
      // (edges before `from` are at or before t: dropped ones among them too)
      let j = Math.max(e - r.e0, r.off);
      if (j < r.n && r.cyc[r.n - 1 - r.off] > t) {
        let hi = r.n - 1;
        while (j < hi) {
          const mid = (j + hi) >>> 1;
          if (r.cyc[mid - r.off] > t) hi = mid;
          else j = mid + 1;
        }
        return r.e0 + j;
      }
      j = Math.max(j, r.n);
      for (;;) {
        if (j >= r.n && (r.done || !this._grow(r))) break;
        if (r.cyc[j - r.off] > t) return r.e0 + j;
        j++;
      }
      e = r.e0 + j;
    }
  }

  // Global fall index i: its cycle.
  fallCycle(i) {
    for (const r of this._recs) {
      if (i >= r.f0 && i < r.f0 + r.nf) {
        const j = i - r.f0;
        return r.kind === 'gen' ? r.fallAt[j - r.foff] : formelKante(r, 2 * j);
      }
    }
    return undefined;
  }

  // Falls among the first e edges.
  fallsBefore(e) {
    if (e === 0) return 0;
    const r = this._recOf(e - 1);
    const j = e - r.e0; // edges of r counted
    if (r.kind !== 'gen') return r.f0 + Math.floor((j + 1) / 2); // edge counts pass 2^31: no bit operators
    return r.f0 + r.fcum[j - 1 - r.off];
  }

  // ---- PIO model interface: edges one by one ----

  peek() {
    const c = this.edgeCycle(this._e);
    return c === null ? null : { cycle: c, level: this.edgeLevel(this._e) };
  }
  take() {
    const e = this.peek();
    if (!e) return;
    this._e++;
    if (e.level === 0 && this.level === 1) this._f++;
    this.level = e.level;
    this.b.drive(this.pin, e.level);
  }

  // Puts every edge at cycles <= t on the pin while nothing samples it (the
  // PIO model calls this at each read of the pin): edges one by one until the
  // pin has both risen and fallen, so that the edge latches of IO_BANK0 hold
  // what every single edge would have left there, then the last level at once.
  holen(t) {
    // a latch already set can take nothing from single edges
    const latch = this.b.mcu.gpio[this.pin].irqStatus;
    let fiel = (latch & 4) !== 0; // EDGE_LOW
    let stieg = (latch & 8) !== 0; // EDGE_HIGH
    while (!(fiel && stieg)) {
      const e = this.peek();
      if (!e || e.cycle > t) return;
      const vor = this.level;
      this.take();
      if (this.level !== vor) {
        if (this.level) stieg = true;
        else fiel = true;
      }
    }
    this.takeUpTo(t);
  }

  // Puts every edge at cycles <= t on the pin at once (the fast capture path):
  // the pin ends at the level of the last of them.
  takeUpTo(t) {
    const e = this.edgesUpTo(t, this._e);
    if (e === this._e) return;
    this._e = e;
    this._f = this.fallsBefore(e);
    const level = this.edgeLevel(e - 1);
    if (level !== this.level) {
      this.level = level;
      this.b.drive(this.pin, level);
    }
  }
}

module.exports = { SignalSource, mulberry32, ziehung, chirpX, chirpPhase, formelSatz, formelKante };
