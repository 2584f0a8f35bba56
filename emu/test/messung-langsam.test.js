'use strict';
// Slow inputs and signal loss on the real image, with the lazy PIO model.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('0.5 Hz with the default gate: one result per period, each 0.5 Hz', { skip }, () => {
  const m = startBench();
  m.sig.square({ freq: 0.5, clk: m.clk, from: m.b.cycles + 1000 });
  m.b.runMs(4100);
  // the first edge is the baseline; every result, the first one too, spans one period
  assert.equal(m.results.length, 2);
  for (const r of m.results) {
    assert.equal(r.n, 1);
    assert.ok(Math.abs(r.ergebnis - 0.5) < 1e-9, `${r.ergebnis}`);
    assert.ok(Math.abs(m.errorTicks(r)) <= 1);
  }
  assert.equal(m.baselines.length, 1, 'only the start sets a baseline');
});

// F1_timeout poked to 500 gate ticks and F1_messzeit to 20: the watchdog
// behaves the same at 11000, in a twentieth of the device time.
test('signal loss: restart after the timeout, first evaluation after the return only sets the baseline', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 20, F1_timeout: 500 } });
  const { b, sig, clk } = m;
  const gate = 150200; // cycles per gate tick at 150 MHz
  let t = b.cycles + 1000;
  sig.square({ freq: 1000, clk, from: t, until: t + 100 * gate });
  b.runCycles(t + 130 * gate - b.cycles); // the last gate with edges ends
  const before = m.results.length;
  const starts = m.restarts.length; // the start itself counts as one
  assert.ok(before >= 3);
  // silence for 600 ticks: the measurement restarts
  b.runCycles(600 * gate);
  assert.equal(m.restarts.length, starts + 1);
  assert.equal(m.results.length, before, 'no result without signal');
  t = b.cycles + 1000;
  sig.square({ freq: 1000, clk, from: t, until: t + 100 * gate });
  b.runCycles(t + 100 * gate - b.cycles);
  const firstBack = m.baselines.filter((x) => x.cycle > t);
  assert.equal(firstBack.length, 1, 'the first evaluation after the return is a baseline');
  const next = m.results.filter((r) => r.cycle > t);
  assert.ok(next.length >= 3 && next[0].cycle > firstBack[0].cycle);
  for (const r of next) assert.ok(Math.abs(r.ergebnis - 1000) < 1e-6);

  // slower than one edge per timeout: never a result (counted once the
  // last gate of the 1 kHz has been evaluated, which may come a few
  // microseconds either side of its end)
  b.runCycles(40 * gate);
  const n = m.results.length;
  const r0 = m.restarts.length;
  sig.square({ freq: clk / (600 * gate), clk, from: b.cycles + 600 * gate, periods: 4 });
  b.runCycles(3100 * gate);
  assert.equal(m.results.length, n);
  assert.ok(m.restarts.length - r0 >= 3, `${m.restarts.length - r0} restarts`);
});
