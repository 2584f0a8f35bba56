'use strict';
// The bench's signal plan: steps, sweeps, gaps, bursts and jitter as edges at
// whole cycles (no board needed).
const test = require('node:test');
const assert = require('node:assert/strict');
const { signalPlan } = require('../lib/stoerung');

const CLK = 150e6;
function edges(plan, max = 1e5, until = Infinity) {
  const out = [];
  for (let e; out.length < max && (e = plan.next()) && e.cycle < until; ) out.push(e);
  return out;
}
const falls = (es) => es.filter((e) => e.level === 0).map((e) => e.cycle);

test('constant wave: the falls of SignalSource.square, alternating levels', () => {
  const es = edges(signalPlan({ freq: 12345.678, duty: 0.3, clk: CLK, from: 1000 }), 20000);
  es.forEach((e, i) => assert.equal(e.level, i % 2 === 0 ? 0 : 1));
  const period = CLK / 12345.678;
  falls(es).forEach((c, k) => assert.equal(c, Math.round(1000 + k * period)));
  es.filter((e) => e.level === 1).forEach((e, k) => assert.equal(e.cycle, Math.round(1000 + k * period + 0.7 * period)));
});

test('steps, gaps and bursts: no fall where the input is quiet, the wave resumes at the boundary', () => {
  const cases = [
    // name, plan options, [quiet windows], checks
    { name: 'step to 2 kHz', o: { steps: [{ at: 1.5e6, freq: 2000 }] }, quiet: [], after: 1.5e6, period: CLK / 2000 },
    { name: 'step to 0 and back', o: { steps: [{ at: 1e6, freq: 0 }, { at: 3e6, freq: 1000 }] }, quiet: [[1e6, 3e6]] },
    { name: 'gap', o: { gaps: [{ at: 1.02e6, length: 2e6 }] }, quiet: [[1.02e6, 3.02e6]], resume: 3.02e6 },
    { name: 'burst 0.5 ms on, 1 ms off', o: { burst: { on: 75000, off: 150000 } },
      quiet: [[75000, 225000], [300000, 450000], [525000, 675000]], resume: 225000 },
  ];
  for (const c of cases) {
    const fs = falls(edges(signalPlan({ freq: 1000, clk: CLK, from: 0, ...c.o }), 1e5, 6e6));
    for (const [a, b] of c.quiet) {
      assert.ok(!fs.some((x) => x >= a && x < b), `${c.name}: fall inside [${a}, ${b})`);
      assert.ok(fs.some((x) => x >= b), `${c.name}: the wave returns after ${b}`);
    }
    if (c.resume !== undefined) assert.ok(fs.includes(c.resume), `${c.name}: first fall at ${c.resume}`);
    if (c.period) {
      const i = fs.findIndex((x) => x >= c.after);
      assert.ok(fs[i] - fs[i - 1] <= CLK / 1000, `${c.name}: the period in force runs out first`);
      for (let j = i + 1; j < fs.length; j++) assert.ok(Math.abs(fs[j] - fs[j - 1] - c.period) <= 1, c.name);
    }
  }
});

test('sweep 1 kHz to 3 kHz: periods shrink steadily, the middle runs at 2 kHz, the end frequency holds', () => {
  const plan = signalPlan({ freq: 1000, clk: CLK, from: 0, sweeps: [{ from: 15e6, until: 45e6, freq: 3000 }] });
  const fs = falls(edges(plan, 1e5, 60e6));
  const periods = fs.slice(1).map((x, i) => [fs[i], x - fs[i]]);
  for (const [at, p] of periods) {
    if (at < 15e6 - CLK / 1000) assert.ok(Math.abs(p - CLK / 1000) <= 1);
    if (at >= 45e6) assert.ok(Math.abs(p - CLK / 3000) <= 1);
  }
  const inSweep = periods.filter(([at]) => at >= 15e6 && at < 45e6 - CLK / 3000).map(([, p]) => p);
  inSweep.slice(1).forEach((p, i) => assert.ok(p <= inSweep[i] + 1, 'periods never grow'));
  const mid = periods.find(([at]) => at >= 30e6)[1];
  assert.ok(Math.abs(CLK / mid - 2000) < 5, `${CLK / mid} Hz in the middle`);
  assert.equal(plan.freqAt(30e6), 2000);
});

