'use strict';
// A long-run plan for comparing capture models on the real image: the same
// inputs and pokes, run once with the fast capture path and once with the
// lock-step model alone (or with and without idle skipping), recording
// everything the firmware can see of the capture chain and everything that
// leaves the device.
//
// Plan (gate poked to 20 ticks so that every segment gives several results),
// at either clock: 10 Hz (gates wait for edges; 0.5 Hz too in the long plan), 1 kHz at 10 % and 90 % duty,
// a gap, a burst, 100 kHz with jitter of 3 cycles, 5 MHz with jitter that
// makes phases shorter than 4 cycles now and then, glitches of 1-3 cycles in
// silence, the input limit (clk_sys / 8, phases of exactly 4 cycles) and just
// above it (20 / 40 MHz), 1 MHz with the DMA channel paused from outside long
// enough for the FIFO to fill (the machine stalls), the transfer count poked
// to run out inside a gate (reload) and X poked to wrap inside a gate, the
// sniffer summing channel 0, a played plan of steps, a sweep, a gap and
// bursts with 1 us of jitter, 1 ns of jitter, a sweep down from the input
// limit, and state machine 1 with channel 1 on GPIO3
// (same edge program) fed by a signal of its own. The firmware's phase watch
// on GPIO2 (state machine 2) runs along.
//
// Recorded: every capture the firmware reads (cycle, count, time stamp), and
// at each of them the sniffer sum, FDEBUG, the PIO IRQ flags (the phase
// watch's), SM1's count and word; every
// evaluation's F1_ergebnis; the serial bytes with their cycles; the LED
// edges; the counts of fast-path entries.
const path = require('path');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const PIO = 0x50200000;
const DMA = 0x50000000;
const SM1_WORD = 0x20030000; // RAM word for channel 1 (unused by the firmware)
const FLANKEN = [0x0241, 0x00c0, 0x4020, 0x0044, 0x00c1, 0x0103];

