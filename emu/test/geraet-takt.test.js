'use strict';
// The 300 MHz strap as the user sees it: start phase still two seconds, every
// result right; with 12345.678 Hz and an out-of-range display function, which
// falls back to frequency and period.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const SPLASH = ['Ravo Varek-Tolum', 'V1.0x 2022-05-14'];

test('300 MHz, 12345.678 Hz, display function 7: two-second splash, F_UND_P labels and values', { skip }, () => {
  const d = einschalten({ straps: { 15: 'low' }, freq: 12345.678, settings: { anzeige_funktion: 7 } });
  assert.equal(d.clk, 300e6);
  d.bis(2.25);
  const an = d.wann(SPLASH) / 1e9;
  const weg = d.bild.find((e) => e.t > an * 1e9 && e.lines.join() !== SPLASH.join()).t / 1e9;
  assert.ok(an > 0.14 && an < 0.18, `splash at ${an} s`);
  assert.ok(weg - d.tInit >= 2.0 && weg - d.tInit < 2.001, `splash left ${weg - d.tInit} s after init_timer`);
  assert.ok(d.wann(['   Signal F1?   ', '   Signal P1?   '], weg) !== null, 'F_UND_P labels');
  assert.equal(d.b.read8('anzeige_funktion'), 0, 'set back to F_UND_P');
  assert.deepEqual(d.lcd.lines(), ['F = 12.34568 kHz', 'P = 81.00001 us ']);

  const z = d.zeilen();
  assert.equal(z.filter((x) => x.t / 1e9 < weg).length, 5, 'five lines under the splash');
  for (const x of z) assert.equal(x.text, '12.34568 kHz');
  const f = d.b.readDouble('F1_ergebnis');
  assert.ok(Math.abs(f / 12345.678 - 1) < 1e-7, `${f} Hz`);
  assert.ok(Object.is(d.b.readDouble('f_ref_korrektur'), 0));
});
