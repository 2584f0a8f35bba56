'use strict';
// 1PPS with 20 ns jitter whose 13th pulse comes 2 us late: far outside the
// scatter, though inside the 3 us any 1PPS may be off, so it is rejected and
// the correction stays where the good pulses put it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { PpsQuelle } = require('../lib/pps');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('1PPS 2 us late once among pulses with 20 ns jitter: rejected, the correction unmoved', { skip }, () => {
  const d = einschalten({ freq: 1000, xtalPpm: 15, skipIdle: true });
  const { b } = d;
  new PpsQuelle(b, d.pio, { zyklus: d.zyklus, ab: 1, jitterNs: 20, seed: 9, versatz: (k) => (k === 13 ? 2e-6 : 0) });
  // standard deviation of the slope of n pulses a second apart, ppb
  const sigma = (n) => Math.hypot(20, 26.7 / Math.sqrt(12)) / Math.sqrt((n * (n * n - 1)) / 12);
  for (const t of [12.5, 13.5, 14.5]) {
    d.bis(t);
    const n = b.read8('ref_fenster');
    const ppb = b.readDouble('ref_korrektur_ppb');
    assert.equal(b.read8('ref_zustand'), 2, `t ${t}`);
    assert.ok(Math.abs(ppb - 15000) < 4 * sigma(n), `t ${t}: ${ppb} ppb from ${n} pulses`);
  }
  assert.equal(b.read32('ref_verworfen'), 1);
  assert.equal(b.read8('ref_fenster'), 13); // pulses 1-12 and 14
});
