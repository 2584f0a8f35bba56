'use strict';
// A settings save while the counter measures: the capture runs on through the
// erase and the program, the count reload falls due in the middle of them, and
// the gate tick goes on.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Board } = require('../lib/board');
const S = require('../lib/speicher');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const FDEBUG = 0x50200008;
const RXSTALL_SM0 = 1 << 0;

test('save with an erase under an 18.75 MHz input (the highest at 150 MHz): every edge captured, the count reload and every gate tick served', { skip }, () => {
  // sector 0 full: the save erases sector 1 (45 ms) and programs a record
  const saetze = [];
  for (let p = 0; p < S.PLAETZE; p++) saetze.push({ sektor: 0, platz: p, bytes: S.satz({ led_zeit: p }, 1 + p) });
  const image = S.mitSaetzen(new Board({ elf: FW_ELF }).image, saetze);
  const d = einschalten({ image });
  const { b, sig, clk } = d;
  d.bis(0.25); // in the start phase's measurement loop
  b.runUntilPc('F1_messung');

  const dma = b.mcu.dma.channels[0];
  const zaehler = () => (dma.transCount + b.read32('F1_nachladungen')) >>> 0;
  // the reload falls due about 16 ms into the erase
  const kanten = 200000;
  dma.transCount = kanten;
  const vorher = { zaehler: zaehler(), nachladungen: b.read32('F1_nachladungen'), dauer: b.read32('F1_mess_dauer'), kanten: sig.falls.length };
  const von = b.cycles + 200;
  const bis = von + Math.round(0.0475 * clk);
  sig.square({ freq: 18.75e6, clk, from: von, until: bis });
  // clears the sticky stall flags; the PIO access also lets the model plan
  // its catch-up for the new input (nothing else touches PIO or DMA in the save)
  b.write32(FDEBUG, 0xffffffff);
  const r = S.rufeStatt(b, 'F1_messung', 'einstellungen_speichern', { nurMitR0Null: true });
  const dauerNachher = b.read32('F1_mess_dauer');
  assert.equal(r.r0, 1);
  assert.deepEqual(b.flash.ops.map((o) => o.kind), ['erase', 'program']);
  const [loeschen, schreiben] = b.flash.ops;
  assert.ok(von < loeschen.start && schreiben.end < bis, 'the input ran while the flash was busy');
  b.runCycles(Math.max(0, bis - b.cycles) + 2000); // the input ends, its last time stamps leave the FIFO

  const n = sig.falls.length - vorher.kanten;
  assert.ok(n > 880000, `${n} edges`);
  assert.equal((vorher.zaehler - zaehler()) >>> 0, n, 'one count per edge');
  assert.equal(b.read32('F1_nachladungen'), vorher.nachladungen + 1, 'reloaded once, during the save');
  assert.equal(b.read32(FDEBUG) & RXSTALL_SM0, 0, 'the state machine never stalled on a full FIFO');
  assert.equal(b.flash.xipFaults.length, 0);
  // one gate tick per 1.001333 ms of the save
  const ticks = r.cycles / (clk * 1.001333e-3);
  const gezaehlt = dauerNachher - vorher.dauer;
  assert.ok(Math.abs(gezaehlt - ticks) <= 1, `${gezaehlt} gate ticks in ${ticks.toFixed(2)}`);

  // the measurement goes on: with the input back at 1 kHz, results of 1 kHz
  const t = d.s + 0.01;
  sig.square({ freq: 1000, clk, from: d.zyklus(t) });
  const zeilen = d.zeilen().length;
  d.bis(t + 1.1);
  const neu = d.zeilen().slice(zeilen).map((z) => z.text);
  assert.ok(neu.length >= 2, neu.join(' | '));
  assert.deepEqual(neu.slice(1), neu.slice(1).map(() => '1.000000 kHz'));
});
