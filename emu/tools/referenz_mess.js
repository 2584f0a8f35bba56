'use strict';
// Measurement script (not a test): the time base goals of the real image on
// the emulated board, with PASS/MISS lines.
//   node emu/tools/referenz_mess.js [--dauer S] [--stoer-dauer S] [--kal-dauer S] [--nur pps|stoer|kal]
//
// Every scenario runs in a child process of its own (they run in parallel):
// - pps: crystal 15 ppm fast, 1PPS from 1 s on with 20 ns rms jitter, 1 kHz
//   on F1, at 150 and 300 MHz, for --dauer seconds of 1PPS (default 1000).
//   Figures at 100 s and at the end: the time base error after the
//   correction ((1 + c) / (1 + 15 ppm) - 1, c the correction applied) and the
//   mean of the results of the last 60 s against the injected 1 kHz; the time
//   from the first pulse to the locked state.
// - stoer: 150 s with the same jitter as a clean run, each with one fault:
//   every fifth pulse missing, an extra pulse 0.4 s after every tenth, a 5 us
//   glitch every 7 s, the 1PPS stopped from 60 to 90 s. Figures: the largest
//   step of the correction from one second to the next (in units of its
//   uncertainty), its largest distance to the clean run, and whether serial
//   lines and display lines 1-2 are those of the clean run (a text may be one
//   unit of its last digit apart where a result lies at a rounding boundary).
// - kal: calibration by command (CAL:ROSC <f>,<n>) against a known --kal-freq
//   on F1 (default 10 MHz), with each evaluation method (FREQ:METH TST and
//   LSQ), over the results of --kal-dauer seconds (default 100), crystal
//   15 ppm fast, no 1PPS. Figures: the correction and its uncertainty as
//   CAL:ROSC? reports them, the time base error left, and the mean result of
//   the 2 s after it against the injected frequency.
// Device time is the board's true time; the crystal's error shows in every
// count. Results are taken from F1_ergebnis at each LED flash (the double the
// texts are made from). The reported frequency error of the 1PPS runs is the
// mean of the results of the last 60 s against the injected 1 kHz: the gates
// follow each other edge to edge, so the capture tick at the ends of each
// gate cancels in the mean but for one tick over the whole 60 s (4.4e-10 at
// 150 MHz, 2.2e-10 at 300 MHz); the time base error from the correction
// itself is given beside it.
const { fork } = require('child_process');
const { Messblock } = require('./messblock');

const PPM = 15;
const WAHR_PPB = PPM * 1000;

function pf(ok) {
  return ok ? 'PASS' : 'MISS';
}

// ---- child side --------------------------------------------------------------

function geraet(opts) {
  const { einschalten } = require('../lib/geraet');
  const { PpsQuelle } = require('../lib/pps');
  const d = einschalten({ freq: opts.freq ?? 1000, xtalPpm: PPM, skipIdle: true, straps: opts.turbo ? { 15: 'low' } : {}, ...(opts.geraet || {}) });
  const q = opts.pps === false ? null : new PpsQuelle(d.b, d.pio, { zyklus: d.zyklus, ab: 1, jitterNs: 20, seed: 9, ...(opts.pps || {}) });
  const ergebnisse = []; // { t (s), f }
  d.b.onPinChange(25, (level) => {
    if (level) ergebnisse.push({ t: d.b.timeNs / 1e9, f: d.b.readDouble('F1_ergebnis') });
  });
  const stand = () => ({
    t: d.s,
    zustand: d.b.read8('ref_zustand'),
    n: d.b.read8('ref_fenster'),
    ppb: d.b.readDouble('ref_korrektur_ppb'),
    u: d.b.readDouble('ref_unsicherheit_ppb'),
    aktiv: d.b.readDouble('ref_korrektur_ppb') !== 0 ? 1 : 0,
    verworfen: d.b.read32('ref_verworfen'),
  });
  return { d, q, ergebnisse, stand };
}

function mittel(ergebnisse, von, bis) {
  const w = ergebnisse.filter((e) => e.t > von && e.t <= bis).map((e) => e.f);
  return w.reduce((a, b) => a + b, 0) / w.length;
}

