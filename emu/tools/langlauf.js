'use strict';
// Long run on the emulated board: the real image with the input stepping from
// 0.5 Hz to 18.75 MHz (duty variations), short gaps and gaps longer than the
// signal watchdog, for --minutes N of device time (default 10).
//
// Every evaluation with new edges is taken from the capture the firmware reads
// (a hook on the DMA channel's count read in get_time_count, which costs
// nothing elsewhere) and checked against the exact injected edges it spans:
//   - the capture's time difference within one capture tick of the edges';
//   - the first evaluation after the start or after a gap longer than the
//     watchdog gives no line (baseline), every other one exactly one line,
//     whose text is the exact value to within one tick and 7-digit rounding;
//   - at the next evaluation the display shows that value, or the "Signal?"
//     labels after a loss;
//   - at every checkpoint the core is in thread mode or one of the three
//     handlers in use (never a fault handler) and the gate tick goes on;
//   - a gate that spans part of a segment with phases under 4 cycles, and the
//     gate after it, send "Ueberlauf" (such a segment may lose edges, so the
//     edge the capture stands at is found again from its time stamp).
// Prints progress and a summary; exits 1 on any mismatch.
const path = require('path');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Lcd } = require('../lib/lcd');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const argMin = process.argv.indexOf('--minutes');
const MINUTES = argMin > 0 ? Number(process.argv[argMin + 1]) : 10;
const GATE_TICK_S = 150200 / 150e6;
const TIMEOUT_S = 11000 * GATE_TICK_S;
const LABELS = ['   Signal F1?   ', '   Signal P1?   '];

// One round of the plan, about 90 s of device time: [Hz, seconds, duty] or [0, seconds] for a gap.
const ROUND = [
  [0.5, 9, 0.5],
  [3, 5, 0.2],
  [100, 4, 0.9],
  [1000, 4, 0.5],
  [0, 3],
  [1000, 3, 0.1],
  [12345.678, 2, 0.3],
  // an edge every few cycles: no skipping, every edge an event; kept short
  // (the gates around them span the neighbouring segments too)
  [1e6, 0.1, 0.5],
  [7.3e6, 0.02, 0.45],
  [18.75e6, 0.01, 0.5],
  [100, 2, 0.5],
  // high phases of 2-3 cycles: over range
  [18.75e6, 0.01, 0.3],
  [100, 2, 0.5],
  [0, 13],
  [100, 3, 0.5],
  [0, 0.8],
  [12345.678, 2, 0.7],
  [3, 6, 0.5],
  [0, 14],
  [0.5, 7, 0.25],
  [1000, 2, 0.5],
  [0, 12],
  [1e6, 0.05, 0.3],
  [12345.678, 2, 0.5],
];

function plan(totalS) {
  const segs = [];
  let s = 0;
  for (let round = 0; s < totalS; round++) {
    for (const [f, dur, duty] of ROUND) {
      if (s >= totalS) break;
      // later rounds shift frequencies a little so that gates fall on other phases
      const freq = f && f < 18e6 ? f * (1 + round * 0.0137) : f;
      segs.push({ freq, dur, duty });
      s += dur;
    }
  }
  return { segs, total: s };
}

function parseText(t) {
  const m = /^\s*(-?[\d.]+)\s*(mHz|Hz|kHz|MHz)\s*$/.exec(t);
  if (!m) return NaN;
  return Number(m[1]) * { mHz: 1e-3, Hz: 1, kHz: 1e3, MHz: 1e6 }[m[2]];
}

