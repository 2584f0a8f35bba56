'use strict';
// Measurement script (not a test) for the least-squares evaluation
// (F1_methode 1) on the real image, in exact emulated cycles:
//   node emu/tools/hochaufloesung.js [kosten] [pause] [vergleich]   (default: all three)
//
// kosten:    processor cycles per accepted result with F1_methode 1, the
//            16x2 display fitted (F and P), 150 MHz, gate 333 ticks: the main
//            loop's part split like emu/tools/messwerte.js (evaluation with the
//            fit, texts, serial, display, busy wait), and the gate tick's
//            reading and summing (hr_torimpuls) on every tick of the gate.
// pause:     DMA channel 0 paused by the gate tick's reading (18.75 MHz input).
// vergleich: both methods side by side. The least-squares run also gives,
//            for every gate, the two-stamp value of the same gate (first and
//            last edge; what F1_methode 0 computes): per input, jitter and gate
//            length the standard deviation and the mean of the fractional error
//            against the injected frequency, the digits (-log10 of the standard
//            deviation), the mean reported uncertainty and the share of results
//            outside twice their uncertainty. HR_FAELLE selects inputs (comma
//            list of Hz), HR_TORE the results per case (default 20), HR_TOR the
//            gate lengths (default 333,1000).
// rp2040js charges no cycles for exception entry and return (silicon: about
// 15 each); interrupt figures are without them.
const path = require('path');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Lcd } = require('../lib/lcd');
const { startBench } = require('../lib/messprobe');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const TICK_CYCLES = 150200;
const BUSY = 0x80;
const pf = (ok) => (ok ? 'PASS' : 'MISS');

// Cycles from entry of `name` to its return (interrupts inside counted apart).
function aufruf(b, name, maxCycles = 1e9) {
  if (!b.runUntilPc(name, { maxCycles })) return null;
  const core = b.mcu.core;
  const ret = (core.LR & ~1) >>> 0;
  const sp = core.SP >>> 0;
  const c0 = b.cycles;
  let irq = 0;
  let last = c0;
  b.runUntil(() => {
    const now = b.cycles;
    if (core.IPSR !== 0 && core.IPSR !== 16 + 4) irq += now - last;
    last = now;
    return ((core.PC & ~1) >>> 0) === ret && core.SP >>> 0 >= sp;
  }, { maxCycles: 1e7 });
  return b.cycles - c0 - irq;
}

