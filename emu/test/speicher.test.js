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
const NEU = { F1_messzeit: 1000, F1_timeout: 20000, F1_stellen: 5, F1_vorteiler_aktiv: 1, F1_faktor: 64, F1_upm_divisor: 3, led_zeit: 20, ser_ausgabe_kanal: 1, anzeige_funktion: 2, nur_MHz: 1, anzeige_format: 3, lcd_kontrast: 45, ref_korrektur_ppb: -2500.25, F1_methode: 1, ser_ausgabe_an: 0, usb_ausgabe_an: 0, mess_funktion: 1, summe_torzeit: 5000, F2_flanke_start: 1, F2_flanke_stop: 1, F2_intervall_anzahl: 250 };

const FEHLER_ANZAHL = '_ZN12_GLOBAL__N_113fehler_anzahlE'; // errors waiting in the queue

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
  // the ROM programs whole pages: the record's half changes, the first record's half is sent as 0xFF
  const op = b2.flash.ops[0];
  const geaendert = [...op.after.keys()].filter((i) => op.after[i] !== op.before[i]);
  assert.equal(op.base, S.BEREICH);
  assert.ok(geaendert.length > 0 && geaendert.every((i) => i >= S.SATZ && i < 2 * S.SATZ), 'appended after the first record');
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
      fehler: 1,
    },
    { name: 'timeout not above the gate', saetze: [S.satz({ ...NEU, F1_messzeit: 5000, F1_timeout: 5000 }, 1)], erwartet: { ...NEU, F1_messzeit: 333, F1_timeout: 11000 }, fehler: 1 },
    { name: 'highest sequence number wins, across sectors', saetze: [S.satz(alt, 7), S.satz(NEU, 8)], sektoren: [1, 0], erwartet: NEU },
  ];
  for (const f of faelle) {
    const saetze = f.saetze.map((bytes, i) => ({ sektor: f.sektoren ? f.sektoren[i] : 0, platz: i, bytes }));
    const { b, werte } = S.neustart(FW_ELF, S.mitSaetzen(img, saetze));
    assert.deepEqual(werte, f.erwartet, f.name);
    // a refused value queues one -222 for SYSTem:ERRor?
    assert.equal(b.read8(FEHLER_ANZAHL), f.fehler ?? 0, `${f.name}: errors queued`);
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

// Saving with a sector to erase, cut off by a power failure at 520 instants:
// across the erase, the page program and the command phases around them.
test('power cut at any instant of a save: exactly the old or exactly the new settings; the next power-on loads them and saves again', { skip }, () => {
  const ALT = { ...S.STANDARD, F1_stellen: 4, anzeige_funktion: 1, lcd_kontrast: 20, F1_faktor: 1000 };
  const saetze = [];
  for (let p = 0; p < S.PLAETZE; p++) saetze.push({ sektor: 0, platz: p, bytes: S.satz(p === S.PLAETZE - 1 ? ALT : { led_zeit: p }, 40 + p) });
  for (let p = 0; p < S.PLAETZE; p++) saetze.push({ sektor: 1, platz: p, bytes: S.satz({ led_zeit: 100 + p }, 8 + p) });
  const vorher = S.mitSaetzen(image(), saetze);
  const { b, werte } = S.neustart(FW_ELF, vorher);
  assert.deepEqual(werte, ALT);
  const r = S.speichern(b, NEU);
  assert.equal(r.r0, 1);
  const [loeschen, schreiben] = b.flash.ops;
  assert.equal(loeschen.kind, 'erase');
  assert.equal(schreiben.kind, 'program');
  const ende = r.start + r.cycles;

  const punkte = [];
  const gleich = (a, z, n) => { for (let i = 0; i < n; i++) punkte.push(Math.round(a + ((z - a) * (i + 0.5)) / n)); };
  gleich(loeschen.start, loeschen.end, 300);
  gleich(schreiben.start, schreiben.end, 180);
  gleich(r.start, loeschen.start, 10); // leaving XIP, write enable, the erase command
  gleich(loeschen.end, schreiben.start, 10); // status polls, write enable, page program command
  gleich(schreiben.end, ende, 5);
  for (const op of [loeschen, schreiben]) for (const d of [-1, 0, 1, 2]) punkte.push(op.start + d, op.end + d);
  assert.ok(punkte.length >= 520);

  const lader = S.schnellLader(FW_ELF, vorher);
  const ergebnis = { alt: 0, neu: 0 };
  punkte.forEach((t, i) => {
    const { gefunden, werte: w } = lader.laden(b.flash.contentAt(t, { seed: i + 1, from: S.BEREICH, to: S.BEREICH + 2 * S.SEKTOR }));
    assert.ok(gefunden, `cut at ${t}: a record`);
    const neu = JSON.stringify(w) === JSON.stringify(NEU);
    assert.ok(neu || JSON.stringify(w) === JSON.stringify(ALT), `cut at ${t}: ${JSON.stringify(w)}`);
    if (t < schreiben.start) assert.ok(!neu, `cut at ${t} before the program: old settings`);
    if (t >= schreiben.end) assert.ok(neu, `cut at ${t} after the program: new settings`);
    ergebnis[neu ? 'neu' : 'alt']++;
  });
  assert.equal(lader.b.flash.xipFaults.length, 0);
  assert.ok(ergebnis.alt > 400 && ergebnis.neu > 0, JSON.stringify(ergebnis));

  // A real power-on after cuts in the erase and in the program: the loaded
  // settings as above, and the next save works and holds.
  for (const t of [Math.round((loeschen.start + loeschen.end) / 2), Math.round((schreiben.start + schreiben.end) / 2)]) {
    const inhalt = b.flash.contentAt(t, { seed: 7 });
    const n = S.neustart(FW_ELF, inhalt);
    assert.deepEqual(n.werte, lader.laden(inhalt).werte);
    assert.equal(S.speichern(n.b, { ...NEU, led_zeit: 5 }).r0, 1, `save after the cut at ${t}`);
    assert.deepEqual(S.neustart(FW_ELF, n.b.flash.contentAt(n.b.cycles)).werte, { ...NEU, led_zeit: 5 });
  }
});

test('watchdog: fed before the erase and the program, quiet through an erase of 400 ms (the chip at its slowest)', { skip }, () => {
  const voll = [];
  for (let p = 0; p < S.PLAETZE; p++) voll.push({ sektor: 0, platz: p, bytes: S.satz({ led_zeit: p }, 1 + p) });
  const b = new Board({ elf: FW_ELF, image: S.mitSaetzen(image(), voll) });
  b.flash.sectorEraseMs = 400;
  b.boot({ throwOnError: true });
  b.runUntilPc('init_adc0', { maxCycles: 2e6 });
  const loads = [];
  const alt = b.watchdog.loads;
  b.flash.onOp = (op) => loads.push([op.kind, b.watchdog.loads - alt]);
  const r = S.speichern(b, { led_zeit: 3 });
  assert.equal(r.r0, 1);
  assert.ok(r.cycles > 0.4 * b.clkSys, `${r.cycles} cycles`);
  assert.deepEqual(b.watchdog.fired, []);
  assert.deepEqual(loads, [['erase', 1], ['program', 2]], 'one feed right before each flash operation');
});

// The record format stays as it was: a record saved by the image before the
// settings were one list (commit 9342e09, every field away from its build
// value) loads unchanged, and the image writes the same bytes for the same
// settings; the emulator's field list (einstellungen.json and the globals'
// sizes) agrees with what the image writes.
test('record format: an older image\'s record loads unchanged, the field list agrees with the image', { skip }, () => {
  const ALT_SATZ = Buffer.from(
    '465a5331010000002800d7ffe7030000204e0000090000000140000000020000004d000000010201032800000000004a93400100' +
      'ff'.repeat(72) + '349fdc3e',
    'hex',
  );
  const ALT_WERTE = { F1_messzeit: 999, F1_timeout: 20000, F1_stellen: 9, F1_vorteiler_aktiv: 1, F1_faktor: 64, F1_upm_divisor: 2, led_zeit: 77, ser_ausgabe_kanal: 1, anzeige_funktion: 2, nur_MHz: 1, anzeige_format: 3, lcd_kontrast: 40, ref_korrektur_ppb: 1234.5, F1_methode: 1, ser_ausgabe_an: 0 };
  assert.equal(ALT_SATZ.length, S.SATZ);
  // the record predates the USB port's stream setting, the measurement function and the timed count's gate: they keep their build values
  const MIT_NEUEN = { ...ALT_WERTE, usb_ausgabe_an: 1, mess_funktion: 0, summe_torzeit: 999, F2_flanke_start: 0, F2_flanke_stop: 0, F2_intervall_anzahl: 1 };
  const { b, werte } = S.neustart(FW_ELF, S.mitSaetzen(image(), [{ sektor: 0, platz: 0, bytes: ALT_SATZ }]));
  assert.deepEqual(werte, MIT_NEUEN);
  assert.equal(b.read8(FEHLER_ANZAHL), 0, 'no error queued');

  const g = gestartet();
  assert.equal(S.speichern(g, MIT_NEUEN).r0, 1);
  const neu = g.flash.contentAt(g.cycles).subarray(S.BEREICH, S.BEREICH + S.SATZ);
  assert.deepEqual(neu.subarray(12, 12 + 40), ALT_SATZ.subarray(12, 12 + 40), 'the same settings, the same bytes in the older slots');
  assert.deepEqual([...neu.subarray(12 + 40, 12 + 46)], [1, 0, 0xe7, 0x03, 0, 0], 'the newer slots after them');
  assert.deepEqual(S.satz(MIT_NEUEN, 1), neu, 'the field list builds what the image writes');
  assert.equal(S.FELDER.reduce((n, [, w]) => n + w, 0), neu.readUInt16LE(8));
});
