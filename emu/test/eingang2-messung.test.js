'use strict';
// Second input F2 (GPIO4) on the real image: frequency, period and the ratio
// F1/F2 against the injected edges at both clocks, and its bad inputs: open,
// stopped, faster than the capture.
const test = require('node:test');
const assert = require('node:assert/strict');
const { zweiEingaenge, ART } = require('./eingang2_lauf');

const TICK = (clk) => 4 / clk;

test('F2 frequency, period and ratio F1/F2 within a capture tick per gate, with their uncertainty, at 150 and 300 MHz', () => {
  const faelle = [
    { art: ART.FREQUENZ, freq: 1000, freq2: 2345.678, soll: 2345.678 },
    { art: ART.PERIODE, freq: 1000, freq2: 777.7, soll: 1 / 777.7, straps: { 15: 'low' } },
    // a ratio of two inputs on one clock: the time base's error cancels
    { art: ART.VERHAELTNIS, freq: 10007, freq2: 1234.5, soll: 10007 / 1234.5, xtalPpm: 40 },
    { art: ART.VERHAELTNIS, freq: 3000, freq2: 7000, soll: 3 / 7, straps: { 15: 'low' } },
  ];
  for (const c of faelle) {
    const d = zweiEingaenge({ ...c, settings: { F1_messzeit: 100 } });
    d.bis(3.2);
    const name = `${Object.keys(ART).find((k) => ART[k] === c.art)} ${c.freq2} Hz at ${d.clk / 1e6} MHz`;
    assert.ok(d.erg.length >= 4, `${name}: ${d.erg.length} results`);
    // a gate of 100 ticks: its interval is at least 100 ms less an input period
    const gate = 0.1 - 1 / Math.min(c.freq, c.freq2);
    const schranke = (c.art === ART.VERHAELTNIS ? 2 : 1) * TICK(d.clk) / gate;
    for (const r of d.erg) {
      assert.ok(!r.ueber, `${name}: no over range`);
      assert.ok(Math.abs(r.wert / c.soll - 1) <= schranke, `${name}: ${r.wert} against ${c.soll} (bound ${schranke})`);
      // 1/sqrt(3) tick over the interval per stamp pair (each stamp up to a
      // tick late, the same every gate for a locked input), not more, not less
      const je = 0.577 * TICK(d.clk) / 0.1;
      const erwartet = c.art === ART.VERHAELTNIS ? Math.SQRT2 * je : je;
      assert.ok(r.relativ > erwartet * 0.95 && r.relativ < erwartet * 1.1, `${name}: uncertainty ${r.relativ}, about ${erwartet}`);
    }
  }
});

test('F2 open, stopped or faster than the capture: no signal or over range, never a number', () => {
  // open: no source on GPIO4 (its pull-up holds it high); a short timeout
  const offen = zweiEingaenge({ art: ART.FREQUENZ, freq: 1000, settings: { F1_messzeit: 100, F1_timeout: 600 } });
  offen.bis(4);
  assert.equal(offen.erg.length, 0, 'open: no result');
  assert.ok(!offen.gueltig(), 'open: no signal');
  // stopped: 1 s of 5 kHz, then nothing; the results end, the value is gone after the timeout
  const halt = zweiEingaenge({ art: ART.FREQUENZ, freq: 1000, freq2: 5000, aus: 2.8, settings: { F1_messzeit: 100, F1_timeout: 600 } });
  halt.bis(2.8);
  assert.ok(halt.erg.length >= 2 && halt.gueltig(), 'stopped: results while it ran');
  assert.ok(halt.erg.every((r) => Math.abs(r.wert - 5000) < 1e-3), 'stopped: 5 kHz');
  const n = halt.erg.length;
  halt.bis(4.2);
  assert.ok(halt.erg.length <= n + 1, 'stopped: no results after the last edge but the gate under way');
  assert.ok(!halt.gueltig(), 'stopped: no signal after the timeout');
  // ratio without F2: nothing either
  const ohne = zweiEingaenge({ art: ART.VERHAELTNIS, freq: 1000, settings: { F1_messzeit: 100, F1_timeout: 600 } });
  ohne.bis(4);
  assert.equal(ohne.erg.length, 0, 'ratio without F2: no result');
  // faster than the capture, for 20 ms of 3-tick gates: 2-cycle phases
  // (nothing captured) and 20 MHz at 150 MHz (phases of 3 and 4 cycles: edges
  // missed, the capture alone would read 17.5 MHz): over range only
  for (const freq2 of [37.5e6, 20e6]) {
    const schnell = zweiEingaenge({ art: ART.FREQUENZ, freq: 1000, freq2: 0, settings: { F1_messzeit: 100, F1_timeout: 600 } });
    schnell.bis(2.6);
    schnell.b.write32('F1_messzeit', 3);
    const c0 = schnell.b.cycles + 100;
    schnell.sig2.square({ freq: freq2, clk: schnell.clk, from: c0, until: c0 + 0.02 * schnell.clk });
    schnell.bis(2.62);
    assert.ok(schnell.erg.length >= 2, `${freq2} Hz: results`);
    assert.ok(schnell.erg.every((r) => r.ueber), `${freq2} Hz: every one over range: ${schnell.erg.map((r) => r.wert)}`);
  }
});
