'use strict';
// A crystal 250 ppm fast against a clean 1PPS: the correction it would need
// lies beyond +-200 ppm, so it is refused and never applied.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { PpsQuelle } = require('../lib/pps');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('crystal +250 ppm: the 1PPS correction is refused, results stay uncorrected, the display says why', { skip }, () => {
  const d = einschalten({ lcd: { cols: 20, rows: 4 }, settings: { lcd_breite: 20 }, freq: 1000, xtalPpm: 250, skipIdle: true });
  new PpsQuelle(d.b, d.pio, { zyklus: d.zyklus, ab: 1, jitterNs: 20 });
  d.bis(12.2);
  const { b } = d;
  assert.equal(b.read8('ref_fehler'), 1);
  assert.equal(b.readDouble('ref_korrektur_ppb'), 0);
  assert.equal(b.read8('ref_zustand'), 1); // pulses fit, never locked
  assert.equal(b.read8('ref_fenster'), 12);
  assert.equal(b.read32('ref_verworfen'), 0);
  const zeilen = d.zeilen();
  assert.ok(zeilen.length >= 30);
  // 1 kHz in ticks of a clock 250 ppm fast, to within the tick grid
  for (const z of zeilen) assert.ok(Math.abs(Number(z.text.split(' ')[0]) / (1000 / 1.00025) - 1) < 2e-7, z.text);
  assert.deepEqual(d.lcd.lines().slice(1), ['  P = 1.000250 ms   ', 'Korr. keine         ', 'Korr. > 200 ppm!    ']);
});
