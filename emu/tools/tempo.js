'use strict';
// Speed of the emulated board on the real image: device seconds per wall
// second, the lock-step PIO model and the fast capture path side by side,
// both with idle skipping, at both clocks, for inputs from none to the limit
// (clk_sys / 8), in the start phase (from init_timer, the display's set-up
// included, towards its end at 2 s; the signal on from there) and after it
// (the main loop: the timer is set to 10 ms before the start phase's end once
// the edge program runs, so that no case pays the start phase first). Every
// figure is one run in this process, one after the other on one core; a slow
// case runs only as long as its wall-time budget allows, and the figure is
// device time over wall time of what it ran. Wall time depends on the
// machine and its load.
//
// Then, through the fast path only: inputs with faults (1 ns and 1 us of
// jitter, a step, a sweep, a gap, bursts: the bench's plan) at 100 kHz and at
// the limit, in the start phase, after it and over a whole run of 10 s from
// power-on; and whole runs of square waves from none to the limit, as the
// bench makes them. The load average of the machine (over one minute) is
// taken right after each figure and given beside it.
//
//   node emu/tools/tempo.js [--budget S] [--only fast|lock] [--nur grund|stoerung|lauf]
//
// Goal: at least 1.0 everywhere with the fast path (printed as GOAL lines).
const path = require('path');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Lcd } = require('../lib/lcd');
const { Messblock } = require('./messblock');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const BUDGET = Number(opt('--budget', 4)); // wall seconds per figure at most
const ONLY = opt('--only', null);
const NUR = opt('--nur', null);
const os = require('os');
const last = () => os.loadavg()[0].toFixed(2);
const { signalPlan } = require('../lib/stoerung');
const wall = () => Number(process.hrtime.bigint()) / 1e9;

function board(turbo, freq, fast, nachStart, plan = null) {
  const b = new Board({ elf: FW_ELF, straps: turbo ? { 15: 'low' } : {}, skipIdle: true });
  const pio = new PioModel(b, { lazy: true, fast });
  new Lcd(b);
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('init_timer', { maxCycles: 1e7 })) throw new Error('init_timer not reached');
  if (nachStart) {
    if (!b.runUntil(() => b.mcu.pio[0].machines[0].enabled, { maxCycles: 2e9 })) throw new Error('PIO not started');
    // 10 ms before the end of the start phase (TIMELW, then TIMEHW), the millisecond alarm re-armed
    const ende = 2000000;
    b.write32(0x40054004, ende - 10000);
    b.write32(0x40054000, 0);
    b.write32(0x40054010, ende - 10000 + 500);
    b.runMs(30); // the start phase's end and the first display updates
  }
  const sig = new SignalSource(b, pio);
  if (plan) sig.play(plan(b));
  else if (freq) sig.square({ freq, clk: b.clkSys, from: b.cycles + 1000 });
  return b;
}

// device s per wall s while running for `dauerS` of device time, at most `budget` wall seconds
function tempo(b, dauerS, budget = BUDGET) {
  const w0 = wall();
  const d0 = b.timeNs;
  const bis = d0 + dauerS * 1e9;
  while (b.timeNs < bis - 1 && wall() - w0 < budget) b.runNs(Math.min(2e6, bis - b.timeNs));
  return (b.timeNs - d0) / 1e9 / (wall() - w0);
}

// the start phase and the time after it, each with the load average taken right after it
function messen(turbo, freq, fast, plan = null) {
  const a = board(turbo, freq, fast, false, plan);
  const start = tempo(a, 2.0 - a.timeNs / 1e9, 3 * BUDGET); // the whole start phase where it runs fast enough
  const startLast = last();
  const b = board(turbo, freq, fast, true, plan);
  const lauf = tempo(b, 2.0);
  return { start, startLast, lauf, laufLast: last() };
}

// A whole run from power-on to 10 s of device time, as `scripts/bench.sh --time 10` makes it.
function ganzerLauf(turbo, freq, plan = null) {
  const w0 = wall();
  const b = board(turbo, freq, true, false, plan);
  tempo(b, 10 - b.timeNs / 1e9, 10 * BUDGET);
  const w = wall() - w0;
  return { geraet: b.timeNs / 1e9, w, v: b.timeNs / 1e9 / w, last: last() };
}

