'use strict';
// Figures of the second input on the real image for scripts/measure.sh
// (part eingang2): time interval single-shot against the injected edges,
// averaged over 1000 intervals of sources not locked to the clock, the ratio
// F1/F2 against the inputs, processor cycles per result of each function
// (F2_messung, entry to return, interrupts apart) against 1 % of its gate,
// and the pause of DMA channel 3 while the stamps are read.
//   node emu/tools/eingang2_messung.js        (FW_ELF selects the image)
const { zweiEingaenge, ART } = require('../test/eingang2_lauf');
const { Messblock, gruppiert } = require('./messblock');

const ok = (b) => (b ? 'PASS' : 'MISS');

// cycles inside F2_messung per result and the channel-3 pauses, over a run
function messen(opts, bis) {
  const d = zweiEingaenge(opts);
  const b = d.b;
  const core = b.mcu.core;
  // each call of fn: its cycles, entry to return (main loop only)
  const aufrufe = (fn, fertig) => {
    const eintritt = b.sym(fn) & ~1;
    let ab = null;
    let gehakt = false;
    b.addAccessHook(eintritt, eintritt + 2, () => {
      if (!aktiv || core.IPSR !== 0 || b.pc !== eintritt || ab !== null) return;
      ab = b.cycles;
      const rueck = (core.LR & ~1) >>> 0;
      if (gehakt) return;
      gehakt = true;
      b.addAccessHook(rueck, rueck + 2, () => {
        if (ab === null || core.IPSR !== 0 || b.pc !== rueck) return;
        fertig(b.cycles - ab);
        ab = null;
      });
    });
  };
  let aktiv = false;
  // a pass that reads the capture, arms channel 4 or makes a result counts,
  // without the presenters (ergebnis_melden, shared with every function)
  const laengen = [];
  let melden = 0;
  let arbeit = 0;
  let tat = false; // the call under way touched the capture's registers or made a result
  aufrufe('F2_messung', (c) => {
    laengen.push(c);
    if (tat) arbeit += c;
    tat = false;
  });
  aufrufe('ergebnis_melden', (c) => {
    melden += c;
    tat = true;
  });
  // DMA channels 3 and 4 (reads of the stamps, arming the intervals), PIO1
  b.addAccessHook(0x500000c0, 0x50000140, (a, w) => {
    if (w && core.IPSR === 0) tat = true;
  });
  b.addAccessHook(0x50300000, 0x50304000, (a, w) => {
    if (w && core.IPSR === 0) tat = true;
  });
  const pausen = [];
  let pauseAb = null;
  const ctrl = 0x500000cc; // CH3_CTRL_TRIG
  b.addAccessHook(ctrl, ctrl + 4, (a, w) => {
    if (!w || core.IPSR !== 0) return;
    const alias = a - ctrl;
    if (alias === 0x3000) pauseAb = b.cycles;
    else if (alias === 0x2000 && pauseAb !== null) {
      pausen.push(b.cycles - pauseAb);
      pauseAb = null;
    }
  });
  d.bis(2.6);
  aktiv = true;
  const n0 = d.erg.length;
  const c0 = b.cycles;
  d.bis(bis);
  const n = d.erg.length - n0;
  const leer = Math.min(...laengen);
  return { d, erg: d.erg.slice(n0), zyklenJe: n ? (arbeit - melden) / n : NaN, leer, pausen };
}

