'use strict';
// Bench for measurement scenarios on the real image: board with PIO model,
// signal source on GPIO2 and LED probe, settings poked at main() entry, and a
// record of every evaluation the firmware makes (baseline and accepted
// result), taken from the main loop's own stores.
const path = require('path');
const { Board } = require('./board');
const { PioModel } = require('./pio');
const { SignalSource } = require('./signal');
const { LedProbe } = require('./led');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');

function startBench({ lazy = true, fast, turbo = false, settings = {}, elf = FW_ELF, skipIdle = true } = {}) {
  const b = new Board({ elf, straps: turbo ? { 15: 'low' } : {}, skipIdle });
  const pio = new PioModel(b, { lazy, fast });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  b.writeVars(settings);
  const led = new LedProbe(b);
  const results = []; // accepted: { cycle, ergebnis, zeit, n, end }
  const baselines = []; // { cycle, end }
  const restarts = []; // cycles
  const core = b.mcu.core;
  b.addAccessHook(b.sym('led_count'), b.sym('led_count') + 4, (a, w) => {
    if (!w || core.IPSR !== 0) return;
    results.push({
      cycle: b.cycles,
      ergebnis: b.readDouble('F1_ergebnis'),
      zeit: b.read32('F1_mess_zeit'),
      n: b.read32('F1_mess_ereignisse'),
      end: b.read32('F1_end_ereignis'),
    });
  });
  const vorhanden = b.sym('F1_messwert_vorhanden');
  b.addAccessHook(vorhanden, vorhanden + 1, (a, w) => {
    if (!w || core.IPSR !== 0) return;
    const c = b.cycles;
    b.schedule(c, () => {
      if (b.read8(vorhanden) === 1) baselines.push({ cycle: c, end: b.read32('F1_end_ereignis') });
      else restarts.push(c);
    });
  });
  // up to the running state machine: edges from here on are all seen
  if (!b.runUntil(() => b.mcu.pio[0].machines[0].enabled, { maxCycles: 2e8 })) throw new Error('PIO not started');
  // and past the firmware's reading of the capture as its starting point
  // (a short wait after the start, so a start time stamp is not an edge)
  b.runUs(1000);
  const sig = new SignalSource(b, pio);
  const clk = b.clkSys;
  // Error in capture ticks of an accepted result against the exact injected
  // edges it spans. Every result, the first one too, starts at an injected edge:
  // one that does not gives NaN, and no test accepts that.
  function errorTicks(r) {
    const nEnd = (0xffffffff - r.end) >>> 0; // time stamps pushed so far
    const nStart = nEnd - r.n;
    const tEnd = sig.falls[nEnd - 1];
    const tStart = nStart > 0 ? sig.falls[nStart - 1] : NaN;
    return r.zeit - (tEnd - tStart) / 4;
  }
  return { b, pio, sig, led, results, baselines, restarts, clk, errorTicks };
}

module.exports = { startBench, FW_ELF };
