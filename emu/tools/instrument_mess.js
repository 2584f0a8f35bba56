'use strict';
// Measurement script (not a test): the instrument commands on the real image,
// in exact emulated cycles.
//   node emu/tools/instrument_mess.js        (FW_ELF selects the image)
//
// 1. Query latency of FETC? (a full-precision reading), *STB? and DATA:REM? 1
//    at 150 MHz: from the end of the stop bit of the line's LF to the start
//    bit of the reply's first byte; 1 kHz input, 16x2 display, stream off,
//    each query 12 times at phases spread over a gate.
// 2. Readings per second into the reading memory at gates of 1 ms (one gate
//    tick, 100 kHz input, stream off): INIT with SAMPle:COUNt 1000, DATA:POIN?
//    after 0.5 s of device time, and whether the memory holds one reading per
//    gate (the readings' gate ends from the FULL stream's device time are not
//    needed: the count over the time says it).
// 3. Processor cycles the trigger system takes per result (messwert_nehmen:
//    the reading stored, the status conditions, with statistics on also
//    statistik_nehmen), interrupts apart; the goal is 1 % of a gate of 1 ms
//    (150 200 cycles at 150 MHz). On a 16x2 display (no statistics lines) and
//    on a 20x4, where the two statistics lines are written after each reading.
const { einschalten } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');
const { Messblock, gruppiert } = require('./messblock');

const TAKT = 150200; // cycles of a gate tick at 150 MHz

function latenz() {
  const d = einschalten({ freq: 1000 });
  const t = new Terminal(d.b);
  d.bis(2.1);
  if (t.frage('STR OFF;*OPC?') !== '1') throw new Error('no reply');
  d.bis(d.s + 0.4);
  const out = [];
  for (const q of ['FETC?', '*STB?', 'DATA:REM? 1']) {
    const us = [];
    for (let i = 0; i < 12; i++) {
      d.bis(d.s + 0.0279 * (i + 1));
      const vorher = d.b.uart0.sent.length;
      const item = t.senden(q);
      if (!d.b.runUntil(() => item.endCycle !== null && d.b.uart0.current !== null, { maxCycles: 5e7 })) {
        throw new Error(`no reply to ${q}`);
      }
      if (d.b.uart0.sent.length !== vorher) throw new Error('the line was not free');
      us.push(((d.b.uart0.current.startCycle - item.endCycle) * 1e6) / d.clk);
      t.warten(1);
    }
    out.push({ q, min: Math.min(...us), mittel: us.reduce((s, x) => s + x, 0) / us.length, max: Math.max(...us) });
  }
  return out;
}

function speicherrate(anzeige) {
  const d = einschalten({ freq: 100000, settings: anzeige ? {} : { lcd_vorhanden: 0 } });
  const t = new Terminal(d.b);
  d.bis(2.1);
  if (t.frage('STR OFF;:FREQ:GATE:TIME 1MS;:INIT:CONT OFF;:SAMP:COUN 1000;*OPC?') !== '1') throw new Error('no reply');
  d.bis(d.s + 0.05);
  t.senden('INIT');
  const start = d.s;
  d.bis(start + 0.5);
  const n = Number(t.frage('DATA:POIN?'));
  const werte = t.frage('DATA:REM? 100').split(',').map(Number);
  const falsch = werte.filter((v) => Math.abs(v / 1e5 - 1) > 1e-6).length;
  return { n, s: 0.5, proSekunde: n / 0.5, soll: 1 / 1.001333e-3, falsch, gelesen: werte.length };
}

// Cycles of one call of `name` (its own and its callees'), interrupts apart.
function aufruf(b, name) {
  if (!b.runUntilPc(name, { maxCycles: 1e9 })) throw new Error(`${name} not reached`);
  const core = b.mcu.core;
  const ret = (core.LR & ~1) >>> 0;
  const sp = core.SP >>> 0;
  let eigen = 0;
  let last = b.cycles;
  b.runUntil(() => {
    const now = b.cycles;
    if (core.IPSR === 0) eigen += now - last;
    last = now;
    return ((core.PC & ~1) >>> 0) === ret && core.SP >>> 0 >= sp;
  }, { maxCycles: 1e8 });
  return eigen;
}