function main() {
  const m = new Messblock('eingang2');
  const zeilen = [];
  // time interval single-shot: F1 = F2, a period and a delay not whole in cycles
  let tiMax = 0;
  let tiTick = 0;
  for (const straps of [{}, { 15: 'low' }]) {
    const f = 1234.567;
    const d2 = 123.4567e-6;
    const r = messen({ art: ART.INTERVALL, freq: f, freq2: f, delay2: d2, straps, settings: { F1_messzeit: 20 } }, 3.6);
    const tick = 4 / r.d.clk;
    for (const e of r.erg) tiMax = Math.max(tiMax, Math.abs(e.wert - d2) / tick);
    tiTick = Math.max(tiTick, tick);
    zeilen.push(`single-shot at ${r.d.clk / 1e6} MHz: ${r.erg.length} results, worst ${(Math.max(...r.erg.map((e) => Math.abs(e.wert - d2))) * 1e9).toFixed(2)} ns from the edges`);
  }
  m.row('time interval single-shot, worst of all results at 150 and 300 MHz (1234.567 Hz, 123.4567 us)', `${tiMax.toFixed(3)} capture ticks`, `≤ 1 tick: ${ok(tiMax <= 1)}`);
  // averaged over 1000 intervals: delays at several fractions of a cycle
  const abw = [];
  let zyklenTi1000 = 0;
  for (const d2 of [33.3333e-6, 33.3367e-6, 71.00123e-6, 250.0049e-6]) {
    const r = messen({ art: ART.INTERVALL, freq: 1999.9917, freq2: 1999.9917, delay2: d2, settings: { F2_intervall_anzahl: 1000, F1_messzeit: 100 } }, 3.8);
    for (const e of r.erg) abw.push(e.wert - d2);
    zyklenTi1000 = Math.max(zyklenTi1000, r.zyklenJe);
  }
  const rms = Math.sqrt(abw.reduce((s, x) => s + x * x, 0) / abw.length);
  m.row(`time interval averaged over 1000 intervals (4 delays, ${abw.length} results, 150 MHz, sources at 75000.31 cycles)`, `${(rms * 1e9).toFixed(3)} ns rms, worst ${(Math.max(...abw.map(Math.abs)) * 1e9).toFixed(3)} ns`, `≤ 1 ns rms: ${ok(rms <= 1e-9)}`);
  // ratio against the inputs, per gate in ticks of the gate's interval
  let qMax = 0;
  for (const [f1, f2, straps] of [[10007, 1234.5, {}], [3000, 7000, { 15: 'low' }], [1e5, 999.9, {}]]) {
    const r = messen({ art: ART.VERHAELTNIS, freq: f1, freq2: f2, straps, settings: { F1_messzeit: 100 } }, 3.6);
    const tor = (100 * 150200) / 150e6; // 100 gate ticks
    const relTick = 4 / r.d.clk / tor;
    for (const e of r.erg) qMax = Math.max(qMax, Math.abs(e.wert / (f1 / f2) - 1) / relTick);
  }
  m.row('ratio F1/F2, worst result (10007/1234.5 Hz and 100 kHz/999.9 Hz at 150 MHz, 3/7 kHz at 300 MHz; 100-tick gates)', `${qMax.toFixed(3)} ticks per gate (relative)`, `≤ 1 tick per gate: ${ok(qMax <= 1)}`);
  // processor cycles per result, default gate (1/3 s) and 10-tick gates
  const kosten = [];
  for (const [name, art, extra] of [
    ['F2 frequency', ART.FREQUENZ, {}],
    ['ratio', ART.VERHAELTNIS, {}],
    ['time interval single-shot', ART.INTERVALL, {}],
    ['phase', ART.PHASE, {}],
  ]) {
    for (const messzeit of [333, 10]) {
      const r = messen({ art, freq: 1000, freq2: 1000, delay2: 125e-6, ...extra, settings: { F1_messzeit: messzeit } }, messzeit === 333 ? 4.6 : 3.2);
      const tor = messzeit * 150200;
      kosten.push({ name, messzeit, je: r.zyklenJe, anteil: r.zyklenJe / tor, pausen: r.pausen, leer: r.leer });
    }
  }
  kosten.push({ name: 'time interval averaged over 1000', messzeit: 100, je: zyklenTi1000, anteil: zyklenTi1000 / (100 * 150200), pausen: [] });
  const schlimmst = Math.max(...kosten.map((k) => k.anteil));
  for (const k of kosten) {
    m.row(`cycles per result: ${k.name}, ${k.messzeit}-tick gates`, `${gruppiert(Math.round(k.je))} (${(k.anteil * 100).toFixed(3)} % of the gate)`, `≤ 1 %: ${ok(k.anteil <= 0.01)}`);
  }
  const alle = kosten.flatMap((k) => k.pausen);
  m.row('DMA channel 3 paused for a read of the stamps (longest, cycles)', alle.length ? `${Math.max(...alle)} (${alle.length} reads)` : 'none read', '');
  m.note(`Cycles per result: the passes of F2_messung that read the capture, evaluate or arm channel 4, without the presenters (ergebnis_melden: display, lines, reading memory, as for every function); a pass that only waits takes ${Math.min(...kosten.filter((k) => k.leer).map((k) => k.leer))} cycles. Interrupts in between are not counted; the interval program and the phase watch on PIO1 take none, channel 3 one per 2^32 edges.`);
  for (const z of zeilen) console.log(z);
  console.log(m.text());
  console.log(`worst cycles share: ${(schlimmst * 100).toFixed(3)} %`);
  m.write();
}

main();
