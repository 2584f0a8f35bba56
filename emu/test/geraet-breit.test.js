'use strict';
// A 20x4 display on a board with the 10 MHz crystal strap, 1 kHz on F1.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const LEER = ' '.repeat(20);

test('20x4, 10 MHz crystal: splash and labels centred at column 2, values from column 0, lines 3-4 blank', { skip }, () => {
  const d = einschalten({ straps: { 14: 'low' }, lcd: { cols: 20, rows: 4 }, settings: { lcd_breite: 20 }, freq: 1000 });
  assert.equal(d.clk, 150e6);
  const splash = ['  Ravo Varek-Tolum  ', '  V1.0x 2022-05-14  ', LEER, LEER];
  const fragen = ['     Signal F1?     ', '     Signal P1?     ', LEER, LEER];
  d.bis(2.25);
  const an = d.wann(splash) / 1e9;
  const weg = d.bild.find((e) => e.t > an * 1e9 && e.lines.join() !== splash.join()).t / 1e9;
  assert.ok(an > 0.14 && an < 0.18, `splash at ${an} s`);
  assert.ok(weg - d.tInit >= 2.0 && weg - d.tInit < 2.001, `splash left ${weg - d.tInit} s after init_timer`);
  assert.ok(d.wann(fragen, weg) !== null, 'labels centred');
  assert.deepEqual(d.lcd.lines(), ['  F = 1.000000 kHz  ', '  P = 1.000000 ms   ', LEER, LEER]);
  const z = d.zeilen();
  assert.equal(z.filter((x) => x.t / 1e9 < weg).length, 5);
  for (const x of z) assert.equal(x.text, '1.000000 kHz');
  assert.ok(Math.abs(d.b.readDouble('F1_ergebnis') / 1000 - 1) < 1e-7);
});