function kosten() {
  const b = new Board({ elf: FW_ELF });
  const pio = new PioModel(b, { lazy: true });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  b.writeVars({ F1_methode: 1 });
  const lcd = new Lcd(b);
  void lcd;
  // past the start phase (the splash locks the display), so that the display lines are written
  if (!b.runUntil(() => b.read8('ausgabe_sperre') === 1, { maxCycles: 1e9 })) throw new Error('splash');
  if (!b.runUntil(() => b.read8('ausgabe_sperre') === 0, { maxCycles: 1e9 })) throw new Error('start phase');
  const sig = new SignalSource(b, pio);
  const freq = 1.1013e6;
  sig.square({ freq, clk: b.clkSys, from: b.cycles + 100 });
  const core = b.mcu.core;
  // a whole gate's ticks: the reading and summing
  const ticks = [];
  for (let i = 0; i < b.read32('F1_messzeit'); i++) ticks.push(aufruf(b, 'hr_torimpuls'));
  // the next accepted result, instruction by instruction from the handover
  const cats = new Map([
    ['hr_ergebnis', 'fit'],
    ['wandel_Fx', 'texts'],
    ['Fx_str_mittig', 'texts'],
    ['sende_str0', 'serial'],
    ['lcd_messwert_zeile1', 'display'],
    ['lcd_messwert_zeile2', 'display'],
  ]);
  const entry = new Map([...cats].map(([n, c]) => [b.sym(n), c]));
  const statusPc = b.sym('lcd_status');
  const mainLo = b.sym('main');
  const mainHi = mainLo + b.symSize('main');
  for (;;) {
    // a gate handed over after a baseline: its result is shown
    if (!b.runUntilPc('hr_tor_paar', { maxCycles: 2e8 })) throw new Error('no gate');
    if (b.read8('F1_messwert_vorhanden') === 0) continue;
    const sum = { evaluation: 0, fit: 0, texts: 0, serial: 0, display: 0, busy: 0, interrupts: 0, alle: 0 };
    const stack = [];
    let reads = 0;
    let busyReads = 0;
    let last = b.cycles;
    b.runUntil(() => {
      const now = b.cycles;
      const dc = now - last;
      last = now;
      const pc = (core.PC & ~1) >>> 0;
      if (core.IPSR !== 0) {
        sum.interrupts += dc;
        return false;
      }
      sum.alle += dc;
      const top = stack[stack.length - 1];
      if (top && top.cat === 'status') top.acc += dc;
      else sum[top ? top.cat : 'evaluation'] += dc;
      const sp = core.SP >>> 0;
      if (top && pc === top.ret && sp >= top.sp) {
        stack.pop();
        if (top.cat === 'status') {
          reads++;
          const busy = (core.registers[0] & BUSY) !== 0;
          if (busy) busyReads++;
          sum[busy ? 'busy' : 'display'] += top.acc;
        }
      }
      const c = entry.get(pc);
      if (c) stack.push({ cat: c, ret: (core.LR & ~1) >>> 0, sp });
      else if (pc === statusPc && top && top.cat === 'display') stack.push({ cat: 'status', ret: (core.LR & ~1) >>> 0, sp, acc: 0 });
      return pc >= mainLo && pc < mainHi;
    }, { maxCycles: 2e8 });
    const gate = b.read32('F1_messzeit') * TICK_CYCLES;
    const perGate = ticks.reduce((s, v) => s + v, 0);
    const tickMean = perGate / ticks.length;
    const own = sum.alle;
    const rest = own - (sum.evaluation + sum.fit + sum.texts + sum.serial + sum.display + sum.busy);
    const k = (x) => `${Math.round(x)} (${((100 * x) / gate).toFixed(3)} % of a gate)`;
    console.log(`least squares: cycles per accepted result (${freq / 1e6} MHz, F and P display, 16x2 fitted, 150 MHz; gate ${b.read32('F1_messzeit')} x ${TICK_CYCLES} = ${gate} cycles):`);
    console.log(`  gate tick: reading and summing (hr_torimpuls) over one gate: ${k(perGate)}; mean ${tickMean.toFixed(0)}, max ${Math.max(...ticks)} (the closing tick) cycles per tick`);
    console.log(`  evaluation (handover, doubles, glue)          ${k(sum.evaluation)}`);
    console.log(`  fit and uncertainty (hr_ergebnis)             ${k(sum.fit)}`);
    console.log(`  texts (wandel_Fx, Fx_str_mittig)              ${k(sum.texts)}`);
    console.log(`  serial line (sende_str0)                      ${k(sum.serial)}`);
    console.log(`  display writes without busy waiting           ${k(sum.display)}`);
    console.log(`  display busy-flag wait (${busyReads} of ${reads} status reads busy) ${k(sum.busy)}`);
    if (rest > 0) console.log(`  display, not split (status reads not matched)   ${k(rest)}`);
    const total = own + perGate;
    console.log(`  total processor time, gate ticks included     ${k(total)}`);
    console.log(`  without the busy-flag wait                    ${k(total - sum.busy)}`);
    console.log(`GOAL least squares: processor time per accepted result <= 1 % of a gate: ${pf(total <= gate / 100)} (${((100 * total) / gate).toFixed(3)} %)`);
    return;
  }
}

function pause() {
  const m = startBench({ settings: { F1_methode: 1, F1_messzeit: 2 } });
  const { b, sig, clk } = m;
  const pausen = [];
  let ab = null;
  b.addAccessHook(0x50000000, 0x50001000, (addr, write) => {
    if (!write || (addr & 0xfff) !== 0x00c) return;
    if ((addr & 0x3000) === 0x3000) ab = b.cycles;
    else if ((addr & 0x3000) === 0x2000 && ab !== null) {
      pausen.push(b.cycles - ab);
      ab = null;
    }
  });
  sig.square({ freq: 18.75e6, clk, from: b.cycles + 100 });
  b.runMs(12);
  const fd = b.mcu.pio[0].fdebug;
  const max = Math.max(...pausen);
  console.log(`least squares: DMA channel 0 paused by the gate tick's reading (cycles): min ${Math.min(...pausen)}, max ${max}, n ${pausen.length}; state machine stalled on a full FIFO: ${fd & 1 ? 'yes' : 'no'}; results ${m.results.length}`);
  console.log(`GOAL least squares: DMA pause <= 64 cycles (8 edges of FIFO at 18.75 MHz), no stall: ${pf(max <= 64 && !(fd & 1))} (max ${max})`);
}

