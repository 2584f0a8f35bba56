'use strict';
// The trim potentiometer as the user sees it on the reported frequency:
// steady at either end from the first result after the start phase, and
// following the wiper while running.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

function ppm(f) {
  return (f / 1000 - 1) * 1e6;
}

test('wiper at 0: -20.47 ppm from the first result on; turned to 4095 while running: +20.48 ppm', { skip }, () => {
  const d = einschalten({ poti: 0, freq: 1000, skipIdle: true });
  d.bis(d.tInit + 2.006); // after the label refresh, a few updates in
  // the filter starts from its first reading: no transient from mid-scale
  assert.ok(Math.abs(d.b.readDouble('f_ref_korrektur') + 3070.5) < 1e-6, `${d.b.readDouble('f_ref_korrektur')} Hz`);
  const start = d.zeilen();
  assert.equal(start.length, 5);
  // the start phase runs without trim
  for (const z of start) assert.equal(z.text, '1.000000 kHz');

  d.bis(2.2);
  const erste = d.zeilen().slice(5);
  assert.equal(erste.length, 1);
  assert.equal(erste[0].text, '999.9795 Hz ');
  assert.ok(Math.abs(ppm(d.b.readDouble('F1_ergebnis')) + 20.47) < 0.1, `${ppm(d.b.readDouble('F1_ergebnis'))} ppm`);
  assert.deepEqual(d.lcd.lines(), ['F = 999.9795 Hz ', 'P = 1.000020 ms ']);

  d.b.poti.set(4095);
  d.bis(3.2);
  const spaeter = d.zeilen().filter((z) => z.t / 1e9 > 2.8);
  assert.ok(spaeter.length >= 1);
  for (const z of spaeter) assert.equal(z.text, '1.000020 kHz');
  assert.ok(Math.abs(d.b.readDouble('f_ref_korrektur') - 3072) < 1e-6, `${d.b.readDouble('f_ref_korrektur')} Hz`);
  assert.ok(Math.abs(ppm(d.b.readDouble('F1_ergebnis')) - 20.48) < 0.1, `${ppm(d.b.readDouble('F1_ergebnis'))} ppm`);
  assert.deepEqual(d.lcd.lines(), ['F = 1.000020 kHz', 'P = 999.9795 us ']);
});
