'use strict';
// Accuracy on the real image: every accepted result against the exact
// injected edges its gate spans. The gate is poked to 5 ticks (F1_messzeit)
// so that each frequency gets several gates in little device time; the
// evaluation is the same for every gate length.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

function fahre(m, folge) {
  const { b, sig, clk } = m;
  const tabelle = [];
  let ab = b.cycles + 1000;
  const grenzen = [];
  for (const [freq, ms, extra] of folge) {
    const bis = ab + Math.round((ms * clk) / 1000);
    sig.square({ freq, clk, from: ab, until: bis, ...(extra || {}) });
    grenzen.push({ freq, ab, bis });
    ab = bis + 10;
  }
  b.runUntil(() => b.cycles > ab, { maxCycles: ab - b.cycles + 1e6 });
  assert.ok(m.results.length > 0);
  for (const g of grenzen) {
    const inside = m.results.filter((r) => {
      const nEnd = (0xffffffff - r.end) >>> 0;
      const nStart = nEnd - r.n;
      return nStart > 0 && sig.falls[nStart - 1] >= g.ab && sig.falls[nEnd - 1] < g.bis;
    });
    const worst = Math.max(...inside.map((r) => Math.abs(m.errorTicks(r))));
    tabelle.push({ Hz: g.freq, results: inside.length, worstTicks: worst, last: inside.length ? inside[inside.length - 1].ergebnis : NaN });
  }
  // every accepted result, also those spanning two segments or the start
  for (const r of m.results) {
    const e = m.errorTicks(r);
    assert.ok(Math.abs(e) <= 1, `result ${r.ergebnis} Hz off by ${e} ticks`);
    assert.ok(Math.abs(r.ergebnis - (r.n * clk) / 4 / r.zeit) <= 1e-9 * r.ergebnis);
  }
  return tabelle;
}

test('150 MHz: 10 Hz to 18.75 MHz within one capture tick per gate; LED 49 ticks per result', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 5 } });
  const tab = fahre(m, [
    [10, 420],
    [1000, 30],
    [12345.678, 30],
    [1e6, 30],
    [7.3e6, 30],
    [18.75e6, 30],
  ]);
  console.log('150 MHz, worst error per frequency (capture ticks):');
  console.table(tab);
  for (const row of tab) assert.ok(row.results >= 3, `${row.Hz} Hz: ${row.results} results`);
  assert.equal(m.b.read32(0x40050010), 1501, 'CH0_TOP');
  // 10 Hz: one result per 100 ms, each lights the LED for 49 gate ticks of 150200 cycles
  const d = m.led.durations();
  assert.ok(d.length >= 3);
  for (const c of d.slice(0, 3)) assert.ok(Math.abs(c - 49 * 150200) < 200, `LED on for ${c} cycles`);
});

test('300 MHz: up to 37.5 MHz within one capture tick; gate tick 1.001333 ms', { skip }, () => {
  const m = startBench({ turbo: true, settings: { F1_messzeit: 5 } });
  assert.equal(m.clk, 300e6);
  const tab = fahre(m, [
    [10, 420],
    [1e6, 20],
    [37.5e6, 20],
  ]);
  console.log('300 MHz, worst error per frequency (capture ticks):');
  console.table(tab);
  for (const row of tab) assert.ok(row.results >= 3, `${row.Hz} Hz: ${row.results} results`);
  assert.equal(m.b.read32(0x40050010), 3003, 'CH0_TOP');
  const d = m.led.durations();
  assert.ok(d.length >= 2);
  for (const c of d) assert.ok(Math.abs(c - 49 * 300400) < 200, `LED on for ${c} cycles (49 x 1.001333 ms)`);
});