function kindPps({ turbo, dauer }) {
  const { d, ergebnisse, stand } = geraet({ turbo });
  const punkte = [];
  let gerastet = null;
  for (let t = 1.5; t <= dauer + 1.5; t += 1) {
    d.bis(t);
    const s = stand();
    if (gerastet === null && s.zustand === 2) gerastet = t - 0.5 - 1; // pulses at whole seconds from 1 s
    if ([101.5, dauer + 1.5].includes(t)) {
      punkte.push({ nach: t - 1.5, ...s, mittel: mittel(ergebnisse, t - 60, t) });
    }
  }
  return { clk: d.clk, gerastet, punkte };
}

const STOERUNGEN = {
  sauber: {},
  fehlend: { fehlt: (k) => k % 5 === 0 },
  extra: { extra: (k) => (k % 10 === 0 ? 0.4 : null) },
  glitch: { glitches: true },
  pause: { pausen: [[60, 90]] },
};

function kindStoer({ stoerung, dauer }) {
  const fall = STOERUNGEN[stoerung];
  const { d, q, stand } = geraet({ pps: { fehlt: fall.fehlt ?? null, extra: fall.extra ?? null, pausen: fall.pausen ?? [] } });
  if (fall.glitches) for (let t = 7.3; t < dauer; t += 7) q.glitch(t, 5e-6);
  const verlauf = [];
  for (let t = 1.5; t <= dauer; t += 1) {
    d.bis(t);
    verlauf.push(stand());
  }
  const zeilen = d.zeilen().map((z) => ({ t: z.t / 1e9, text: z.text }));
  // settled screens of lines 1-2: each screen the display holds for 20 ms or
  // more, i.e. once a write is done (a sample at a fixed instant could catch a
  // write half done, and the 1PPS's own work shifts writes by a fraction of a ms)
  const bild = [];
  for (let i = 0; i < d.bild.length; i++) {
    const e = d.bild[i];
    const weiter = i + 1 < d.bild.length ? d.bild[i + 1].t : d.b.timeNs;
    const text = e.lines.slice(0, 2).join('|');
    if (weiter - e.t >= 20e6 && (!bild.length || bild[bild.length - 1].text !== text)) bild.push({ t: e.t / 1e9, text });
  }
  return { verlauf, zeilen, bild, dauer, verworfen: stand().verworfen, pulse: q.pulse.length };
}

// Two value texts alike, or apart by at most one unit of their last digit
// (a result next to a rounding boundary may round either way when the
// correction differs by a fraction of its uncertainty).
const EINHEIT = { GHz: 1e9, MHz: 1e6, kHz: 1e3, Hz: 1, mHz: 1e-3, sek: 1, ms: 1e-3, us: 1e-6, ns: 1e-9, ps: 1e-12 };
function zahlen(text) {
  return [...text.matchAll(/(\d+)\.(\d*) ?(GHz|MHz|kHz|Hz|mHz|sek|ms|us|ns|ps)/g)].map((m) => ({
    wert: Number(`${m[1]}.${m[2]}`) * EINHEIT[m[3]],
    stelle: 10 ** -m[2].length * EINHEIT[m[3]],
  }));
}
function fastGleich(a, b) {
  if (a === b) return true;
  const za = zahlen(a);
  const zb = zahlen(b);
  if (za.length !== zb.length || za.length === 0) return false;
  return za.every((x, i) => Math.abs(x.wert - zb[i].wert) <= 1.001 * Math.max(x.stelle, zb[i].stelle));
}
// Two sequences of { t, text } from `ab` to a second before the end: the
// entries of the faulty run `a` against those of the clean run `b` from the
// one at the same time (within 20 ms) on. Returns whether the texts are the
// same, how many are one unit apart, and the largest time shift.
function vergleich(a, b, ab, ende) {
  const x = a.filter((e) => e.t > ab && e.t < ende - 1);
  const i0 = b.findIndex((e) => Math.abs(e.t - x[0].t) < 0.02);
  if (!x.length || i0 < 0) return { gleich: false, anders: Infinity, erst: 'no common start' };
  let anders = 0;
  let versatz = 0;
  for (let i = 0; i < x.length; i++) {
    const y = b[i0 + i];
    const fehlt = `${JSON.stringify(x[i].text)} at ${x[i].t.toFixed(4)} s against ${y ? `${JSON.stringify(y.text)} at ${y.t.toFixed(4)} s` : 'nothing'}`;
    if (!y || !fastGleich(x[i].text, y.text)) return { gleich: false, anders: Infinity, erst: fehlt };
    if (x[i].text !== y.text) anders++;
    versatz = Math.max(versatz, Math.abs(x[i].t - y.t));
  }
  return { gleich: true, anders, versatz, n: x.length };
}