test('jitter moves each edge by at most the amount given, deterministically', () => {
  const plain = edges(signalPlan({ freq: 100e3, clk: CLK, from: 500 }), 2000);
  const j1 = edges(signalPlan({ freq: 100e3, clk: CLK, from: 500, jitter: 7 }), 2000);
  const j2 = edges(signalPlan({ freq: 100e3, clk: CLK, from: 500, jitter: 7 }), 2000);
  assert.deepEqual(j1, j2);
  const d = j1.map((e, i) => e.cycle - plain[i].cycle);
  assert.ok(d.every((x) => Math.abs(x) <= 7));
  assert.ok(new Set(d).size >= 10, 'edges do move');
});

test('played edges: the edges up to a cycle are found by a search of the known ones, from any starting edge', () => {
  // (counting on edge by edge from the fast path's entry edge made every sync
  // cost all edges since then: a 10 s run at 100 kHz gave 0-1 results)
  const { SignalSource } = require('../lib/signal');
  const sig = new SignalSource({ drive() {} }, { addInput() {} });
  let k = 0;
  const cycleOf = (j) => 100 + 750 * j + ((j * 7919) % 13); // rising, uneven steps
  sig.play({ next: () => (k < 200000 ? { cycle: cycleOf(k), level: k++ % 2 === 0 ? 0 : 1 } : null) });
  assert.equal(sig.edgesUpTo(cycleOf(150000) + 1, 0), 150001);
  const r = sig._recs[0];
  let reads = 0;
  const cyc = r.cyc;
  r.cyc = new Proxy(cyc, { get: (a, p) => (typeof p === 'string' && /^\d+$/.test(p) && reads++, a[p]) });
  const cases = [
    [cycleOf(0) - 1, 0, 0],
    [cycleOf(0), 0, 1],
    [cycleOf(99999), 0, 100000],
    [cycleOf(99999) - 1, 0, 99999],
    [cycleOf(150000), 120000, 150001],
    [cycleOf(199999) + 10, 0, 200000], // beyond the known edges: grows to the end
    [cycleOf(199999) + 10, 200000, 200000],
  ];
  for (const [t, from, want] of cases) {
    reads = 0;
    assert.equal(sig.edgesUpTo(t, from), want, `edges up to ${t} from ${from}`);
    assert.ok(reads <= 64 || from === 0 && want === 200000, `${reads} edges read for one count`);
  }
});

test('a long run of generated edges keeps a bounded number of them (vergessen), the recent ones exact', () => {
  const { SignalSource } = require('../lib/signal');
  const cycleOf = (j) => 100 + 75 * j + ((j * 7919) % 13);
  const N = 5e6;
  const sig = new SignalSource({ drive() {} }, { addInput() {} });
  sig.vergessen = true;
  let k = 0;
  sig.play({ next: () => (k < N ? { cycle: cycleOf(k), level: k++ % 2 === 0 ? 0 : 1 } : null) });
  for (let t = 0; t < cycleOf(N - 10); t += 750000) sig.takeUpTo(t);
  const r = sig._recs[0];
  assert.ok(r.cyc.length <= 2 * (1 << 20) && r.fallAt.length <= 1 << 20, `${r.cyc.length} edges kept`);
  const e = sig._e;
  assert.ok(e > 4.9e6, `${e} edges on the pin`);
  assert.equal(sig.edgeCycle(e - 1), cycleOf(e - 1));
  assert.equal(sig.edgesUpTo(cycleOf(e + 5), e - 3), e + 6);
  assert.equal(sig.fallsBefore(e), Math.ceil(e / 2));
  assert.equal(sig.falls[Math.ceil(e / 2) - 1], cycleOf(2 * (Math.ceil(e / 2) - 1)));
  assert.equal(sig.falls[0], undefined, 'the first falls are gone');
});
