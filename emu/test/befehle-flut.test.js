'use strict';
// Commands back to back at the full baud rate on the real image (a short
// flood; emu/tools/befehle_flut.js runs it for a minute). Lines whose replies
// are shorter than the lines are all answered, none lost; a flood of *IDN?,
// whose replies are six times longer than the queries, fills the input: the
// lines that do not fit are dropped with -363, every reply that goes out is
// whole, the result lines keep coming whole, and afterwards the device
// answers at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const STACK_LO = 0x20041c00;
const STACK_HI = 0x20042000;
const FARBE = 0xa5a5a5a5;

test('flood at full baud: *OPC? all answered, *IDN? overruns with -363, results whole, stack within 768 bytes', { skip }, () => {
  const d = einschalten({ freq: 1000, skipIdle: true });
  const sp = d.b.mcu.core.SP >>> 0;
  for (let a = STACK_LO; a < sp - 64; a += 4) d.b.write32(a, FARBE);
  const t = new Terminal(d.b);
  d.bis(2.05);
  const idn = t.frage('*IDN?');

  // 1400 lines of *OPC?, 6 bytes each: 0.73 s of the wire without a pause
  const n = 1400;
  const flut = t.u.send('*OPC?\n'.repeat(n));
  const a0 = t.antworten().length;
  assert.ok(d.b.runUntil(() => flut.endCycle !== null, { maxCycles: 2e8 }));
  t.warten(n - (t.antworten().length - a0), { maxMs: 50 }); // the last replies
  const alle = t.antworten().slice(a0);
  assert.equal(alle.length, n, 'every line answered');
  assert.ok(alle.every((x) => x.text === '1'), 'every reply whole');
  assert.equal(t.frage('SYST:ERR?'), '0,"No error"');

  // *IDN? back to back for 0.5 s: more reply than the line can carry
  const m = 1000;
  const a1 = t.antworten().length;
  const flut2 = t.u.send('*IDN?\n'.repeat(m));
  assert.ok(d.b.runUntil(() => flut2.endCycle !== null, { maxCycles: 2e8 }));
  d.bis(d.s + 0.3); // the replies in hand drain
  const idns = t.antworten().slice(a1);
  assert.ok(idns.length > 20 && idns.length < m, `${idns.length} of ${m} answered`);
  assert.ok(idns.every((x) => x.text === idn), 'every reply whole');
  t.senden(''); // ends a line whose LF was lost
  assert.equal(t.frage('SYST:ERR?'), '-363,"Input buffer overrun"');
  t.senden('*CLS');
  assert.equal(t.frage('*OPC?', { maxMs: 20 }), '1', 'answers at once afterwards');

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