// Largest step of the correction from one second to the next, in units of
// the uncertainty it had before the step.
// From SCHRITT_AB s on: before, the uncertainty is estimated from a few
// pulses only and scatters itself.
const SCHRITT_AB = 20;
function groessterSchritt(verlauf) {
  let m = 0;
  for (let i = 1; i < verlauf.length; i++) {
    const a = verlauf[i - 1];
    const b = verlauf[i];
    if (a.t < SCHRITT_AB || a.aktiv !== 1 || b.aktiv !== 1 || !(a.u > 0)) continue;
    m = Math.max(m, Math.abs(b.ppb - a.ppb) / a.u);
  }
  return m;
}

function kindKal({ dauer, methode, freq }) {
  const { Terminal } = require('../lib/terminal');
  const { d, ergebnisse } = geraet({ freq, pps: false });
  const t = new Terminal(d.b);
  const lauf = (ns) => d.bis(d.s + ns / 1e9);
  const frage = (text) => t.frage(text, { lauf, schrittUs: 200 });
  d.bis(2.5);
  const meth = frage(`FREQ:METH ${methode ? 'LSQ' : 'TST'};METH?`);
  d.bis(3.5); // the method's first gate
  const n = Math.round(dauer / 0.334);
  const start = frage(`CAL:ROSC ${freq},${n};:SYST:ERR?`);
  const t0 = d.s;
  let ausgang = frage('CAL:ROSC?');
  while (/^RUN/.test(ausgang) && d.s < t0 + dauer * 1.5) {
    d.bis(d.s + 5);
    ausgang = frage('CAL:ROSC?');
  }
  const dauerKal = d.s - t0;
  d.bis(d.s + 2);
  return {
    n,
    methode,
    meth,
    start,
    ausgang,
    dauerKal,
    ppb: d.b.readDouble('ref_korrektur_ppb'),
    u: d.b.readDouble('ref_unsicherheit_ppb'),
    nachher: mittel(ergebnisse, d.s - 2, d.s),
    freq,
  };
}

if (process.argv[2] === '--kind') {
  const auftrag = JSON.parse(process.argv[3]);
  const f = { pps: kindPps, stoer: kindStoer, kal: kindKal }[auftrag.art];
  process.send(f(auftrag));
  process.exit(0);
}

// ---- parent side -------------------------------------------------------------

function starte(auftrag) {
  return new Promise((resolve, reject) => {
    const w0 = Date.now();
    const c = fork(__filename, ['--kind', JSON.stringify(auftrag)], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    c.on('message', (m) => resolve({ ...m, wand: (Date.now() - w0) / 1000 }));
    c.on('exit', (code) => code && reject(new Error(`${JSON.stringify(auftrag)}: exit ${code}`)));
  });
}

function arg(name, vorgabe) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : vorgabe;
}