// The bench's faults on an input of `freq`, from 0.1 s after the board's present time.
// (at the input limit steps and sweeps go down to half, and 1 us of jitter,
// far more than a phase, is left out)
const FEHLER = [
  ['1 ns jitter', () => ({ jitter: 1e-9 })],
  ['1 us jitter', () => ({ jitter: 1e-6 }), true],
  ['step', (c, f) => ({ steps: [{ at: c(0.5), freq: f }] })],
  ['sweep', (c, f) => ({ sweeps: [{ from: c(0.2), until: c(1.5), freq: f }] })],
  ['gap of 0.5 s', (c) => ({ gaps: [{ at: c(0.5), length: 0.5 }] })],
  ['bursts 0.2 s on, 0.1 s off', () => ({ burst: { on: 0.2, off: 0.1 } })],
];
function stoerPlan(freq, art, faktor) {
  return (b) => {
    const clk = b.clkSys;
    const from = b.cycles + 1000;
    const c = (s) => Math.round(from + s * clk);
    const o = art(c, faktor);
    return signalPlan({
      freq, clk, from,
      jitter: o.jitter ? o.jitter * clk : 0,
      steps: (o.steps || []).map((x) => ({ at: x.at, freq: x.freq * freq })),
      sweeps: (o.sweeps || []).map((x) => ({ from: x.from, until: x.until, freq: x.freq * freq })),
      gaps: (o.gaps || []).map((x) => ({ at: x.at, length: Math.round(x.length * clk) })),
      burst: o.burst && { on: Math.round(o.burst.on * clk), off: Math.round(o.burst.off * clk) },
    });
  };
}

function stoerungen(goals) {
  const block = new Messblock('tempo-stoerung', {
    header: ['clk_sys', 'Input', 'Fault', 'Start phase', 'Load average', 'After it', 'Load average', '10 s from power-on', 'Load average', 'Goal (start, after, 10 s)'],
  });
  const ziel = (v) => (v >= 1 ? 'PASS' : 'MISS');
  for (const turbo of [false, true]) {
    const clk = turbo ? 300e6 : 150e6;
    for (const freq of [1e5, clk / 8]) {
      const grenze = freq >= clk / 8;
      for (const [name0, art, nurUnten] of FEHLER) {
        if (grenze && nurUnten) continue;
        const faktor = grenze ? 0.5 : 2;
        const name = /step|sweep/.test(name0) ? `${name0} to ${grenze ? 'half' : 'twice'}` : name0;
        const plan = stoerPlan(freq, art, faktor);
        const r = messen(turbo, freq, true, plan);
        const g = ganzerLauf(turbo, freq, plan);
        const hz = freq >= 1e6 ? `${freq / 1e6} MHz` : `${freq / 1e3} kHz`;
        console.log(
          `${clk / 1e6} MHz  ${hz}  ${name}: start phase ${r.start.toFixed(2)} (load ${r.startLast}), after it ${r.lauf.toFixed(2)} (load ${r.laufLast}), ` +
            `10 s from power-on ${g.v.toFixed(2)} (load ${g.last})`,
        );
        const was = `${clk / 1e6} MHz, ${hz}, ${name}`;
        goals.push([`${was}, start phase`, r.start], [`${was}, after the start phase`, r.lauf], [`${was}, 10 s from power-on`, g.v]);
        block.row(`${clk / 1e6} MHz`, hz, name, r.start.toFixed(2), r.startLast, r.lauf.toFixed(2), r.laufLast, g.v.toFixed(2), g.last, `≥ 1.0: ${ziel(r.start)}, ${ziel(r.lauf)}, ${ziel(g.v)}`);
      }
    }
  }
  block.note(
    `Device seconds per wall second through the fast path with idle skipping, one core; faults as the bench plays them, from init_timer for the start phase (at most ${3 * BUDGET} wall seconds of it) and for whole runs of 10 s from power-on (at most ${10 * BUDGET} wall seconds), ` +
      `from 10 ms before the start phase's end for the time after it (at most ${BUDGET} wall seconds of 2 s); the load average over one minute taken after each figure (\`node emu/tools/tempo.js --nur stoerung\`).`,
  );
  block.write();
}