// Standard normal numbers from a seeded generator (Box-Muller).
function gauss(seed) {
  let a = seed >>> 0;
  const u = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) + 0.5) / 4294967296;
  };
  return () => Math.sqrt(-2 * Math.log(u())) * Math.cos(2 * Math.PI * u());
}

function statistik(fehler, unsicher) {
  const n = fehler.length;
  const mean = fehler.reduce((s, v) => s + v, 0) / n;
  const sd = Math.sqrt(fehler.reduce((s, v) => s + (v - mean) ** 2, 0) / Math.max(1, n - 1));
  const u = unsicher ? unsicher.reduce((s, v) => s + v, 0) / n : NaN;
  const aussen = unsicher ? fehler.filter((e, i) => Math.abs(e) > 2 * unsicher[i]).length / n : NaN;
  return { n, mean, sd, digits: sd > 0 ? (-Math.log10(sd)).toFixed(1) : 'all alike', u, aussen };
}

// A square wave whose edges carry normal jitter (sigma cycles rms), each at
// the first cycle at or after its jittered time, as generated segments of
// SEGMENT periods each. The signal source keeps every generated edge; at
// 10 MHz over 20 s of device time that would be far too many, so
// nachlegen() queues the next segments before the source runs dry and drops
// the records of segments the capture has passed (only edges from the fast
// path's present reading on are looked up again).
const SEGMENT = 100000;
function jitterQuelle(sig, { from, period, sigma, seed }) {
  const g = gauss(seed);
  let k = 0;
  let phase = 0;
  const segment = () => {
    let rest = 2 * SEGMENT;
    sig.play({
      next() {
        if (rest-- <= 0) return null;
        const ideal = from + k * period + (phase ? period / 2 : 0) + sigma * g();
        const level = phase ? 1 : 0;
        if (phase) k++;
        phase ^= 1;
        return { cycle: Math.ceil(ideal), level };
      },
    });
  };
  segment();
  segment();
  return {
    nachlegen() {
      while (sig._wartend.length < 2) segment();
      const recs = sig._recs;
      let weg = 0;
      while (weg < recs.length - 2 && recs[weg].e0 + recs[weg].n < sig._e - 4 * SEGMENT) weg++;
      if (weg > 0) recs.splice(0, weg);
    },
  };
}

// One input: `tore` accepted results with F1_methode 1; the two-stamp value
// of each gate from the same run.
function fall(freq, jitterNs, gate, tore) {
  const m = startBench({ settings: { F1_methode: 1, F1_messzeit: gate, lcd_vorhanden: 0 } });
  const { b, sig, clk } = m;
  const u = [];
  b.addAccessHook(b.sym('led_count'), b.sym('led_count') + 4, (a, w) => {
    if (w && b.mcu.core.IPSR === 0) u.push(b.readDouble('F1_unsicherheit'));
  });
  // edges at exact cycles; jitter: normal, rms in ns, on the ideal edge time,
  // then to the cycle the input synchroniser would take
  const from = b.cycles + 100;
  const quelle = jitterNs > 0 ? jitterQuelle(sig, { from, period: clk / freq, sigma: jitterNs * 1e-9 * clk, seed: 12345 }) : null;
  if (!quelle) sig.square({ freq, clk, from });
  const t0 = Date.now();
  while (m.results.length < tore + 1) {
    if (quelle) {
      // 5 ms steps: the jittered source keeps a few segments ahead and
      // forgets the ones the capture has passed
      quelle.nachlegen();
      b.runMs(5);
    } else b.runMs(gate * 1.0013334);
    if (Date.now() - t0 > 3.6e6) break;
  }
  const k = clk / 4;
  const rs = m.results.slice(1, tore + 1);
  const us = u.slice(1, tore + 1);
  const ls = statistik(rs.map((r) => r.ergebnis / freq - 1), us.map((x, i) => x / rs[i].ergebnis));
  const zwei = statistik(rs.map((r) => (k * r.n) / r.zeit / freq - 1), rs.map((r) => 0.57735027 / r.zeit));
  return { ls, zwei, wall: (Date.now() - t0) / 1000 };
}