function runPlan({ fast = true, turbo = false, skipIdle = false, elf = FW_ELF, long = false } = {}) {
  const { Board } = require('./board');
  const { PioModel } = require('./pio');
  const { SignalSource } = require('./signal');
  const { signalPlan } = require('./stoerung');
  const b = new Board({ elf, straps: turbo ? { 15: 'low' } : {}, skipIdle });
  const pio = new PioModel(b, { lazy: true, fast });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  b.writeVars({ F1_messzeit: 20 });
  if (!b.runUntil(() => b.mcu.pio[0].machines[0].enabled, { maxCycles: 2e8 })) throw new Error('PIO not started');
  b.write8('ausgabe_sperre', 0); // ends the start phase at its next test
  b.runMs(2);
  const clk = b.clkSys;
  const sig = new SignalSource(b, pio, 2);
  const sig1 = new SignalSource(b, pio, 3);
  const ms = (x) => Math.round((x * clk) / 1000);

  // state machine 1 with channel 1: the firmware's 1PPS input if it has one,
  // else set up here into SM1_WORD and enabled next to SM0
  let sm1Word = SM1_WORD;
  if (b.mcu.pio[0].machines[1].enabled && b.hasSym('PPS_time_stamp')) sm1Word = b.sym('PPS_time_stamp');
  else {
    b.write32(PIO + 0x0c8 + 0x18 + 4, (3 << 24) | (31 << 12));
    b.write32(PIO + 0x2000 + 0x0c8 + 0x18 + 8, (1 << 31) | (1 << 16));
    b.write32(DMA + 0x40, PIO + 0x24);
    b.write32(DMA + 0x44, SM1_WORD);
    b.write32(DMA + 0x48, 0xffffffff);
    b.write32(DMA + 0x4c, 1 | (2 << 2) | (5 << 15) | (1 << 11));
    b.write32(PIO + 0x2000, 0b10); // atomic set: SM1 on, SM0 untouched
  }
  // sniffer on channel 0, 32-bit sum
  b.write32(DMA + 0x438, 0);
  b.write32(DMA + 0x434, 1 | (0xf << 5));
  b.write32(DMA + 0x2000 + 0x0c, 1 << 23);

  const reads = [];
  b.addAccessHook(DMA + 0x1c, DMA + 0x20, (a, w) => {
    if (w) return;
    reads.push([
      b.cycles,
      b.read32(DMA + 0x1c),
      b.read32('F1_time_stamp'),
      b.read32(DMA + 0x438),
      b.read32(PIO + 0x008),
      b.read32(PIO + 0x030),
      b.read32(DMA + 0x48),
      b.read32(sm1Word),
      b.readDouble('F1_ergebnis'),
    ]);
  });
  const led = [];
  b.onPinChange(25, (level, cycle) => led.push([level, cycle]));

  let t = b.cycles + 1000;
  const seg = (form, dur, s = sig) => {
    const until = t + ms(dur);
    if (form) s.square(Object.assign({ clk, from: t, until }, form));
    t = until;
  };
  const at = (c, fn) => b.schedule(c, () => pio.poke(fn));
  const limit = clk / 8;
  const k = long ? 4 : 1; // long: every segment four times as long, and 0.5 Hz first

  sig1.square({ freq: 1e4, clk, from: t + 77 });
  if (long) seg({ freq: 0.5 }, 4100);
  seg({ freq: 10 }, 250);
  seg({ freq: 1000, duty: 0.1 }, 60 * k);
  seg({ freq: 1000, duty: 0.9 }, 60 * k);
  seg(null, 50);
  seg({ freq: 1e5, periods: 300 }, 30);
  seg({ freq: 1e5, jitter: 3, seed: 7 }, 50 * k);
  seg({ freq: 5e6, jitter: 12, seed: 3 }, 8 * k);
  const g = t;
  seg(null, 30);
  for (let i = 0; i < 3; i++) sig.pulse(g + ms(5 + 7 * i), 1 + i);
  seg({ freq: limit }, 60 * k); // the gate after the glitches is over range too (the watch flagged them)
  seg({ freq: turbo ? 40e6 : 20e6 }, 5 * k);
  // 1 MHz: a pause of channel 0 from outside (the FIFO fills, SM0 stalls),
  // then the count poked to run out and X poked to wrap, both inside a gate
  const m = t;
  seg({ freq: 1e6 }, 110 * k);
  at(m + ms(15), () => b.write32(DMA + 0x3000 + 0x0c, 1));
  at(m + ms(15) + ms(0.02), () => b.write32(DMA + 0x2000 + 0x0c, 1));
  at(m + ms(35), () => {
    const ch = b.mcu.dma.channels[0];
    const dc = (2000 - ch.transCount) >>> 0;
    ch.transCount = 2000;
    b.write32('F1_start_ereignis', (b.read32('F1_start_ereignis') + dc) >>> 0);
  });
  at(m + ms(65), () => {
    const sm = b.mcu.pio[0].machines[0];
    const dx = (30000 - sm.x) >>> 0;
    sm.x = 30000;
    b.write32('F1_start_zeit', (b.read32('F1_start_zeit') + dx) >>> 0);
    b.write32('F1_time_stamp', (b.read32('F1_time_stamp') + dx) >>> 0);
  });
  seg({ freq: 3e5, duty: 0.3 }, 40 * k);
  // the bench's faults as a played plan of formula segments: a step, a sweep,
  // a gap and bursts, every edge with 1 us of jitter; then 1 ns of jitter
  const p0 = t;
  const pEnd = p0 + ms(120 * k);
  sig.play(
    signalPlan({
      freq: 1e5, clk, from: p0, until: pEnd, jitter: clk * 1e-6, seed: 11,
      steps: [{ at: p0 + ms(25 * k), freq: 2e5 }],
      sweeps: [{ from: p0 + ms(50 * k), until: p0 + ms(80 * k), freq: 5e4 }],
      gaps: [{ at: p0 + ms(90 * k), length: ms(8) }],
      burst: { on: ms(6 * k), off: ms(2) },
    }),
  );
  t = pEnd + ms(1);
  seg({ freq: 1e5, jitter: clk * 1e-9, seed: 5 }, 20 * k);
  // a sweep down from the input limit (phases of 4 cycles and more)
  const q0 = t;
  sig.play(signalPlan({ freq: limit, clk, from: q0, until: q0 + ms(30 * k), sweeps: [{ from: q0 + ms(5 * k), until: q0 + ms(25 * k), freq: limit / 2 }] }));
  t = q0 + ms(30 * k) + ms(1);
  sig1.square({ freq: 1e6, clk, from: t + ms(5), until: t + ms(35) });
  seg(null, 40);
  b.runCycles(t - b.cycles);
  for (const f of [0x1c]) b.read32(DMA + f);
  return {
    reads,
    text: b.uart0.text(),
    wire: b.uart0.sent.map((e) => [e.byte, e.startCycle, e.endCycle]),
    led,
    falls: sig.falls.length,
    falls1: sig1.falls.length,
    end: b.cycles,
    fastEntered: pio.fastEntered,
    fastLeft: pio.fastLeft,
    steps: pio.steps,
    stats: b.leerlauf ? b.leerlauf.stats : null,
  };
}

module.exports = { runPlan, FW_ELF, FLANKEN };
