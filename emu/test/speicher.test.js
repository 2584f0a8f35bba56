'use strict';
// Settings store on the real image: records written by the firmware into the
// emulated flash chip and loaded at the next power-on.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { FW_ELF } = require('../lib/geraet');
const { UNIQUE_ID } = require('../lib/flash');
const S = require('../lib/speicher');
const { Board } = require('../lib/board');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const NEU = { F1_messzeit: 1000, F1_timeout: 20000, F1_stellen: 5, F1_vorteiler_aktiv: 1, F1_faktor: 64, F1_upm_divisor: 3, led_zeit: 20, ser_ausgabe_kanal: 1, anzeige_funktion: 2, nur_MHz: 1, anzeige_format: 3, lcd_kontrast: 45 };

function image() {
  return new Board({ elf: FW_ELF }).image;
}

function gestartet() {
  const b = new Board({ elf: FW_ELF });
  b.boot({ throwOnError: true });
  return b;
}

test('save and power-on: the saved settings come back, the unique ID is read once', { skip }, () => {
  const b = gestartet();
  const r = S.speichern(b, NEU);
  assert.equal(r.r0, 1, 'saved and verified');
  assert.equal(b.flash.xipFaults.length, 0, 'nothing read through XIP while it was off');
  assert.deepEqual(b.flash.warnings, []);
  assert.ok(b.flash.xipQuadReady, 'quad XIP as before');
  assert.deepEqual(b.flash.ops.map((o) => [o.kind, o.base]), [['program', S.BEREICH]], 'no erase while there is room');
  assert.deepEqual([...b.readBytes(b.sym('flash_kennung'), 8)], UNIQUE_ID);
  assert.equal(b.flash.log.filter((e) => e.cmd === 0x4b).length, 1);

  // a second save with other values: the newer record wins
  const { b: b2, werte } = S.neustart(FW_ELF, b.flash.contentAt(b.cycles));
  assert.deepEqual(werte, NEU);
  assert.equal(S.speichern(b2, { F1_stellen: 9 }).r0, 1);
  assert.equal(b2.flash.ops[0].addr, S.BEREICH + S.SATZ, 'appended after the first record');
  assert.deepEqual(S.neustart(FW_ELF, b2.flash.contentAt(b2.cycles)).werte, { ...NEU, F1_stellen: 9 });
  // the build values are what an erased area gives
  assert.deepEqual(S.neustart(FW_ELF, image()).werte, S.STANDARD);
});

test('records of other firmware versions and damaged records', { skip }, () => {
  const img = image();
  const alt = { F1_stellen: 4, led_zeit: 10 };
  const faelle = [
    // an older firmware knew only the first 7 fields: the rest keep their build values
    { name: 'fewer fields', saetze: [S.satz(NEU, 1, { felder: 7 })], erwartet: { ...S.STANDARD, ...Object.fromEntries(S.FELDER.slice(0, 7).map(([n]) => [n, NEU[n]])) } },
    { name: 'more fields (newer firmware)', saetze: [S.satz(NEU, 1, { extra: [1, 2, 3, 4, 5] })], erwartet: NEU },
    { name: 'bad CRC: the older record', saetze: [S.satz(alt, 1), (() => { const s = S.satz(NEU, 2); s[20] ^= 0x10; return s; })()], erwartet: { ...S.STANDARD, ...alt } },
    { name: 'wrong magic', saetze: [S.satz(NEU, 1, { magie: 0x31535a47 })], erwartet: S.STANDARD },
    {
      name: 'values out of range keep their build values',
      saetze: [S.satz({ ...NEU, F1_stellen: 0, F1_messzeit: 100001, ser_ausgabe_kanal: -1, anzeige_format: 4, F1_faktor: 0, nur_MHz: 2 }, 5)],
      erwartet: { ...NEU, F1_stellen: 7, F1_messzeit: 333, ser_ausgabe_kanal: 0, anzeige_format: 0, F1_faktor: 1, nur_MHz: 0 },
    },
    { name: 'timeout not above the gate', saetze: [S.satz({ ...NEU, F1_messzeit: 5000, F1_timeout: 5000 }, 1)], erwartet: { ...NEU, F1_messzeit: 333, F1_timeout: 11000 } },
    { name: 'highest sequence number wins, across sectors', saetze: [S.satz(alt, 7), S.satz(NEU, 8)], sektoren: [1, 0], erwartet: NEU },
  ];
  for (const f of faelle) {
    const saetze = f.saetze.map((bytes, i) => ({ sektor: f.sektoren ? f.sektoren[i] : 0, platz: i, bytes }));
    const { werte } = S.neustart(FW_ELF, S.mitSaetzen(img, saetze));
    assert.deepEqual(werte, f.erwartet, f.name);
  }
});

test('a full sector: the other one is erased and the log goes on there', { skip }, () => {
  const voll = [];
  for (let p = 0; p < S.PLAETZE; p++) voll.push({ sektor: 0, platz: p, bytes: S.satz({ led_zeit: p }, 100 + p) });
  // the other sector holds older records and a slot left half written
  voll.push({ sektor: 1, platz: 0, bytes: S.satz({ led_zeit: 99 }, 50) });
  voll.push({ sektor: 1, platz: 1, bytes: Buffer.alloc(S.SATZ, 0x5a) });
  const { b, werte } = S.neustart(FW_ELF, S.mitSaetzen(image(), voll));
  assert.equal(werte.led_zeit, S.PLAETZE - 1);
  const r = S.speichern(b, { led_zeit: 77 });
  assert.equal(r.r0, 1);
  assert.deepEqual(b.flash.ops.map((o) => [o.kind, o.base]), [['erase', S.BEREICH + S.SEKTOR], ['program', S.BEREICH + S.SEKTOR]]);
  assert.equal(b.flash.xipFaults.length, 0);
  const nachher = b.flash.contentAt(b.cycles);
  assert.equal(nachher.readUInt32LE(S.BEREICH + S.SEKTOR + 4), 100 + S.PLAETZE, 'sequence number goes on');
  assert.equal(S.neustart(FW_ELF, nachher).werte.led_zeit, 77);
  // the erase takes its 45 ms, the main loop waits for it
  assert.ok(r.cycles > 0.045 * b.clkSys && r.cycles < 0.047 * b.clkSys, `save took ${r.cycles} cycles`);
});
