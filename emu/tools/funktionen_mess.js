'use strict';
// Figures of pulse width, duty cycle and totalize on the real image, in exact
// emulated cycles, at both clocks (scripts/measure.sh funktionen):
// 1. single pulses (a gate of one tick) against the injected edges: pulses of
//    a whole number of cycles that is no multiple of the 4-cycle tick, so
//    every quantisation phase comes up; the worst error in capture ticks;
// 2. the duty cycle of 1 kHz (30 % high, 12.3 ppm off the clock's divisor,
//    so its edges fall on every phase) over a 1 s gate against the source's;
// 3. totalize, continuous, FUNKTIONEN_SEKUNDEN (60) s of each input up to the
//    limit: the count against the edges injected (child processes, three at
//    a time, the fast capture path);
// 4. processor cycles: the gate tick's pair (pulsbreite_torimpuls) and count
//    (summe_torimpuls), the result's evaluation (pulsbreite_auswerten; the
//    totalize pass and its result with the stream line and display),
//    over the cycles of a gate; how long the pair holds channel 0.
const { spawn } = require('child_process');
const { einschalten } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');
const { Messblock, gruppiert } = require('./messblock');

const SEKUNDEN = Number(process.env.FUNKTIONEN_SEKUNDEN || 60);
const ok = (x) => (x ? 'PASS' : 'MISS');

function geraet(turbo, opts = {}) {
  const d = einschalten({ straps: turbo ? { 15: 'low' } : {}, ...opts });
  return { d, t: new Terminal(d.b), clk: d.clk };
}

// Cycles of one call of `name` (its own and its callees'), interrupts apart.
function aufruf(b, name) {
  if (!b.runUntilPc(name, { maxCycles: 1e9 })) throw new Error(`${name} not reached`);
  const core = b.mcu.core;
  const ret = (core.LR & ~1) >>> 0;
  const sp = core.SP >>> 0;
  const nest = core.IPSR;
  let eigen = 0;
  let last = b.cycles;
  b.runUntil(() => {
    const now = b.cycles;
    if (core.IPSR === nest) eigen += now - last;
    last = now;
    return ((core.PC & ~1) >>> 0) === ret && core.SP >>> 0 >= sp;
  }, { maxCycles: 1e8 });
  return eigen;
}

// 1. single pulses
function einzeln(turbo) {
  const clk = turbo ? 300e6 : 150e6;
  const periode = turbo ? 30001 : 15001; // cycles
  const hoch = turbo ? 9001 : 4501; // 4 x ticks + 1 cycle
  const { d, t } = geraet(turbo, { freq: clk / periode, duty: hoch / periode });
  d.bis(2.3);
  t.frage('CONF:PWID;:FREQ:GATE:TIME MIN;*OPC?');
  let schlimmst = 0;
  const n = 40;
  for (let i = 0; i < n; i++) {
    const v = Number(t.frage('READ?'));
    schlimmst = Math.max(schlimmst, Math.abs(v * clk - hoch) / 4);
  }
  return { n, schlimmst, hoch };
}

// 2. duty cycle of 1 kHz over a 1 s gate
function tastgrad(turbo) {
  const f = 1000 * (1 + 12.3e-6);
  const { d, t, clk } = geraet(turbo, { freq: f, duty: 0.3 });
  d.bis(2.3);
  const soll = 0.3; // the source's: each edge on the cycle nearest to its ideal time
  const [v, u] = t.frage('FREQ:GATE:TIME 1;:MEAS:DCYC?;:FETC:UNC?', { maxMs: 5000 }).split(';').map(Number);
  return { v, u, fehler: Math.abs(v - soll), soll };
}

