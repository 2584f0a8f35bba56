'use strict';
// A display whose busy flag never clears, from power-on: every byte waits out
// the bounded busy poll (over 10 ms), so set-up and splash take past the two
// seconds of the start phase and every result waits for its value lines; the
// firmware goes on and the serial lines keep coming, slower. The wiper stands
// at the top end (4095), which must still be found.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('stuck busy flag from power-on: lines keep coming; wiper at 4095: +20.48 ppm', { skip }, () => {
  const d = einschalten({ lcd: { stuckBusy: true }, poti: 4095, freq: 1000 });
  d.bis(5.0);
  const z = d.zeilen();
  assert.ok(z.length >= 3, `${z.length} lines`);
  for (const x of z) assert.equal(x.text, '1.000020 kHz');
  for (let i = 1; i < z.length; i++) assert.ok(z[i].t - z[i - 1].t < 0.7e9, `${(z[i].t - z[i - 1].t) / 1e9} s between lines`);
  assert.ok(Math.abs(d.b.readDouble('f_ref_korrektur') - 3072) < 1e-6);
  assert.equal(d.lcd.writesWhileBusy > 0, true, 'bytes went out while busy');
  assert.deepEqual(d.lcd.lines(), ['F = 1.000020 kHz', 'P = 999.9795 us ']);
});
