'use strict';
// Least squares with the gate time changed while a gate runs: the gate under
// way finishes with the length it began with, the new one takes effect with
// the next gate, and every result lies within twice the uncertainty stated
// with it, whichever phase of the gate the change came in.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('1.234567 MHz, gate 50 <-> 100 ticks changed at a tenth, half and nine tenths of a running gate', { skip }, () => {
  const freq = 1.234567e6;
  const m = startBench({ settings: { F1_methode: 1, F1_messzeit: 50, lcd_vorhanden: 0, ser_ausgabe_an: 0 } });
  const { b, sig, clk, results } = m;
  const t = new Terminal(b);
  const u = [];
  b.addAccessHook(b.sym('led_count'), b.sym('led_count') + 4, (a, w) => {
    if (w && b.mcu.core.IPSR === 0) u.push(b.readDouble('F1_unsicherheit'));
  });
  sig.square({ freq, clk, from: b.cycles + 100 });
  const tick = clk * 1.0013333e-3; // cycles per gate tick
  const bisErgebnis = (n) => {
    while (results.length < n) b.runMs(1);
  };
  bisErgebnis(2);
  let laenge = 50;
  for (const phase of [0.1, 0.5, 0.9]) {
    for (const neu of [100, 50]) {
      // the gate under way began at the last result; the command's last
      // byte arrives at `phase` of it
      const zeile = `FREQ:GATE:TIME ${(neu * 1.0013333e-3).toFixed(6)}`;
      const ankunft = results[results.length - 1].cycle + phase * laenge * tick;
      const senden = ankunft - ((zeile.length + 1) * 10 * clk) / 115200;
      assert.ok(senden > b.cycles, 'sent in time');
      b.runUntil(() => b.cycles >= senden, { maxCycles: 1e9 });
      t.senden(zeile);
      const n = results.length;
      bisErgebnis(n + 3);
      laenge = neu;
    }
  }
  assert.deepEqual(t.antworten(), []);
  assert.equal(b.read32('F1_messzeit'), 50);
  results.forEach((r, i) => {
    assert.ok(u[i] > 0, `result ${i}: uncertainty ${u[i]}`);
    assert.ok(Math.abs(r.ergebnis - freq) <= 2 * u[i], `result ${i}: ${r.ergebnis} Hz, u ${u[i]}, ${(r.ergebnis - freq) / u[i]} u`);
  });
});

test('1.234567 MHz: least squares chosen, then a 1 s gate, both within one gate of 333 ticks', { skip }, () => {
  const freq = 1.234567e6;
  const m = startBench({ settings: { lcd_vorhanden: 0, ser_ausgabe_an: 0 } });
  const { b, sig, clk, results } = m;
  const t = new Terminal(b);
  const u = [];
  b.addAccessHook(b.sym('led_count'), b.sym('led_count') + 4, (a, w) => {
    if (w && b.mcu.core.IPSR === 0) u.push(b.readDouble('F1_unsicherheit'));
  });
  sig.square({ freq, clk, from: b.cycles + 100 });
  while (results.length < 2) b.runMs(1);
  t.senden('FREQ:METH LSQ');
  b.runMs(5);
  t.senden('FREQ:GATE:TIME 1');
  while (results.length < 5) b.runMs(5);
  const lsq = results.slice(2);
  lsq.forEach((r, i) => {
    const ui = u[i + 2];
    assert.ok(ui > 0);
    assert.ok(Math.abs(r.ergebnis - freq) <= 2 * ui, `least-squares result ${i}: ${(r.ergebnis - freq) / ui} u`);
  });
  // the first least-squares gate kept the 333 ticks it began with
  assert.ok(Math.abs(lsq[0].zeit / (333 * 37550) - 1) < 0.01, `${lsq[0].zeit} ticks`);
  assert.ok(Math.abs(lsq[1].zeit / (999 * 37550) - 1) < 0.01, `${lsq[1].zeit} ticks`);
});