// 4. cycles
function zyklen(turbo) {
  const { d, t, clk } = geraet(turbo, { freq: 1e6 * 1.0000123, duty: 0.5 });
  d.bis(2.3);
  const takt = (clk / 100 / 999 + 1) * 100; // cycles of a gate tick
  const tor = 333 * takt;
  t.frage('CONF:DCYC;*OPC?');
  d.bis(d.s + 0.7);
  const paar = [];
  for (let i = 0; i < 5; i++) paar.push(aufruf(d.b, 'pulsbreite_torimpuls'));
  // channel 0 held: from its EN cleared to set again, in the pair
  const halt = [];
  let ab = null;
  const weg = d.b.addAccessHook(0x50000000, 0x50001000, (addr, isWrite) => {
    if (!isWrite) return;
    if (addr === 0x5000300c) ab = d.b.cycles;
    if (addr === 0x5000200c && ab !== null) {
      halt.push(d.b.cycles - ab);
      ab = null;
    }
  });
  aufruf(d.b, 'pulsbreite_torimpuls');
  weg();
  const auswertung = aufruf(d.b, 'pulsbreite_auswerten');
  t.frage('CONF:TOT:CONT;*OPC?');
  d.bis(d.s + 0.1);
  const zahl = [];
  for (let i = 0; i < 5; i++) zahl.push(aufruf(d.b, 'summe_torimpuls'));
  // a pass without a result, and the result's record, stream line and display (ergebnis_melden)
  const ergebnis = aufruf(d.b, 'summe_durchlauf') + aufruf(d.b, 'ergebnis_melden');
  const p = Math.max(...paar);
  const z = Math.max(...zahl);
  return {
    takt,
    paar: p,
    halt: Math.max(...halt),
    auswertung,
    zahl: z,
    ergebnis,
    anteilPaar: ((p * 333 + auswertung) / tor) * 100,
    anteilZahl: ((z * 333 + ergebnis) / tor) * 100,
  };
}

// 3. one totalize run in a child process: prints the count and the edges injected
function summeLauf(turbo, freq, sekunden) {
  const { d, t, clk } = geraet(turbo);
  d.sig.vergessen = true;
  d.bis(2.3);
  t.frage('CONF:TOT:CONT;*OPC?');
  const vorher = d.sig.falls.length;
  const ab = d.b.cycles + 1001;
  d.sig.square({ freq, clk, duty: 0.5, from: ab, until: ab + sekunden * clk });
  d.bis(d.s + sekunden + 0.5);
  const gezaehlt = t.frage('TOT:STOP;:FETC?');
  return { gezaehlt: Number(gezaehlt), text: gezaehlt, eingespeist: d.sig.falls.length - vorher };
}

async function summen() {
  const faelle = [];
  for (const turbo of [false, true]) {
    const grenze = (turbo ? 300e6 : 150e6) / 8;
    for (const f of [1, 1000, 1e6 * 1.0000123, grenze]) faelle.push({ turbo, f });
  }
  const ergebnisse = new Array(faelle.length);
  let naechster = 0;
  const arbeiter = async () => {
    while (naechster < faelle.length) {
      const i = naechster++;
      const { turbo, f } = faelle[i];
      const aus = await new Promise((fertig, fehler) => {
        let text = '';
        const p = spawn(process.execPath, [__filename, '--summe', turbo ? 't' : '', String(f), String(SEKUNDEN)], { stdio: ['ignore', 'pipe', 'inherit'] });
        p.stdout.on('data', (c) => (text += c));
        p.on('close', (code) => (code === 0 ? fertig(text) : fehler(new Error(`totalize run ${f} Hz: exit ${code}`))));
      });
      ergebnisse[i] = { turbo, f, ...JSON.parse(aus) };
    }
  };
  await Promise.all([arbeiter(), arbeiter(), arbeiter()]);
  return ergebnisse;
}