async function main() {
  const dauer = Number(arg('--dauer', 1000));
  const kalDauer = Number(arg('--kal-dauer', 100));
  const kalFreq = Number(arg('--kal-freq', 10e6));
  const nur = arg('--nur', null);
  const jobs = {};
  if (!nur || nur === 'pps') {
    jobs.pps150 = starte({ art: 'pps', turbo: false, dauer });
    jobs.pps300 = starte({ art: 'pps', turbo: true, dauer });
  }
  const stoerDauer = Number(arg('--stoer-dauer', 150));
  if (!nur || nur === 'stoer') for (const art of Object.keys(STOERUNGEN)) jobs[art] = starte({ art: 'stoer', stoerung: art, dauer: stoerDauer });
  if (!nur || nur === 'kal') for (const methode of [0, 1]) jobs[`kal${methode}`] = starte({ art: 'kal', dauer: kalDauer, freq: kalFreq, methode });
  const r = {};
  for (const [k, p] of Object.entries(jobs)) r[k] = await p;

  const block = new Messblock('referenz');
  if (r.pps150) {
    console.log(`== 1PPS: crystal +${PPM} ppm, 20 ns rms jitter, 1 kHz on F1 (two time stamps)`);
    for (const k of ['pps150', 'pps300']) {
      const x = r[k];
      const mhz = (x.clk / 1e6 / (1 + PPM * 1e-6)).toFixed(0);
      const okRast = x.gerastet !== null && x.gerastet <= 10;
      console.log(`${mhz} MHz: locked ${x.gerastet} s after the first pulse (${x.wand.toFixed(0)} s wall)`);
      console.log(`  GOAL locked within 10 s at ${mhz} MHz: ${pf(okRast)}`);
      block.row(`${mhz} MHz: time from the first 1PPS pulse to locked`, `${x.gerastet} s`, `≤ 10 s: ${pf(okRast)}`);
      for (const p of x.punkte) {
        const basis = (1 + p.ppb * 1e-9) / (1 + WAHR_PPB * 1e-9) - 1;
        const ber = p.mittel / 1000 - 1;
        const grenze = p.nach >= 1000 ? 1e-9 : 1e-8;
        const ok = Math.abs(ber) <= grenze && Math.abs(basis) <= grenze;
        console.log(
          `  after ${p.nach} s: correction ${p.ppb.toFixed(3)} ppb +- ${p.u.toFixed(3)} (window ${p.n}), time base error ${basis.toExponential(2)}, mean result of the last 60 s ${p.mittel.toFixed(9)} Hz: error ${ber.toExponential(2)}`,
        );
        console.log(`  GOAL error <= ${grenze.toExponential(0)} after ${p.nach} s at ${mhz} MHz: ${pf(ok)} (${Math.max(Math.abs(ber), Math.abs(basis)).toExponential(2)})`);
        block.row(
          `${mhz} MHz, after ${p.nach} s of 1PPS: correction (window ${p.n}); time base error; mean result of the last 60 s against 1 kHz`,
          `${p.ppb.toFixed(3)} ± ${p.u.toFixed(3)} ppb; ${basis.toExponential(1)}; ${ber.toExponential(1)}`,
          `≤ ${grenze.toExponential(0)}: ${pf(ok)}`,
        );
      }
    }
  }
  if (r.sauber) {
    console.log(`\n== faulty 1PPS against the clean run (150 MHz, same jitter on the good pulses, ${r.sauber.dauer} s)`);
    const s = r.sauber;
    const sauberSchritt = groessterSchritt(s.verlauf);
    console.log(`clean: largest step of the correction from ${SCHRITT_AB} s on ${sauberSchritt.toFixed(2)} uncertainties (one second to the next)`);
    block.row(`1PPS clean (${r.sauber.dauer} s): largest step of the correction from one second to the next`, `${sauberSchritt.toFixed(2)} of its uncertainty`, `≤ 1: ${pf(sauberSchritt <= 1)}`);
    const NAMEN = { fehlend: 'every fifth pulse missing', extra: 'an extra pulse 0.4 s after every tenth', glitch: 'a 5 µs glitch every 7 s', pause: 'stopped from 60 to 90 s' };
    for (const art of Object.keys(STOERUNGEN).filter((a) => a !== 'sauber')) {
      const x = r[art];
      let abstand = 0;
      for (let i = 0; i < x.verlauf.length; i++) {
        const a = x.verlauf[i];
        const b = s.verlauf[i];
        if (a.aktiv === 1 && b.aktiv === 1) abstand = Math.max(abstand, Math.abs(a.ppb - b.ppb) / Math.max(a.u, b.u));
      }
      const schritt = groessterSchritt(x.verlauf);
      // texts compared once both runs apply a correction (missing pulses lock later)
      const ab = Math.max(...[x, s].map((v) => v.verlauf.find((e) => e.aktiv === 1).t)) + 1;
      const zeilen = vergleich(x.zeilen, s.zeilen, ab, x.dauer);
      const bild = vergleich(x.bild, s.bild, ab, x.dauer);
      const beschreibe = (v) =>
        v.gleich ? `the same (${v.n}, shifted by up to ${(v.versatz * 1e3).toFixed(2)} ms)${v.anders ? `, ${v.anders} one unit of the last digit apart` : ''}` : `DIFFERENT (first: ${v.erst})`;
      const ok = schritt <= 1 && zeilen.gleich && bild.gleich;
      console.log(
        `${art}: rejected ${x.verworfen}; largest step of the correction from ${SCHRITT_AB} s on ${schritt.toFixed(2)} uncertainties, largest distance to the clean run ${abstand.toFixed(2)}; from ${ab.toFixed(1)} s (both locked) serial lines ${beschreibe(zeilen)}; settled screens of display lines 1-2 ${beschreibe(bild)}`,
      );
      console.log(`  GOAL ${art}: correction never moves by more than its uncertainty, nothing else changes: ${pf(ok)}`);
      block.row(
        `1PPS ${NAMEN[art]}: pulses rejected; largest step; serial lines and display lines 1-2 against the clean run`,
        `${x.verworfen}; ${schritt.toFixed(2)} of its uncertainty (${abstand.toFixed(2)} from the clean run); ${[zeilen, bild].map((v) => (v.gleich ? `the same (${v.n}${v.anders ? `, ${v.anders} one digit apart` : ''}, up to ${(v.versatz * 1e3).toFixed(1)} ms later or earlier)` : 'different')).join(', ')}`,
        `step ≤ 1, the same: ${pf(ok)}`,
      );
    }
  }
  for (const k of ['kal0', 'kal1']) {
    const x = r[k];
    if (!x) continue;
    const name = x.methode ? 'least squares' : 'two time stamps';
    const grenze = x.methode ? 2e-9 : 5e-8;
    console.log(`\n== calibration by command against ${x.freq} Hz on F1 (${name}, 150 MHz, ${x.n} results, ${x.wand.toFixed(0)} s wall)`);
    console.log(`FREQ:METH?: ${x.meth}; CAL:ROSC ${x.freq},${x.n};:SYST:ERR?: ${x.start}; done after ${x.dauerKal.toFixed(1)} s: ${x.ausgang}`);
    const basis = (1 + x.ppb * 1e-9) / (1 + WAHR_PPB * 1e-9) - 1;
    const ber = x.nachher / x.freq - 1;
    const ok = /^DONE/.test(x.ausgang) && Math.abs(basis) <= grenze;
    console.log(`correction ${x.ppb.toFixed(3)} ppb +- ${x.u.toFixed(3)}, time base error ${basis.toExponential(2)}, mean result of the 2 s after ${x.nachher.toFixed(6)} Hz: error ${ber.toExponential(2)}`);
    console.log(`  GOAL calibration error <= ${grenze.toExponential(0)} (${name}, ${x.dauerKal.toFixed(0)} s, ${x.freq} Hz): ${pf(ok)}`);
    block.row(
      `calibration on ${x.freq / 1e6} MHz, ${name}, ${x.n} results (${x.dauerKal.toFixed(0)} s): correction; time base error; mean result of the 2 s after against ${x.freq / 1e6} MHz`,
      `${x.ppb.toFixed(3)} ± ${x.u.toFixed(3)} ppb; ${basis.toExponential(1)}; ${ber.toExponential(1)}`,
      `≤ ${grenze.toExponential(0)}: ${pf(ok)}`,
    );
  }
  block.note(
    `Crystal ${PPM} ppm fast on the emulated board; time base error = (1 + correction) / (1 + ${PPM} ppm) - 1. Wall times: ${Object.entries(r)
      .map(([k, x]) => `${k} ${x.wand.toFixed(0)} s`)
      .join(', ')}.`,
  );
  block.write();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
