'use strict';
// Measurement script (not a test): the time base goals of the real image on
// the emulated board, with PASS/MISS lines.
//   node emu/tools/referenz_mess.js [--dauer S] [--nur pps|stoer|kal]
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
// - kal: calibration against a known --kal-freq on F1 (default 10 MHz; two
//   time stamps), started at 3 s over the results of --kal-dauer seconds
//   (default 100), crystal 15 ppm fast. Every edge on F1 is an event of the
//   emulated board, so 10 MHz runs at about 1/100 of real time: 1 kHz gives
//   the same two-stamp figure (one tick at each end of the span) quickly.
// Device time is the board's true time; the crystal's error shows in every
// count. Results are taken from F1_ergebnis at each LED flash (the double the
// texts are made from).
const path = require('path');
const { fork } = require('child_process');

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
  const bild = [];
  for (let t = 1.5; t <= dauer; t += 1) {
    d.bis(t);
    verlauf.push(stand());
    bild.push(d.lcd.lines().slice(0, 2).join('|'));
  }
  const zeilen = d.zeilen().map((z) => ({ t: z.t / 1e9, text: z.text }));
  return { verlauf, zeilen, bild, verworfen: stand().verworfen, pulse: q.pulse.length };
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
function vergleich(a, b) {
  if (a.length !== b.length) return { gleich: false, anders: Infinity };
  let anders = 0;
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    if (!fastGleich(a[i], b[i])) return { gleich: false, anders: Infinity };
    anders++;
  }
  return { gleich: true, anders };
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
  const { d, ergebnisse } = geraet({ freq, pps: false });
  d.bis(3);
  const n = Math.round(dauer / 0.334);
  if (methode && d.b.hasSym('F1_methode')) d.b.write8('F1_methode', methode);
  d.b.writeVars({ ref_kal_frequenz: freq });
  d.b.write32('ref_kal_rest', n);
  const start = Date.now();
  while (d.b.read32('ref_kal_rest') !== 0 && d.s < 3 + dauer * 1.5) d.bis(d.s + 1);
  return {
    n,
    rest: d.b.read32('ref_kal_rest'),
    ppb: d.b.readDouble('ref_korrektur_ppb'),
    u: d.b.readDouble('ref_unsicherheit_ppb'),
    quelle: d.b.read8('ref_quelle'),
    fehler: d.b.read8('ref_fehler'),
    nachher: (d.bis(d.s + 2), mittel(ergebnisse, d.s - 1.5, d.s)),
    freq,
    wand: (Date.now() - start) / 1000,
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
  if (!nur || nur === 'stoer') for (const art of Object.keys(STOERUNGEN)) jobs[art] = starte({ art: 'stoer', stoerung: art, dauer: 150 });
  if (!nur || nur === 'kal') jobs.kal = starte({ art: 'kal', dauer: kalDauer, freq: kalFreq });
  const r = {};
  for (const [k, p] of Object.entries(jobs)) r[k] = await p;

  if (r.pps150) {
    console.log(`== 1PPS: crystal +${PPM} ppm, 20 ns rms jitter, 1 kHz on F1`);
    for (const k of ['pps150', 'pps300']) {
      const x = r[k];
      const mhz = x.clk / 1e6 / (1 + PPM * 1e-6);
      console.log(`${mhz.toFixed(0)} MHz: locked ${x.gerastet} s after the first pulse (${x.wand.toFixed(0)} s wall)`);
      console.log(`  GOAL locked within 10 s at ${mhz.toFixed(0)} MHz: ${pf(x.gerastet !== null && x.gerastet <= 10)}`);
      for (const p of x.punkte) {
        const basis = (1 + p.ppb * 1e-9) / (1 + WAHR_PPB * 1e-9) - 1;
        const ber = p.mittel / 1000 - 1;
        const grenze = p.nach >= 1000 ? 1e-9 : 1e-8;
        console.log(
          `  after ${p.nach} s: correction ${p.ppb.toFixed(3)} ppb +- ${p.u.toFixed(3)} (window ${p.n}), time base error ${basis.toExponential(2)}, mean result of the last 60 s ${p.mittel.toFixed(9)} Hz: error ${ber.toExponential(2)}`,
        );
        if (p.nach >= 100) {
          const ok = Math.abs(ber) <= grenze && Math.abs(basis) <= grenze;
          console.log(`  GOAL error <= ${grenze.toExponential(0)} after ${p.nach} s at ${mhz.toFixed(0)} MHz: ${pf(ok)} (${Math.max(Math.abs(ber), Math.abs(basis)).toExponential(2)})`);
        }
      }
    }
  }
  if (r.sauber) {
    console.log('\n== faulty 1PPS against the clean run (150 MHz, same jitter on the good pulses, 150 s)');
    const s = r.sauber;
    console.log(`clean: largest step of the correction from ${SCHRITT_AB} s on ${groessterSchritt(s.verlauf).toFixed(2)} uncertainties (one second to the next)`);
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
      const zeilen = vergleich(x.zeilen.filter((z) => z.t > ab).map((z) => z.text), s.zeilen.filter((z) => z.t > ab).map((z) => z.text));
      const bild = vergleich(x.bild.filter((_, i) => x.verlauf[i].t > ab), s.bild.filter((_, i) => s.verlauf[i].t > ab));
      console.log(
        `${art}: rejected ${x.verworfen}; largest step of the correction from ${SCHRITT_AB} s on ${schritt.toFixed(2)} uncertainties, largest distance to the clean run ${abstand.toFixed(2)}; from ${ab.toFixed(1)} s (both locked) serial lines ${zeilen.gleich ? `the same, ${zeilen.anders} one unit of the last digit apart` : 'DIFFERENT'}; display lines 1-2 (sampled each second) ${bild.gleich ? `the same, ${bild.anders} one unit apart` : 'DIFFERENT'}`,
      );
      console.log(`  GOAL ${art}: correction never moves by more than its uncertainty, nothing else changes: ${pf(schritt <= 1 && zeilen.gleich && bild.gleich)}`);
    }
  }
  if (r.kal) {
    const x = r.kal;
    console.log(`\n== calibration against ${x.freq} Hz on F1 (two time stamps, 150 MHz, ${x.n} results, ${x.wand.toFixed(0)} s wall)`);
    const basis = (1 + x.ppb * 1e-9) / (1 + WAHR_PPB * 1e-9) - 1;
    console.log(`correction ${x.ppb.toFixed(3)} ppb +- ${x.u.toFixed(3)}, time base error ${basis.toExponential(2)}, results afterwards ${x.nachher.toFixed(6)} Hz: error ${(x.nachher / x.freq - 1).toExponential(2)}`);
    console.log(`  GOAL calibration error <= 5e-8 (two time stamps, ${kalDauer} s, ${x.freq} Hz): ${pf(x.rest === 0 && Math.abs(basis) <= 5e-8)}`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