async function main() {
  if (process.argv[2] === '--summe') {
    const r = summeLauf(process.argv[3] === 't', Number(process.argv[4]), Number(process.argv[5]));
    process.stdout.write(JSON.stringify(r));
    return;
  }
  const sum = summen();
  const m = new Messblock('funktionen');
  for (const turbo of [false, true]) {
    const mhz = turbo ? 300 : 150;
    const e = einzeln(turbo);
    console.log(`${mhz} MHz single pulses of ${e.hoch} cycles: worst error ${e.schlimmst.toFixed(2)} ticks of ${e.n}`);
    console.log(`GOAL single pulse width within 1 capture tick (${mhz} MHz): ${ok(e.schlimmst < 1)}`);
    m.row(`pulse width, single pulses (gate of one tick) of ${e.hoch} cycles, ${mhz} MHz: worst error of ${e.n}`, `${e.schlimmst.toFixed(2)} capture ticks`, `< 1 tick: ${ok(e.schlimmst < 1)}`);
  }
  for (const turbo of [false, true]) {
    const mhz = turbo ? 300 : 150;
    const g = tastgrad(turbo);
    console.log(`${mhz} MHz duty cycle of 1 kHz over 1 s: ${g.v} (u ${g.u}) against ${g.soll}: error ${g.fehler.toExponential(2)}`);
    console.log(`GOAL duty cycle of 1 kHz over a 1 s gate within 1e-5 (${mhz} MHz): ${ok(g.fehler <= 1e-5)}`);
    m.row(`duty cycle of 1 kHz (30 %) over a 1 s gate, ${mhz} MHz: error against the source (stated uncertainty)`, `${g.fehler.toExponential(1)} (${g.u.toExponential(1)})`, `≤ 1e-5: ${ok(g.fehler <= 1e-5)}`);
  }
  const summe = await sum;
  for (const s of summe) {
    const mhz = s.turbo ? 300 : 150;
    const verloren = s.eingespeist - s.gezaehlt;
    console.log(`${mhz} MHz totalize ${s.f} Hz for ${SEKUNDEN} s: ${s.gezaehlt} of ${s.eingespeist} edges (${s.text})`);
    console.log(`GOAL totalize exact at ${s.f} Hz (${mhz} MHz): ${ok(verloren === 0)}`);
    const f = s.f >= 1e6 ? `${(s.f / 1e6).toPrecision(6)} MHz` : `${s.f} Hz`;
    m.row(`totalize, ${f} for ${SEKUNDEN} s, ${mhz} MHz: edges counted of injected`, `${gruppiert(s.gezaehlt)} of ${gruppiert(s.eingespeist)}`, `0 lost: ${ok(verloren === 0)}`);
  }
  for (const turbo of [false, true]) {
    const mhz = turbo ? 300 : 150;
    const z = zyklen(turbo);
    console.log(`${mhz} MHz cycles: pair per tick ${z.paar}, channel 0 held ${z.halt}, evaluation ${z.auswertung}; count per tick ${z.zahl}, result ${z.ergebnis}; of a gate ${z.anteilPaar.toFixed(3)} % / ${z.anteilZahl.toFixed(3)} %`);
    console.log(`GOAL cycles per result <= 1 % of a gate (${mhz} MHz): ${ok(z.anteilPaar <= 1 && z.anteilZahl <= 1)}`);
    m.row(`processor cycles, ${mhz} MHz: pulse width and duty cycle (the gate tick's pair, per tick; the evaluation, per result)`, `${gruppiert(z.paar)} per tick, ${gruppiert(z.auswertung)} per result: ${z.anteilPaar.toFixed(3)} % of the default gate`, `≤ 1 %: ${ok(z.anteilPaar <= 1)}`);
    m.row(`processor cycles, ${mhz} MHz: totalize (the count, per tick; the result)`, `${gruppiert(z.zahl)} per tick, ${gruppiert(z.ergebnis)} per result: ${z.anteilZahl.toFixed(3)} % of the default gate`, `≤ 1 %: ${ok(z.anteilZahl <= 1)}`);
    m.row(`DMA channels 0 and 2 held by the pair, ${mhz} MHz`, `${z.halt} cycles (the FIFOs hold 64 cycles of stamps at the input limit)`, '');
  }
  m.note('Emulated board, `emu/tools/funktionen_mess.js`; cycles of each function with its callees, interrupts other than its own apart, the largest of five calls; a default gate is 333 gate ticks of 150 200 (300 400) cycles. The totalize runs use the fast capture path; pulse width and duty cycle run in lock-step (state machine 3 tests the pin).');
  m.write();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

