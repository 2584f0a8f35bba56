'use strict';
// The correction as a saved setting: saved and loaded with the others, used
// from power-on; a saved value beyond +-200 ppm is not taken.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Board } = require('../lib/board');
const S = require('../lib/speicher');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('saved with the other settings, loaded at the next power-on; beyond 200 ppm it keeps 0', { skip }, () => {
  const b = new Board({ elf: FW_ELF });
  b.boot({ throwOnError: true });
  assert.equal(S.speichern(b, { ref_korrektur_ppb: -1234.5, F1_stellen: 6 }).r0, 1);
  const { werte } = S.neustart(FW_ELF, b.flash.contentAt(b.cycles));
  assert.deepEqual(werte, { ...S.STANDARD, ref_korrektur_ppb: -1234.5, F1_stellen: 6 });

  const laden = S.schnellLader(FW_ELF, new Board({ elf: FW_ELF }).image);
  for (const [ppb, geladen] of [[200000, 200000], [-200000, -200000], [200000.5, 0], [-250000, 0], [NaN, 0]]) {
    const img = S.mitSaetzen(b.image, [{ sektor: 0, platz: 0, bytes: S.satz({ ref_korrektur_ppb: ppb }, 1) }]);
    assert.equal(laden.laden(img).werte.ref_korrektur_ppb, geladen, `saved ${ppb}`);
  }
});

test('crystal +15 ppm with +15000 ppb saved: corrected from the first result, lines 3-4 say where it came from', { skip }, () => {
  const image = S.mitSaetzen(new Board({ elf: FW_ELF }).image, [{ sektor: 0, platz: 0, bytes: S.satz({ ref_korrektur_ppb: 15000 }, 1) }]);
  const d = einschalten({ image, freq: 1000, xtalPpm: 15, lcd: { cols: 20, rows: 4 }, settings: { lcd_breite: 20 } });
  d.bis(3.2);
  assert.equal(d.b.read8('ref_quelle'), 4);
  const zeilen = d.zeilen();
  assert.ok(zeilen.length >= 8);
  // 1 kHz against a clock 15 ppm fast, corrected by 15000 ppb: to within the tick grid
  for (const z of zeilen) {
    const [zahl, einheit] = z.text.trim().split(' ');
    assert.ok(Math.abs((Number(zahl) * { Hz: 1, kHz: 1000 }[einheit]) / 1000 - 1) < 2e-7, z.text);
  }
  assert.deepEqual(d.lcd.lines().slice(2), ['Korr. +15000.0 ppb  ', 'gespeichert         ']);
});
