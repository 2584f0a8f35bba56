'use strict';
// The other display functions and serial channels with 1 kHz, as the user
// sees them: set at main() entry for the first, then switched while running
// (the labels follow at the next pass, the values with the next result).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const SIGNAL = '    Signal?     ';

// Runs until `n` more serial lines have gone out; returns them.
function naechste(d, n) {
  const vorher = d.zeilen().length;
  const bis = d.s + n * 0.34 + 0.05;
  while (d.zeilen().length < vorher + n && d.s < bis) d.bis(d.s + 0.02);
  const neu = d.zeilen().slice(vorher);
  assert.equal(neu.length, n, `${n} lines within ${n * 0.34} s`);
  return neu;
}

test('FREQUENZ with UPM1 /2, then PERIODE with P1, then DREHZAHL /1 with UPM1', { skip }, () => {
  const d = einschalten({
    freq: 1000,
    settings: { anzeige_funktion: 1, ser_ausgabe_kanal: 2, F1_upm_divisor: 2 },
    skipIdle: true,
  });
  d.bis(2.05);
  assert.deepEqual(d.lcd.lines(), ['  Frequenz F1   ', SIGNAL]);
  for (const z of d.zeilen()) assert.equal(z.text, '30.00000 krpm');
  let z = naechste(d, 2);
  assert.deepEqual(z.map((x) => x.text), ['30.00000 krpm', '30.00000 krpm']);
  assert.deepEqual(d.lcd.lines(), ['  Frequenz F1   ', '  1.000000 kHz  '], 'line 1 keeps its label');

  // in the middle of a gate: the next pass redraws the labels, before any result
  const umschalten = (fn, kanal, divisor) => {
    d.bis(z[z.length - 1].t / 1e9 + 0.15);
    d.b.write8('anzeige_funktion', fn);
    d.b.write8('ser_ausgabe_kanal', kanal);
    d.b.write32('F1_upm_divisor', divisor);
    d.bis(d.s + 0.01);
  };
  umschalten(2, 1, 2);
  assert.deepEqual(d.lcd.lines(), ['   Periode F1   ', SIGNAL]);
  z = naechste(d, 2);
  assert.deepEqual(z.map((x) => x.text), ['1.000000 ms ', '1.000000 ms ']);
  assert.deepEqual(d.lcd.lines(), ['   Periode F1   ', '  1.000000 ms   ']);

  umschalten(3, 2, 1);
  assert.deepEqual(d.lcd.lines(), ['  Drehzahl F1   ', SIGNAL]);
  z = naechste(d, 2);
  assert.deepEqual(z.map((x) => x.text), ['60.00000 krpm', '60.00000 krpm']);
  assert.deepEqual(d.lcd.lines(), ['  Drehzahl F1   ', ' 60.00000 krpm  ']);
  for (const x of d.zeilen()) assert.ok(x.crlf);
});