function main() {
  const wall0 = Date.now();
  const fails = [];
  const fail = (msg) => {
    fails.push(msg);
    console.log('MISMATCH: ' + msg);
    if (fails.length > 50) finish(true);
  };
  const b = new Board({ elf: ELF, skipIdle: true });
  const lcd = new Lcd(b);
  const pio = new PioModel(b, { lazy: true });
  b.boot({ throwOnError: true });
  b.runMs(2100); // start phase: splash screen, 2 s
  if (b.read8('ausgabe_sperre') !== 0) fail('start phase not over after 2.1 s');
  const clk = b.clkSys;
  const k = (clk + b.readDouble('f_ref_korrektur')) / 4;
  const sig = new SignalSource(b, pio);
  const core = b.mcu.core;

  const minPhase = (s) => (Math.min(s.duty, 1 - s.duty) * clk) / s.freq;
  const evals = []; // evaluations with edges
  const expected = []; // lines still to come
  const stats = { gates: 0, baselines: 0, lines: 0, worstTicks: 0, restartsSeen: 0, ueberlauf: 0 };
  // the capture as it stands after the start phase (no edge yet); the first
  // evaluation with edges after it is the baseline
  let last = { count: (b.read32(0x5000001c) + b.read32('F1_nachladungen')) >>> 0, stamp: b.read32('F1_time_stamp') };
  let lastLine = null; // text of the last line, for the display check
  // sig.falls index = captured edge number - 1 + offset; off by the edges a
  // segment over range lost, found again from the stamps (stamp decreases by
  // one every 4 cycles: cycle of an edge = origin - 4 x stamp, modulo 2^34)
  let offset = 0;
  let origin = null;
  let suchen = false; // offset to be found again
  let ueberlaufDanach = false; // the gate after an over-range one reads "Ueberlauf" too
  let lastEvalCycle = b.cycles;
  const WRAP = 4 * 2 ** 32;
  const fallAtStamp = (stamp) => {
    // the injected edge whose cycle matches the stamp, or -1
    if (origin === null) return -1;
    let c = (origin - 4 * stamp) % WRAP;
    if (c < 0) c += WRAP;
    c += Math.floor((b.cycles - c) / WRAP) * WRAP;
    let lo = 0;
    let hi = sig.falls.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (sig.falls[mid] <= c + 8) lo = mid;
      else hi = mid - 1;
    }
    return Math.abs(sig.falls[lo] - c) <= 8 ? lo : -1;
  };

  b.addAccessHook(0x5000001c, 0x50000020, (a, w) => {
    if (w) return;
    const rest = b.read32(0x5000001c);
    const count = (rest + b.read32('F1_nachladungen')) >>> 0;
    const stamp = b.read32('F1_time_stamp');
    if (count === last.count) return;
    const prev = last;
    last = { count, stamp };
    const n = (prev.count - count) >>> 0;
    const ticks = (prev.stamp - stamp) >>> 0;
    const nEnd = (0xffffffff - count) >>> 0;
    const nStart = (0xffffffff - prev.count) >>> 0;
    const ev = { cycle: b.cycles, n, ticks, nEnd, nStart };
    const from = lastEvalCycle;
    lastEvalCycle = b.cycles;
    evals.push(ev);
    stats.gates++;
    if (evals.length === 1) {
      stats.baselines++;
      return;
    }
    const ueber = segs.some((s) => s.freq && minPhase(s) < 4 && s.from < b.cycles && s.from + s.len > from);
    if (ueber || ueberlaufDanach || suchen) {
      // without trusted edge numbers, a restart is known from the plan: a gap
      // longer than the watchdog ended since the last evaluation
      const neustart = segs.some((s) => !s.freq && s.dur > TIMEOUT_S && s.from + s.len > from && s.from + s.len <= b.cycles);
      if (neustart) {
        stats.baselines++;
        stats.restartsSeen++;
        ueberlaufDanach = false;
        suchen = true;
        const screen = lcd.lines();
        if (screen[0] !== LABELS[0] || screen[1] !== LABELS[1])
          fail(`after the loss the display shows ${JSON.stringify(screen)}`);
        lastLine = null;
        if (expected.length) fail(`line for the gate before the loss missing`);
        return;
      }
    }
    if (ueber || ueberlaufDanach) {
      // over range: the line says so; the edge count is no longer trusted
      ueberlaufDanach = ueber;
      stats.ueberlauf++;
      suchen = true;
      expected.push({ ev, ueberlauf: true });
      return;
    }
    let iEnd = nEnd - 1 + offset;
    let iStart = nStart - 1 + offset;
    if (suchen) {
      iEnd = fallAtStamp(stamp);
      iStart = fallAtStamp(prev.stamp);
      if (iEnd < 0 || iStart < 0 || iEnd - iStart !== n) {
        fail(`after over range: stamps ${prev.stamp}..${stamp} match no run of ${n} injected edges`);
        return;
      }
      offset = iEnd - (nEnd - 1);
      suchen = false;
    }
    if (iEnd >= sig.falls.length || iStart < 0) {
      fail(`capture count ${nEnd} edges, injected ${sig.falls.length}`);
      return;
    }
    const tEnd = sig.falls[iEnd];
    const tStart = sig.falls[iStart]; // after the baseline every gate starts at an injected edge
    origin = tEnd + 4 * stamp;
    const exact = (tEnd - tStart) / 4;
    const err = ticks - exact;
    stats.worstTicks = Math.max(stats.worstTicks, Math.abs(err));
    if (Math.abs(err) > 1) fail(`gate at ${b.timeUs.toFixed(0)} us: ${ticks} ticks, edges give ${exact}`);
    // a restart lies between the edges before and at the first new one if they are farther apart than the watchdog
    const gapBefore = iStart >= 0 && iStart + 1 < sig.falls.length ? sig.falls[iStart + 1] - sig.falls[iStart] : 0;
    const restart = gapBefore / clk > TIMEOUT_S;
    const screen = lcd.lines();
    if (restart) {
      stats.baselines++;
      stats.restartsSeen++;
      if (screen[0] !== LABELS[0] || screen[1] !== LABELS[1])
        fail(`after the loss the display shows ${JSON.stringify(screen)}`);
      lastLine = null;
      if (expected.length) fail(`line for the gate before the loss missing`);
      return;
    }
    if (lastLine !== null && screen[0].trim().replace(/ +/g, ' ') !== 'F = ' + lastLine.trim())
      fail(`display ${JSON.stringify(screen[0])}, last line ${JSON.stringify(lastLine)}`);
    expected.push({ ev, f: (n * k) / ticks, lo: (n * k) / (exact + 1), hi: (n * k) / Math.max(exact - 1, 0.5) });
  });

  let buf = '';
  b.uart0.onByte((e) => {
    buf += String.fromCharCode(e.byte);
    if (e.byte !== 10) return;
    const text = buf.slice(0, -2);
    buf = '';
    if (!text.length) fail('empty line');
    const x = expected.shift();
    stats.lines++;
    lastLine = text;
    if (!x) {
      fail(`line ${JSON.stringify(text)} without a gate`);
      return;
    }
    if (x.ueberlauf) {
      if (text !== 'Ueberlauf') fail(`line ${JSON.stringify(text)} for a gate over range`);
      return;
    }
    if (text === 'Ueberlauf') {
      fail(`"Ueberlauf" for a gate in range at ${x.ev.cycle}`);
      return;
    }
    const v = parseText(text);
    const half = 0.5 * 10 ** (Math.floor(Math.log10(x.f)) - 6) * 1.000001;
    if (!(Math.abs(v - x.f) <= half)) fail(`line ${JSON.stringify(text)} for ${x.f} Hz`);
    if (!(v >= x.lo - half && v <= x.hi + half)) fail(`line ${JSON.stringify(text)} outside ${x.lo}..${x.hi} Hz from the edges`);
  });

  // the signal plan
  const { segs, total } = plan(MINUTES * 60 - 2.1);
  let t = b.cycles + 1000;
  for (const s of segs) {
    const len = Math.round(s.dur * clk);
    if (s.freq) sig.square({ freq: s.freq, clk, duty: s.duty, from: t, until: t + len });
    else if (Math.abs(s.dur - TIMEOUT_S) < 0.7) throw new Error('gap too close to the watchdog');
    s.from = t;
    s.len = len;
    t += len;
  }
  const endCycle = t + Math.round(2 * clk);

  console.log(`long run: ${MINUTES} min of device time, ${segs.length} segments (${total.toFixed(1)} s of signal plan), ${ELF}`);
  let seg = 0;
  let lastReport = Date.now();
  while (b.cycles < endCycle) {
    const step = Math.min(endCycle - b.cycles, Math.round(2 * clk));
    b.runCycles(step);
    const ipsr = core.IPSR;
    if (![0, 16, 20, 27].includes(ipsr)) fail(`exception ${ipsr} active at ${b.timeUs.toFixed(0)} us`);
    while (seg + 1 < segs.length && segs[seg + 1].from <= b.cycles) seg++;
    if (Date.now() - lastReport > 20000) {
      lastReport = Date.now();
      const s = segs[seg];
      console.log(
        `  ${(b.timeNs / 1e9).toFixed(1)} s device, ${((Date.now() - wall0) / 1000).toFixed(0)} s wall: ` +
          `${s.freq ? s.freq.toFixed(3) + ' Hz' : 'gap'}, ${stats.gates} gates, ${stats.lines} lines, worst ${stats.worstTicks} ticks`,
      );
    }
  }
  // the main loop kept evaluating: every signal segment of two gates or more has evaluations inside it
  for (const s of segs) {
    if (!s.freq || s.dur < 0.7 || s.freq < 3) continue;
    const to = s.from + s.dur * clk;
    if (!evals.some((e) => e.cycle > s.from && e.cycle < to)) fail(`no evaluation during ${s.freq} Hz at ${s.from}`);
  }
  if (expected.length > 1 || (expected.length === 1 && b.cycles - expected[0].ev.cycle > 0.01 * clk))
    fail(`${expected.length} lines missing at the end`);
  finish(false);

  function finish(early) {
    const wall = (Date.now() - wall0) / 1000;
    console.log(
      `summary: device ${(b.timeNs / 1e9).toFixed(1)} s, gates ${stats.gates} (baselines ${stats.baselines}, ` +
        `restarts after loss ${stats.restartsSeen}, over range ${stats.ueberlauf}), lines ${stats.lines}, worst error ${stats.worstTicks} ticks, ` +
        `edges ${sig.falls.length}, wall ${wall.toFixed(0)} s, mismatches ${fails.length}${early ? ' (stopped early)' : ''}`,
    );
    process.exit(fails.length ? 1 : 0);
  }
}

main();
