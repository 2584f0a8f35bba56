'use strict';
// Time interval from an F1 edge to the next F2 edge and the phase of F2
// against F1 on the real image: single-shot within a capture tick of the
// injected edges for each pair of slopes, averaged over many intervals of
// sources not locked to the clock, and a stop that never comes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { zweiEingaenge, ART } = require('./eingang2_lauf');

test('time interval single-shot for each pair of slopes, and phase, within a capture tick of the edges, at 150 and 300 MHz', () => {
  // F1 and F2 at the same frequency (not a whole number of cycles), F2 later by
  // `delay2`, F2 high 30 % of its period: expected times from F1's start
  // edge to the next stop edge of F2
  const f = 1234.567;
  const T = 1 / f;
  const d2 = 123.4567e-6;
  const faelle = [
    { start: 0, stop: 0, soll: d2 }, // fall to fall
    { start: 0, stop: 1, soll: d2 + 0.7 * T }, // fall to rise
    { start: 1, stop: 0, soll: d2 + 0.5 * T }, // rise to fall: the next fall after it
    { start: 1, stop: 1, soll: d2 + 0.2 * T, straps: { 15: 'low' } }, // rise to rise
  ];
  for (const c of faelle) {
    const d = zweiEingaenge({
      art: ART.INTERVALL,
      freq: f,
      freq2: f,
      duty2: 0.3,
      delay2: d2,
      straps: c.straps,
      settings: { F2_flanke_start: c.start, F2_flanke_stop: c.stop, F1_messzeit: 20 },
    });
    d.bis(2.7);
    const name = `slopes ${c.start}/${c.stop} at ${d.clk / 1e6} MHz`;
    assert.ok(d.erg.length >= 10, `${name}: ${d.erg.length} results`);
    const tick = 4 / d.clk;
    for (const r of d.erg) assert.ok(Math.abs(r.wert - c.soll) <= tick, `${name}: ${r.wert} against ${c.soll}`);
    // single-shot: the quantisation of two cycles, as stated (not less, not more)
    const u = d.erg.at(-1).relativ * d.erg.at(-1).wert * d.clk;
    assert.ok(u > 0.5 && u < 0.65, `${name}: uncertainty ${u} cycles`);
  }
  // phase: 45 degrees, F1's frequency from the same capture
  const p = zweiEingaenge({ art: ART.PHASE, freq: 1000, freq2: 1000, delay2: 125e-6, settings: { F1_messzeit: 20 } });
  p.bis(2.7);
  assert.ok(p.erg.length >= 10);
  for (const r of p.erg) assert.ok(Math.abs(r.wert - 45) <= 360 * 1000 * (4 / p.clk), `phase ${r.wert}`);
});

test('time interval averaged over 1000 intervals of sources not locked to the clock: within 1 ns of the delay; a stop that never comes gives no value', () => {
  // a period of 75000.31 cycles and a delay of 4999.995: each edge rounded to
  // its cycle in another way, the intervals 4999 or 5000 cycles; their mean
  // is the delay
  const f1 = 1999.9917; // 75000.31 cycles at 150 MHz
  const d = zweiEingaenge({ art: ART.INTERVALL, freq: f1, freq2: f1, delay2: 33.3333e-6, settings: { F2_intervall_anzahl: 1000 } });
  d.bis(3.2);
  assert.ok(d.erg.length >= 1, `${d.erg.length} results`);
  for (const r of d.erg) {
    assert.ok(Math.abs(r.wert - 33.3333e-6) < 1e-9, `mean ${r.wert}`);
    // its uncertainty: the two-cycle quantisation over sqrt(1000)
    const u = r.relativ * r.wert * d.clk;
    assert.ok(u > 0.5 / Math.sqrt(1000) && u < 0.65 / Math.sqrt(1000), `uncertainty ${u} cycles`);
  }
  // F2 open: the interval program waits for a stop for ever; after the
  // timeout no value, and none comes
  const o = zweiEingaenge({ art: ART.INTERVALL, freq: 1000, settings: { F1_timeout: 600 } });
  o.bis(3.6);
  assert.equal(o.erg.length, 0, 'no stop: no result');
  assert.ok(!o.gueltig());
});