// Generated edges (the jittered source) go through the lock-step capture
// model, about 250 s of wall time per device second at 1 MHz; square waves
// without jitter take the fast path (about real time). Jitter cases run for
// inputs up to HR_JITTER_BIS Hz (default 1000); the capture model
// (build/host/hr_modell) has every case.
function vergleich() {
  const faelle = (process.env.HR_FAELLE || '1000,100000,1000000,10000000,10000001,12345678,18000000').split(',').map(Number);
  const tore = Number(process.env.HR_TORE || 20);
  const laengen = (process.env.HR_TOR || '333,1000').split(',').map(Number);
  const jitter = (process.env.HR_JITTER || '0,1').split(',').map(Number);
  const jitterBis = Number(process.env.HR_JITTER_BIS || 1000);
  const e = (x) => (Number.isFinite(x) ? x.toExponential(1) : String(x));
  const t0 = Date.now();
  const weg = [];
  const zeilen = [];
  console.log(`emulated board (real image, 150 MHz, ${tore} consecutive results per case; two stamps = first and last edge of the same gates, what F1_methode 0 computes from them):`);
  console.log('| input | jitter | gate | method | sd | mean | digits | mean u | outside 2u |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const gate of laengen) {
    for (const f of faelle) {
      for (const j of jitter) {
        const name = f === 10000001 ? '10 MHz + 0.1 ppm' : `${f} Hz`;
        if (j > 0 && f > jitterBis) {
          weg.push(`${name} ${j} ns ${gate}`);
          continue;
        }
        const r = fall(f, j, gate, tore);
        zeilen.push({ f, j, gate, ls: r.ls });
        for (const [meth, st] of [['two stamps', r.zwei], ['least squares', r.ls]]) {
          console.log(`| ${name} | ${j} ns | ${gate} | ${meth} | ${e(st.sd)} | ${e(st.mean)} | ${st.digits} | ${e(st.u)} | ${(100 * st.aussen).toFixed(0)} % (${st.n}) |`);
        }
      }
    }
  }
  if (weg.length) console.log(`\nNot run on the board (jittered edges take the lock-step capture, far below real time above HR_JITTER_BIS=${jitterBis} Hz): ${weg.join('; ')}.`);
  console.error(`vergleich: ${((Date.now() - t0) / 1000).toFixed(0)} s wall`);
  // goals of the least-squares method, for inputs whose phase sweeps over
  // the gate (jitter, or an offset from the ratios the stamps lock to: exact
  // 1, 10 and 18 MHz without jitter are such ratios and stay out of the sd goals)
  console.log('');
  const magisch = (z) => z.j === 0 && [1e6, 1e7, 18e6].includes(z.f);
  const ziel = (text, grenze, wahl) => {
    const fs = zeilen.filter((z) => !magisch(z) && wahl(z));
    if (!fs.length) return;
    const max = Math.max(...fs.map((z) => z.ls.sd));
    console.log(`GOAL least squares: sd ${text} <= ${grenze.toExponential(0)}: ${pf(max <= grenze)} (worst ${max.toExponential(1)}, ${fs.length} cases)`);
  };
  ziel('at the 1 s gate from 1 MHz up', 1e-10, (z) => z.gate === 1000 && z.f >= 1e6);
  ziel('at the 1 s gate from 10 MHz up', 3e-11, (z) => z.gate === 1000 && z.f >= 1e7);
  ziel('at the 1/3 s gate from 1 MHz up', 1e-9, (z) => z.gate === 333 && z.f >= 1e6);
  const aussen = Math.max(...zeilen.map((z) => z.ls.aussen));
  console.log(`GOAL least squares: at most 5 % of results outside twice their uncertainty, every input: ${pf(aussen <= 0.05)} (worst ${(100 * aussen).toFixed(0)} %)`);
}

const was = process.argv.slice(2);
if (was.length === 0 || was.includes('kosten')) kosten();
if (was.length === 0 || was.includes('pause')) pause();
if (was.length === 0 || was.includes('vergleich')) vergleich();