function kosten(breite, statistik) {
  const d = einschalten({ freq: 1000, lcd: breite === 20 ? { cols: 20, rows: 4 } : {}, settings: breite === 20 ? { lcd_breite: 20 } : {} });
  const t = new Terminal(d.b);
  d.bis(2.2);
  t.frage(`STR OFF;:CALC:AVER:STAT ${statistik ? 'ON' : 'OFF'};COUN 1000;*OPC?`);
  const z = [];
  const st = [];
  for (let i = 0; i < 5; i++) {
    z.push(aufruf(d.b, 'messwert_nehmen'));
    st.push(aufruf(d.b, 'statistik_nehmen'));
  }
  return { max: Math.max(...z), min: Math.min(...z), stat: Math.max(...st) };
}

const lat = latenz();
const rate = speicherrate(true);
const rateOhne = speicherrate(false);
const k16 = kosten(16, false);
const k16s = kosten(16, true);
const k20s = kosten(20, true);
const prozent = (c) => (100 * c) / TAKT;

console.log('query latency at 150 MHz (LF stop bit end to reply start bit), 12 phases each:');
for (const l of lat) console.log(`  ${l.q.padEnd(12)} min ${l.min.toFixed(1)} us, mean ${l.mittel.toFixed(1)} us, max ${l.max.toFixed(1)} us`);
for (const [r, was] of [[rate, '16x2 display fitted'], [rateOhne, 'no display']]) {
  console.log(`readings into the memory at 1 ms gates (100 kHz, ${was}): ${r.n} in ${r.s} s = ${r.proSekunde.toFixed(0)}/s (one per gate: ${r.soll.toFixed(0)}/s); ${r.falsch} of ${r.gelesen} read back off 100 kHz`);
}
console.log(`cycles per result in messwert_nehmen: statistics off ${k16.max}, on ${k16s.max} (of it statistik_nehmen ${k16s.stat}; 16x2), on with the 20x4 lines ${k20s.max}; 1 % of a 1 ms gate: ${TAKT / 100}`);
const ok = (x) => (x ? 'PASS' : 'MISS');
const eins = (r) => Math.abs(r.proSekunde - r.soll) <= 2 * (1 / r.s) && r.falsch === 0;
console.log(`GOAL readings into memory at 1 ms gates, no display: one per gate: ${ok(eins(rateOhne))}`);
console.log(`GOAL statistics per result <= 1 % of a 1 ms gate (16x2): ${ok(prozent(k16s.stat) <= 1)}`);

const m = new Messblock('instrument');
for (const l of lat) m.row(`query latency ${l.q} (150 MHz; min / mean / max)`, `${l.min.toFixed(0)} / ${l.mittel.toFixed(0)} / ${l.max.toFixed(0)} µs`, '');
m.row('readings into the reading memory at gates of 1 ms (100 kHz input), no display', `${rateOhne.proSekunde.toFixed(0)}/s (one per gate: ${rateOhne.soll.toFixed(0)}/s), ${rateOhne.falsch} of ${rateOhne.gelesen} read back wrong`, `one per gate: ${ok(eins(rateOhne))}`);
m.row('the same with a 16x2 display fitted', `${rate.proSekunde.toFixed(0)}/s: each result's two display lines take longer than a gate, later gates span two or three ticks (no edge lost); ${rate.falsch} of ${rate.gelesen} read back wrong`, '');
m.row('cycles per result of the trigger system (reading stored, status), statistics off (16x2)', `${gruppiert(k16.max)} (${prozent(k16.max).toFixed(2)} % of a 1 ms gate)`, '');
m.row('cycles per result of the statistics (statistik_nehmen, on; 16x2)', `${gruppiert(k16s.stat)} (${prozent(k16s.stat).toFixed(2)} % of a 1 ms gate); with the trigger system ${gruppiert(k16s.max)} (${prozent(k16s.max).toFixed(2)} %)`, `≤ 1 %: ${ok(prozent(k16s.stat) <= 1)}`);
m.row('the same with the statistics lines of a 20x4 display', `${gruppiert(k20s.max)} (${prozent(k20s.max).toFixed(2)} % of a 1 ms gate, ${(prozent(k20s.max) / 333).toFixed(3)} % of the default gate)`, '');
m.note('Emulated board at 150 MHz, `emu/tools/instrument_mess.js`; cycles of `messwert_nehmen` with its callees, the largest of five results, interrupts apart. The display lines wait for the display\'s busy flag.');
m.write();