// Whole runs from power-on, as `scripts/bench.sh --time 10` makes them.
function laeufe(goals) {
  const block = new Messblock('tempo-lauf', { header: ['clk_sys', 'Input', 'Device time', 'Wall time', 'Device s per wall s', 'Load average', 'Goal'] });
  for (const turbo of [false, true]) {
    const clk = turbo ? 300e6 : 150e6;
    for (const freq of [0, 1e3, 1e6, 1e7, clk / 8]) {
      const g = ganzerLauf(turbo, freq);
      const hz = freq >= 1e6 ? `${freq / 1e6} MHz` : freq >= 1e3 ? `${freq / 1e3} kHz` : `${freq} Hz`;
      console.log(`${clk / 1e6} MHz  ${hz}  10 s from power-on: ${g.geraet.toFixed(2)} s device in ${g.w.toFixed(1)} s wall: ${g.v.toFixed(2)} (load ${g.last})`);
      goals.push([`${clk / 1e6} MHz, ${hz}, 10 s from power-on`, g.v]);
      block.row(`${clk / 1e6} MHz`, hz, `${g.geraet.toFixed(2)} s`, `${g.w.toFixed(1)} s`, g.v.toFixed(2), g.last, `≥ 1.0: ${g.v >= 1 ? 'PASS' : 'MISS'}`);
    }
  }
  block.note(`From power-on to 10 s of device time (at most ${10 * BUDGET} wall seconds), the fast path with idle skipping, one core, a square wave from init_timer on; the load average over one minute after each run (\`node emu/tools/tempo.js --nur lauf\`).`);
  block.write();
}

function main() {
  const goals = [];
  if (!NUR || NUR === 'grund') grund(goals);
  if (!NUR || NUR === 'stoerung') stoerungen(goals);
  if (!NUR || NUR === 'lauf') laeufe(goals);
  for (const [what, v] of goals) console.log(`GOAL fast path at least 1.0x real time (${what}): ${v >= 1 ? 'PASS' : 'MISS'} (${v.toFixed(2)})`);
}

function grund(goals) {
  const block = new Messblock('tempo', {
    header: ['clk_sys', 'Input', 'Start phase: lock-step', 'Load average', 'fast path', 'Load average', 'After it: lock-step', 'Load average', 'fast path', 'Load average', 'Goal (fast path: start, after)'],
  });
  const f = (x) => (x === null || x === undefined ? '-' : x.toFixed(x < 0.1 ? 3 : 2));
  for (const turbo of [false, true]) {
    const clk = turbo ? 300e6 : 150e6;
    const freqs = [0, 1, 1e3, 1e5, 1e6, 1e7, clk / 8];
    for (const freq of freqs) {
      const leer = { start: null, startLast: '-', lauf: null, laufLast: '-' };
      const lock = ONLY !== 'fast' ? messen(turbo, freq, false) : leer;
      const fast = ONLY !== 'lock' ? messen(turbo, freq, true) : leer;
      const hz = freq >= 1e6 ? `${freq / 1e6} MHz` : freq >= 1e3 ? `${freq / 1e3} kHz` : `${freq} Hz`;
      console.log(
        `${(clk / 1e6).toString().padStart(3)} MHz  ${hz.padStart(10)}   start phase: lock-step ${f(lock.start).padStart(6)} (load ${lock.startLast})  fast ${f(fast.start).padStart(6)} (load ${fast.startLast})` +
          `   after it: lock-step ${f(lock.lauf).padStart(6)} (load ${lock.laufLast})  fast ${f(fast.lauf).padStart(6)} (load ${fast.laufLast})`,
      );
      let ziel = '';
      if (ONLY !== 'lock') {
        goals.push([`${clk / 1e6} MHz, ${hz}, start phase`, fast.start], [`${clk / 1e6} MHz, ${hz}, after the start phase`, fast.lauf]);
        ziel = `≥ 1.0: ${fast.start >= 1 ? 'PASS' : 'MISS'}, ${fast.lauf >= 1 ? 'PASS' : 'MISS'}`;
      }
      block.row(`${clk / 1e6} MHz`, hz, f(lock.start), lock.startLast, f(fast.start), fast.startLast, f(lock.lauf), lock.laufLast, f(fast.lauf), fast.laufLast, ziel);
    }
  }
  block.note(`Device seconds per wall second, one core, each figure at most ${BUDGET} wall seconds of running (the start phase ${3 * BUDGET}); the load average over one minute taken right after each figure (\`node emu/tools/tempo.js\`).`);
  block.write();
}

main();
