'use strict';
// Speed of the emulated board on the real image: device seconds per wall
// second, the lock-step PIO model and the fast capture path side by side,
// both with idle skipping, at both clocks, for inputs from none to the limit
// (clk_sys / 8), in the start phase (power-on to its end at 2 s, the signal
// on from init_timer) and after it (the main loop). Every figure is one run
// in this process, one after the other on one core; a slow case runs only as
// long as its wall-time budget allows, and the figure is device time over wall
// time of what it ran. Wall time depends on the machine and its load.
//
//   node emu/tools/tempo.js [--budget S] [--only fast|lock]
//
// Goal: at least 1.0 everywhere with the fast path (printed as GOAL lines).
const path = require('path');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Lcd } = require('../lib/lcd');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const BUDGET = Number(opt('--budget', 4)); // wall seconds per figure at most
const ONLY = opt('--only', null);
const wall = () => Number(process.hrtime.bigint()) / 1e9;

function board(turbo, freq, fast) {
  const b = new Board({ elf: FW_ELF, straps: turbo ? { 15: 'low' } : {}, skipIdle: true });
  const pio = new PioModel(b, { lazy: true, fast });
  new Lcd(b);
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('init_timer', { maxCycles: 1e7 })) throw new Error('init_timer not reached');
  const sig = new SignalSource(b, pio);
  if (freq) sig.square({ freq, clk: b.clkSys, from: b.cycles + 1000 });
  return b;
}

// device s per wall s while running from now to device time `bisS`, at most BUDGET wall seconds
function tempo(b, bisS) {
  const w0 = wall();
  const d0 = b.timeNs;
  while (b.timeNs < bisS * 1e9 - 1 && wall() - w0 < BUDGET) b.runNs(Math.min(2e6, bisS * 1e9 - b.timeNs));
  return (b.timeNs - d0) / 1e9 / (wall() - w0);
}

function messen(turbo, freq, fast) {
  const b = board(turbo, freq, fast);
  const start = tempo(b, 2.0); // start phase (up to 2 s of device time, ends just after)
  let lauf = null;
  if (b.timeNs >= 2.0e9 - 1) {
    b.runMs(20); // the start phase's end and the first display updates
    const t = b.timeNs / 1e9;
    lauf = tempo(b, t + 1.0);
  }
  return { start, lauf };
}

function main() {
  const rows = [];
  const goals = [];
  for (const turbo of [false, true]) {
    const clk = turbo ? 300e6 : 150e6;
    const freqs = [0, 1, 1e3, 1e5, 1e6, 1e7, clk / 8];
    for (const freq of freqs) {
      const r = { clk, freq };
      if (ONLY !== 'fast') r.lock = messen(turbo, freq, false);
      if (ONLY !== 'lock') r.fast = messen(turbo, freq, true);
      rows.push(r);
      const f = (x) => (x === null || x === undefined ? '   -   ' : x.toFixed(3).padStart(7));
      const hz = freq >= 1e6 ? `${freq / 1e6} MHz` : freq >= 1e3 ? `${freq / 1e3} kHz` : `${freq} Hz`;
      console.log(
        `${(clk / 1e6).toString().padStart(3)} MHz  ${hz.padStart(10)}   start phase: lock-step ${f(r.lock && r.lock.start)}  fast ${f(r.fast && r.fast.start)}` +
          `   after it: lock-step ${f(r.lock && r.lock.lauf)}  fast ${f(r.fast && r.fast.lauf)}`,
      );
      if (r.fast) goals.push([`${clk / 1e6} MHz, ${hz}`, Math.min(r.fast.start, r.fast.lauf ?? 0)]);
    }
  }
  for (const [what, v] of goals) console.log(`GOAL fast path at least 1.0x real time (${what}, start phase and after): ${v >= 1 ? 'PASS' : 'MISS'} (${v.toFixed(2)})`);
}

main();
