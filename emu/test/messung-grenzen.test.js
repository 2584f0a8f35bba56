'use strict';
// Measurement at the edges of its range on the real image: X wrap and count
// reload inside a gate (reached by poking X and the channel's count), lazy
// against exact PIO stepping (the lock-step model alone), prescaler, LED with
// led_zeit 1, glitches and an input above clk_sys / 8 (both over-range), no
// signal. Gates are poked short (F1_messzeit).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('X wrap and DMA count reload inside a gate: exact edges and time, no stamp lost', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 5 } });
  const { b, sig, clk } = m;
  const sm = b.mcu.pio[0].machines[0];
  const ch = b.mcu.dma.channels[0];
  sig.square({ freq: 1e6, clk, from: b.cycles + 100 });
  b.runMs(12);
  // At the entry of get_time_count, X and the count are poked; the baseline
  // the firmware holds is moved by the same amounts, as if they had got
  // there by counting. X then passes 0 after about 1 ms, the count runs out
  // after 1500 edges: both inside the next gate.
  assert.ok(b.runUntilPc('get_time_count', { maxCycles: 2e6 }));
  m.pio.poke(() => {
    const dx = (40000 - sm.x) >>> 0;
    sm.x = 40000;
    b.write32('F1_start_zeit', (b.read32('F1_start_zeit') + dx) >>> 0);
    b.write32('F1_time_stamp', (b.read32('F1_time_stamp') + dx) >>> 0);
    const dc = (1500 - ch.transCount) >>> 0;
    ch.transCount = 1500;
    b.write32('F1_start_ereignis', (b.read32('F1_start_ereignis') + dc) >>> 0);
  });
  const reloadsBefore = b.read32('F1_nachladungen');
  const n0 = m.results.length;
  b.runMs(20);
  assert.equal(b.read32('F1_nachladungen'), reloadsBefore + 1, 'one reload');
  assert.ok(ch.transCount > 0xffff0000, 'channel runs on after its reload');
  const after = m.results.slice(n0);
  assert.ok(after.length >= 3);
  for (const r of after) {
    // 5 gate ticks hold 5006.67 periods; the evaluation's latency after the
    // tick moves a gate's end by a few microseconds either way (it depends on
    // what the pass is doing), so a gate holds 5005 to 5008 edges.
    assert.ok(r.n >= 5005 && r.n <= 5008, `${r.n} edges in 5 gate ticks at 1 MHz`);
    assert.ok(Math.abs(r.zeit - r.n * 37.5) <= 1, `${r.zeit} ticks for ${r.n} edges`);
  }
  assert.equal(b.mcu.pio[0].fdebug & 1, 0, 'the state machine never stalled: no stamp lost');
});

test('lazy PIO stepping gives the same results as exact stepping', { skip }, () => {
  const run = (lazy) => {
    const m = startBench({ lazy, fast: false, settings: { F1_messzeit: 3 } });
    const { b, sig, clk } = m;
    sig.square({ freq: 12345.678, clk, from: b.cycles + 77, until: b.cycles + 1.5e6, jitter: 3, seed: 7 });
    sig.square({ freq: 2.1e6, clk, duty: 0.3, from: b.cycles + 1.5e6 + 50, until: b.cycles + 3e6 });
    sig.pulse(b.cycles + 3.2e6, 2);
    sig.square({ freq: 999, clk, from: b.cycles + 3.3e6, until: b.cycles + 4.5e6 });
    b.runCycles(4.6e6);
    return { m, out: m.results.map((r) => [r.ergebnis, r.zeit, r.n, r.end]), x: b.mcu.pio[0].machines[0].x };
  };
  const exact = run(false);
  const lazy = run(true);
  assert.ok(exact.out.length >= 6);
  assert.deepEqual(lazy.out, exact.out);
  assert.equal(lazy.x, exact.x);
  assert.ok(lazy.m.pio.skipped > 0 && exact.m.pio.skipped === 0);
});

test('prescaler 10 reports 1 kHz as 10000 Hz; led_zeit 1 lights nothing visible', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 20, F1_vorteiler_aktiv: 1, F1_faktor: 10, led_zeit: 1 } });
  m.sig.square({ freq: 1000, clk: m.clk, from: m.b.cycles + 100 });
  m.b.runMs(90);
  const acc = m.results.slice(1);
  assert.ok(acc.length >= 2);
  for (const r of acc) assert.ok(Math.abs(r.ergebnis - 10000) < 1e-6, `${r.ergebnis}`);
  assert.ok(m.led.on.length >= 2);
  for (const d of m.led.durations()) assert.ok(d < 100, `LED lit for ${d} cycles`);
});

test('over the limits: 3-cycle glitches, an input above clk_sys / 8, no signal: no hang, no fault', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 3 } });
  const { b, sig, clk } = m;
  // no signal for 10 gates: no result
  b.runMs(10);
  assert.equal(m.results.length, 0);
  // single 1 kHz periods with a 3-cycle low glitch in the high gap after each
  const t = b.cycles + 100;
  for (let k = 0; k < 10; k++) {
    sig.square({ freq: 1000, clk, from: t + 2 * k * 150000, periods: 1 });
    sig.pulse(t + 2 * k * 150000 + 200000, 3, 0);
  }
  b.runMs(21);
  const nachGlitches = m.results.length;
  // 25 MHz (3-cycle phases at 150 MHz): phases may be missed
  sig.square({ freq: 25e6, clk, from: b.cycles + 100, until: b.cycles + 1.5e6 });
  b.runMs(12);
  assert.ok(nachGlitches >= 2 && m.results.length >= nachGlitches + 2);
  // every gate with a glitch or the 25 MHz input reads over-range, never a value
  for (const r of m.results) assert.equal(r.ergebnis, Infinity);
  assert.equal(b.mcu.core.IPSR, 0, 'main loop running, no fault handler');
  assert.ok(b.runUntilPc('F1_messung', { maxCycles: 1e5 }));
});
