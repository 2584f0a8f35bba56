'use strict';
// 1 Hz on the real image with the default gate: every gate waits for the next
// edge, so each result spans exactly one period.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('1 Hz: one result per period, each 1 Hz within one capture tick', { skip }, () => {
  const m = startBench({ skipIdle: true });
  m.sig.square({ freq: 1, clk: m.clk, from: m.b.cycles + 1000 });
  m.b.runMs(4200);
  // the first edge is the baseline; every result, the first one too, spans one period
  assert.ok(m.results.length >= 3, `${m.results.length} results`);
  for (const r of m.results) {
    assert.equal(r.n, 1);
    assert.ok(Math.abs(r.ergebnis - 1) < 1e-9, `${r.ergebnis}`);
    assert.ok(Math.abs(m.errorTicks(r)) <= 1, `${m.errorTicks(r)} ticks`);
  }
  assert.equal(m.baselines.length, 1, 'only the start sets a baseline');
});
