'use strict';
// Intervals longer than the 32-bit time stamps hold (2^32 capture ticks,
// 57.27 s at 300 MHz): the gate tick tells how often they wrapped.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('300 MHz, gates of 28.632 s: one edge early in a gate, then 1 kHz, a save delaying the next evaluation past 2^32 ticks', { skip }, () => {
  // 28594 and 28595 gate ticks from power-on
  const d = einschalten({ straps: { 15: 'low' }, settings: { F1_messzeit: 28594, F1_timeout: 28595 } });
  const { b, sig, clk } = d;
  const t = new Terminal(b);
  // the first edge sets the baseline and starts a gate; the second, 2 ms
  // later, is the only edge of that gate
  const e0 = d.zyklus(0.3);
  const e1 = d.zyklus(0.302);
  sig.pulse(e0, 1000, 0);
  sig.pulse(e1, 1000, 0);
  // 32 saves fill the first sector of the store: the next one erases
  d.bis(1);
  for (let i = 0; i < 32; i++) assert.equal(t.frage('*SAV 0;*OPC?'), '1');
  // that gate's result (1 edge in 2 ms) ends it; 1 kHz starts right after,
  // before the timeout runs out
  d.bis(28.9);
  const nr = b.read32('F1_ergebnis_nr');
  while (b.read32('F1_ergebnis_nr') === nr && d.s < 29) d.bis(d.s + 0.0002);
  const endeA = d.s;
  assert.equal(b.read32('F1_mess_ereignisse'), 1);
  const c1 = b.cycles + 1000;
  const P = clk / 1000;
  sig.square({ freq: 1000, clk, from: c1 });
  // a save 3 ms before the next gate ends: its sector erase holds the main
  // loop, and the evaluation reads the capture some 40 ms late
  const endeB = endeA + 28594 * 1.0013333e-3;
  d.bis(endeB - 0.003);
  t.senden('*SAV 0');
  d.bis(endeB + 0.1);
  const z = t.zeilen().filter((l) => l.ergebnis).map((l) => l.text);
  assert.equal(z.length, 2, z.join('|'));
  // the interval from the 2-ms edge to the last 1 kHz edge read
  const n = b.read32('F1_mess_ereignisse');
  const zyklen = c1 + (n - 1) * P - e1;
  assert.ok(zyklen / 4 > 2 ** 32, `${zyklen / 4} ticks`);
  const f = (n * clk) / zyklen;
  assert.ok(Math.abs(parseFloat(z[1]) / f - 1) < 1e-6, `${z[1]} for ${f} Hz`);
});
