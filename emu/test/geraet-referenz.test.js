'use strict';
// 1PPS on GPIO3 with the crystal 15 ppm fast: locking, the corrected results,
// faulty pulses rejected, the correction held while the 1PPS is away and
// taken up again on its return; nothing connected leaves lines 3-4 alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { PpsQuelle } = require('../lib/pps');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const LEER = ' '.repeat(20);
const BREIT = { lcd: { cols: 20, rows: 4 }, settings: { lcd_breite: 20 } };

function wert(text) {
  const [zahl, einheit] = text.trim().split(' ');
  return Number(zahl) * { Hz: 1, kHz: 1e3 }[einheit];
}

test('20x4, nothing on GPIO3: lines 3-4 never written, no correction', { skip }, () => {
  const d = einschalten({ ...BREIT, freq: 1000 });
  d.bis(3.2);
  assert.ok(d.bild.length > 3);
  for (const e of d.bild) assert.deepEqual(e.lines.slice(2), [LEER, LEER]);
  assert.equal(d.b.read8('ref_zustand'), 0);
  assert.equal(d.b.readDouble('ref_korrektur_ppb'), 0);
  assert.equal(d.b.read8('ref_fenster') + d.b.read32('ref_verworfen'), 0);
  for (const z of d.zeilen()) assert.equal(z.text, '1.000000 kHz');
});

test('crystal +15 ppm, 1PPS with 20 ns jitter: locked within 10 s, faults rejected, held while away', { skip }, () => {
  const d = einschalten({ ...BREIT, freq: 1000, xtalPpm: 15, skipIdle: true });
  const { b } = d;
  const q = new PpsQuelle(b, d.pio, {
    zyklus: d.zyklus,
    ab: 1,
    jitterNs: 20,
    seed: 5,
    extra: (k) => (k === 14 ? 0.4 : null),
    fehlt: (k) => k === 18 || k === 19,
    pausen: [[21, 27]],
  });
  q.glitch(16.5, 5e-6);
  const wahr = 15000; // ppb: ticks per true second over nominal
  // standard deviation of the fitted slope of n pulses a second apart, in ppb
  // (1 ns per s is 1 ppb): 20 ns jitter and the 26.7 ns tick grid
  const sigma = (n) => Math.hypot(20, 26.7 / Math.sqrt(12)) / Math.sqrt((n * (n * n - 1)) / 12);
  const stand = () => ({
    zustand: b.read8('ref_zustand'),
    n: b.read8('ref_fenster'),
    ppb: b.readDouble('ref_korrektur_ppb'),
    u: b.readDouble('ref_unsicherheit_ppb'),
    aktiv: b.readDouble('ref_korrektur_ppb') !== 0 ? 1 : 0,
    verworfen: b.read32('ref_verworfen'),
  });

  d.bis(7.9); // seven pulses: still locking, results uncorrected
  let s = stand();
  assert.deepEqual([s.zustand, s.n, s.aktiv], [1, 7, 0]);
  assert.equal(d.lcd.lines()[3], '1PPS rastet n=7     ');
  const vorher = d.zeilen();
  for (const z of vorher.filter((x) => x.t > 2.1e9)) assert.ok(Math.abs(wert(z.text) / 999.985 - 1) < 2e-7, z.text);

  d.bis(8.1); // the eighth: locked
  s = stand();
  assert.deepEqual([s.zustand, s.n, s.aktiv], [2, 8, 1]);
  assert.ok(Math.abs(s.ppb - wahr) < 4 * sigma(s.n), `${s.ppb} +- ${s.u}`);

  // every second from here on: the correction within four standard
  // deviations of the truth, its own uncertainty near that standard
  // deviation; the rejected pulses leave it exactly as it was
  const verlauf = [];
  for (let k = 8; k <= 20; k++) {
    for (const t of [k + 0.3, k + 0.7]) {
      d.bis(t);
      verlauf.push({ t, ...stand() });
    }
  }
  for (const v of verlauf) {
    assert.equal(v.zustand, 2, `t ${v.t}`);
    assert.ok(Math.abs(v.ppb - wahr) < 4 * sigma(v.n), `t ${v.t}: ${v.ppb} +- ${v.u}`);
    assert.ok(v.u > sigma(v.n) / 3 && v.u < sigma(v.n) * 3, `t ${v.t}: uncertainty ${v.u}`);
  }
  const bei = (t) => verlauf.find((v) => Math.abs(v.t - t) < 1e-9);
  assert.equal(bei(14.3).verworfen, 0);
  assert.equal(bei(14.7).ppb, bei(14.3).ppb); // the extra pulse at 14.4 s changes nothing
  assert.equal(bei(14.7).verworfen, 1);
  assert.equal(bei(16.7).ppb, bei(16.3).ppb); // nor the glitch at 16.5 s
  assert.equal(bei(16.7).verworfen, 2);
  assert.equal(bei(19.7).ppb, bei(17.3).ppb); // 18 and 19 missing
  assert.equal(bei(20.7).n, 18);
  const zeilen = d.zeilen().filter((x) => x.t > 8.4e9);
  assert.ok(zeilen.length >= 36);
  for (const z of zeilen) assert.ok(Math.abs(wert(z.text) / 1000 - 1) < 2e-7, z.text);
  assert.deepEqual(d.lcd.lines().slice(2), [`Korr. +${bei(20.7).ppb.toFixed(1)} ppb`.padEnd(20), '1PPS fest  n=18     ']);

  // away from 21 s: gone 3 s after the last pulse, the correction held
  const gehalten = stand();
  d.bis(23.1);
  s = stand();
  assert.deepEqual([s.zustand, s.aktiv, s.ppb, s.u], [0, 1, gehalten.ppb, gehalten.u]);
  d.bis(26.9);
  assert.equal(stand().ppb, gehalten.ppb);
  assert.equal(d.lcd.lines()[3], '1PPS weg, gehalten  ');
  for (const z of d.zeilen().filter((x) => x.t > 21e9)) assert.ok(Math.abs(wert(z.text) / 1000 - 1) < 2e-7, z.text);

  // back at 27 s: the window goes on, locked at once
  d.bis(27.1);
  s = stand();
  assert.deepEqual([s.zustand, s.n], [2, 19]);
  assert.ok(Math.abs(s.ppb - wahr) < 4 * sigma(s.n));
  assert.equal(s.verworfen, 2);
  assert.deepEqual(
    q.pulse.filter((p) => p.art !== 'pps').map((p) => p.art),
    ['extra', 'glitch'],
  );
});
