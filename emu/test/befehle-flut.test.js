'use strict';
// Commands back to back at the full baud rate on the real image (a short
// flood; emu/tools/befehle_flut.js runs it for a minute). Lines whose replies
// are shorter than the lines are all answered, none lost, also across three
// settings saves that each erase a sector (46 ms without the main loop); a
// flood of FETC?, whose replies are twice as long as the queries, fills the
// input: the lines that do not fit are dropped and counted in -363, every
// reply that goes out is whole, the result lines keep coming whole, and
// afterwards the device answers at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const STACK_LO = 0x20041c00;
const STACK_HI = 0x20042000;
const FARBE = 0xa5a5a5a5;
const BEREICH = 0x1fe000; // the two settings sectors
const SATZ = 128;

// Every erased record slot of both settings sectors made unusable (not
// erased, no record): the next save finds its sector full and erases the
// other one.
function sektorenFuellen(b) {
  const a = b.flash.array;
  for (let o = BEREICH; o < BEREICH + 8192; o += SATZ) {
    if (a.subarray(o, o + SATZ).every((x) => x === 0xff)) a.fill(0, o, o + SATZ);
  }
}

test('flood at full baud: *OPC? all answered across three sector erases, FETC? overruns counted in -363, results whole, stack within 768 bytes', { skip }, () => {
  const d = einschalten({ freq: 1000, skipIdle: true });
  const sp = d.b.mcu.core.SP >>> 0;
  for (let a = STACK_LO; a < sp - 64; a += 4) d.b.write32(a, FARBE);
  const t = new Terminal(d.b);
  d.bis(2.05);
  const fetc = t.frage('FETC?');

  // 1400 lines of *OPC?, 6 bytes each, and three *SAV 0: 0.73 s of the wire
  // without a pause; each save erases a sector
  const n = 1400;
  const teil = '*OPC?\n'.repeat(n / 4);
  const flut = t.u.send(`${teil}*SAV 0\n${teil}*SAV 0\n${teil}*SAV 0\n${teil}`);
  const a0 = t.antworten().length;
  const loeschungen = d.b.flash.ops.filter((o) => o.kind === 'erase').length;
  for (let k = 0; k < 3; k++) {
    assert.ok(d.b.runUntilPc('einstellungen_speichern', { maxCycles: 2e8 }), `save ${k + 1}`);
    sektorenFuellen(d.b);
    d.b.runCycles(1);
  }
  assert.ok(d.b.runUntil(() => flut.endCycle !== null, { maxCycles: 2e8 }));
  t.warten(n - (t.antworten().length - a0), { maxMs: 50 }); // the last replies
  assert.equal(d.b.flash.ops.filter((o) => o.kind === 'erase').length - loeschungen, 3, 'three sector erases');
  const alle = t.antworten().slice(a0);
  assert.equal(alle.length, n, 'every line answered');
  assert.ok(alle.every((x) => x.text === '1'), 'every reply whole');
  assert.equal(t.frage('SYST:ERR?'), '0,"No error"');

  // FETC? back to back for 0.6 s: more reply than the line can carry
  const m = 1150;
  const a1 = t.antworten().length;
  const flut2 = t.u.send('FETC?\n'.repeat(m));
  assert.ok(d.b.runUntil(() => flut2.endCycle !== null, { maxCycles: 2e8 }));
  d.bis(d.s + 0.45); // the lines in the ring are answered
  const werte = t.antworten().slice(a1);
  assert.ok(werte.every((x) => x.text === fetc), 'every reply whole');
  const fehler = t.frage('SYST:ERR?');
  const verloren = /^-363,"Input buffer overrun;(\d+) lines lost"$/.exec(fehler);
  assert.ok(verloren, fehler);
  assert.ok(werte.length > 300, `${werte.length} of ${m} answered`);
  assert.equal(werte.length + Number(verloren[1]), m, 'each line answered or counted as lost');
  assert.equal(t.frage('*OPC?', { maxMs: 20 }), '1', 'answers at once afterwards');
  assert.equal(t.frage('SYST:ERR?'), '0,"No error"');

  // results all along, whole, none missing
  const z = t.zeilen();
  const erg = z.filter((l) => l.ergebnis);
  assert.ok(erg.every((l) => l.text === '1.000000 kHz' && l.crlf), 'result lines whole');
  const waehrend = erg.filter((l) => l.startNs > 2.05e9);
  assert.ok(waehrend.length >= 4, `${waehrend.length} results during the floods`);
  for (let i = 1; i < waehrend.length; i++) {
    const dt = (waehrend[i].endNs - waehrend[i - 1].endNs) / 1e9;
    assert.ok(dt < 0.36, `${dt} s between two results`);
  }
  let hw = 0;
  for (let a = STACK_LO; a < STACK_HI; a += 4) {
    if (d.b.read32(a) >>> 0 !== FARBE) {
      hw = STACK_HI - a;
      break;
    }
  }
  assert.ok(hw <= 768, `stack high-water ${hw} bytes`);
});
